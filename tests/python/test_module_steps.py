import sys
import types
import unittest

import _vorlan_link  # registers every class first, so the companion's copy of the steps must fail
import vorlan_test_companion as companion


class Spec:
    def __init__(self, name):
        self.name = name


def fresh_module(name):
    module = types.ModuleType(name)
    module.__spec__ = Spec(name)
    return module


class CreateStep(unittest.TestCase):
    def test_spec_without_a_name(self):
        for spec in [Spec(None), object()]:
            with self.subTest(spec=type(spec).__name__):
                with self.assertRaises(ImportError) as raised:
                    companion.create_module(spec)
                self.assertEqual(str(raised.exception), "module spec is missing a name")

    def test_cached_module_is_handed_out_again(self):
        self.assertIs(companion.create_module(Spec("_vorlan_link")), _vorlan_link)

    def test_new_module_under_a_name_never_built(self):
        created = companion.create_module(Spec("_vorlan_link_never_built"))
        self.assertIsNot(created, _vorlan_link)
        self.assertEqual(created.__name__, "_vorlan_link_never_built")


class ExecStep(unittest.TestCase):
    OPTION_SETTINGS = [(False, False, False), (True, False, True), (False, True, False)]

    def tearDown(self):
        companion.set_options(True, True, True)

    def test_a_registration_failure_is_an_import_error_and_the_options_come_back(self):
        for index, settings in enumerate(self.OPTION_SETTINGS):
            with self.subTest(options=settings):
                companion.set_options(*settings)
                name = "_vorlan_link_copy_%d" % index
                module = fresh_module(name)
                with self.assertRaises(ImportError) as raised:
                    companion.exec_module(module)
                self.assertIn("already registered", str(raised.exception))
                self.assertEqual(companion.options(), settings)
                # A failed module stays out of the cache: the create step makes a new one.
                self.assertIsNot(companion.create_module(Spec(name)), module)

    def test_the_body_ran_with_the_options_on(self):
        companion.set_options(False, False, False)
        module = fresh_module("_vorlan_link_copy_documented")
        with self.assertRaises(ImportError):
            companion.exec_module(module)
        # The test functions come before the first registration, so they were defined.
        self.assertTrue(module.add.__doc__.startswith("add("))
        self.assertIn("test function", module.add.__doc__)
        self.assertEqual(companion.options(), (False, False, False))

    def test_a_python_error_becomes_the_cause(self):
        module = types.ModuleType("_vorlan_link_without_spec")
        with self.assertRaises(ImportError) as raised:
            companion.exec_module(module)
        self.assertEqual(str(raised.exception), "initialization failed")
        self.assertIsInstance(raised.exception.__cause__, AttributeError)

    def test_a_cached_name_runs_nothing(self):
        module = fresh_module("_vorlan_link")
        companion.exec_module(module)
        self.assertFalse(hasattr(module, "add"))
        self.assertIs(sys.modules["_vorlan_link"], _vorlan_link)


if __name__ == "__main__":
    unittest.main()
