import importlib
import math
import sys
import sysconfig
import unittest

import _vorlan_link


class ModuleShell(unittest.TestCase):
    def test_docstring(self):
        self.assertEqual(
            _vorlan_link.__doc__,
            "vorlan_link library enabling programmatic control of Vorlan QN4 potentiostats",
        )

    def test_add(self):
        self.assertEqual(_vorlan_link.add(2, 3), 5)
        self.assertEqual(_vorlan_link.add(-7, 2), -5)
        for bad in [(1.5, 1), (2**31, 1), (1, -(2**31) - 1)]:
            with self.subTest(arguments=bad), self.assertRaises(TypeError):
                _vorlan_link.add(*bad)
        with self.assertRaises(TypeError):
            _vorlan_link.add(a=1, b=2)

    def test_add_gives_the_exact_sum_beyond_32_bits(self):
        cases = [
            ((2**31 - 1, 1), 2**31),
            ((2**31 - 1, 2**31 - 1), 2**32 - 2),
            ((-(2**31), -1), -(2**31) - 1),
            ((-(2**31), -(2**31)), -(2**32)),
        ]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(_vorlan_link.add(*arguments), expected)

    def test_factorial(self):
        cases = [(5, 120.0), (5.9, 120.0), (2, 2.0), (1.99, 1.0), (0, 1.0), (-3, 1.0), (float("nan"), 1.0)]
        for arg, expected in cases:
            with self.subTest(arg=arg):
                self.assertEqual(_vorlan_link.factorial(arg), expected)
        self.assertAlmostEqual(_vorlan_link.factorial(170) / 7.257415615307994e306, 1.0, places=12)
        self.assertEqual(_vorlan_link.factorial(171), math.inf)
        # Must end for huge arguments instead of counting towards them for ever.
        self.assertEqual(_vorlan_link.factorial(1e300), math.inf)
        self.assertEqual(_vorlan_link.factorial(math.inf), math.inf)

    def test_signatures_lead_the_docstrings(self):
        self.assertTrue(_vorlan_link.add.__doc__.startswith("add("))
        self.assertIn("test function", _vorlan_link.factorial.__doc__)


class ModuleBuild(unittest.TestCase):
    def test_the_file_carries_the_tag_of_the_interpreter_it_runs_on(self):
        # The module is built for the interpreter that runs it, whichever line that is, so the
        # loader of another line never finds it under its own name.
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        self.assertTrue(_vorlan_link.__file__.endswith("_vorlan_link" + suffix),
                        f"{_vorlan_link.__file__} lacks {suffix}")


class ModuleTree(unittest.TestCase):
    SUBMODULES = [
        ("xml", _vorlan_link, "Submodule with xml utilities."),
        ("control", _vorlan_link, "Submodule with control jobs."),
        ("meas", _vorlan_link, "Submodule with measurement jobs."),
        ("calibration", _vorlan_link, "Submodule with calibration jobs."),
    ]

    def test_submodules_are_attributes_entered_in_sys_modules(self):
        for name, parent, doc in self.SUBMODULES:
            with self.subTest(submodule=name):
                sub = getattr(parent, name)
                self.assertEqual(sub.__name__, "_vorlan_link." + name)
                self.assertIs(sys.modules[sub.__name__], sub)
                self.assertEqual(sub.__doc__, doc)
                self.assertEqual(sub.__file__, _vorlan_link.__file__)

    def test_stop_lives_in_meas_with_its_docstring(self):
        stop = _vorlan_link.meas.stop
        self.assertEqual(stop.__name__, "_vorlan_link.meas.stop")
        self.assertEqual(stop.__doc__, _vorlan_link.meas.__doc__)
        self.assertEqual(stop.__file__, _vorlan_link.__file__)
        self.assertIs(sys.modules["_vorlan_link.meas.stop"], stop)
        self.assertFalse(hasattr(_vorlan_link, "stop"))

    def test_reimport_returns_same_module(self):
        first = sys.modules.pop("_vorlan_link")
        try:
            again = importlib.import_module("_vorlan_link")
            self.assertIs(again, first)
            # Nothing was registered a second time: the classes are the same objects.
            self.assertIs(again.ErrorCodeEnum, first.ErrorCodeEnum)
        finally:
            sys.modules["_vorlan_link"] = first

    def test_sub_interpreters_are_refused(self):
        try:
            import _interpreters
        except ImportError:
            self.refused_by_older_sub_interpreters()
            return
        interpreter = _interpreters.create()
        try:
            failure = _interpreters.run_string(interpreter, "import _vorlan_link")
        finally:
            _interpreters.destroy(interpreter)
        self.assertIsNotNone(failure)
        self.assertEqual(failure.type.__name__, "ImportError")
        self.assertIn("subinterpreters", failure.msg)

    def refused_by_older_sub_interpreters(self):
        # The interface of the lines before 3.13 raises what the import in the sub-interpreter raised.
        try:
            import _xxsubinterpreters as interpreters
        except ImportError:
            self.skipTest("this interpreter has no sub-interpreter interface")
        interpreter = interpreters.create()
        try:
            with self.assertRaises(interpreters.RunFailedError) as caught:
                interpreters.run_string(interpreter, "import _vorlan_link")
        finally:
            interpreters.destroy(interpreter)
        self.assertIn("ImportError", str(caught.exception))
        self.assertIn("subinterpreters", str(caught.exception))

    def test_reload_keeps_the_module(self):
        classes = _vorlan_link.ErrorObject
        self.assertIs(importlib.reload(_vorlan_link), _vorlan_link)
        self.assertIs(_vorlan_link.ErrorObject, classes)


if __name__ == "__main__":
    unittest.main()
