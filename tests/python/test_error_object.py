import math
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion

Code = vl.ErrorCodeEnum


def error(code, template, *parameters):
    return companion.make_error(code, template, list(parameters))


class ErrorObjectValues(unittest.TestCase):
    def test_success_value(self):
        ok = companion.make_success()
        self.assertFalse(ok)
        self.assertTrue(ok.is_none())
        self.assertTrue(ok == False)  # noqa: E712 - the comparison under test
        self.assertTrue(ok == None)  # noqa: E711
        self.assertFalse(ok == True)  # noqa: E712
        self.assertIs(ok.get_error_code_enum(), Code.NONE)
        self.assertEqual(str(ok), "no error occoured")
        self.assertEqual(ok.get_message_parameters(), [])

    def test_error_value(self):
        failed = error(Code.CONNECTION_NOT_ESTABLISHED, "no network connection has been established yet")
        self.assertTrue(failed)
        self.assertFalse(failed.is_none())
        self.assertTrue(failed == True)  # noqa: E712
        self.assertTrue(failed == 1)
        self.assertTrue(failed == failed)
        self.assertFalse(failed != failed)
        self.assertIs(failed.get_error_code_enum(), Code.CONNECTION_NOT_ESTABLISHED)

    def test_ne_with_a_truth_value_compares_identity(self):
        for value in [companion.make_success(), error(Code.QUEUE_FULL, "queue full")]:
            with self.subTest(value=str(value)):
                self.assertTrue(value != False)  # noqa: E712

    def test_comparison_with_other_kinds_and_hashing(self):
        failed = error(Code.QUEUE_FULL, "queue full")
        self.assertFalse(failed == "queue full")
        self.assertTrue(failed != "queue full")
        with self.assertRaises(TypeError):
            hash(failed)

    def test_equality_looks_at_code_template_and_each_parameter_kind(self):
        base = error(Code.ID_NOT_FOUND, "could not find {0}", 1)
        cases = [
            ("same", error(Code.ID_NOT_FOUND, "could not find {0}", 1), True),
            ("other code", error(Code.INVALID_PARAMETER, "could not find {0}", 1), False),
            ("other template", error(Code.ID_NOT_FOUND, "could not find {0}!", 1), False),
            ("unsigned one", error(Code.ID_NOT_FOUND, "could not find {0}", 2**63), False),
            ("real one", error(Code.ID_NOT_FOUND, "could not find {0}", 1.0), False),
            ("more parameters", error(Code.ID_NOT_FOUND, "could not find {0}", 1, 1), False),
        ]
        for name, other, equal in cases:
            with self.subTest(case=name):
                self.assertEqual(base == other, equal)
                self.assertEqual(base != other, not equal)
        nan = error(Code.ID_NOT_FOUND, "{0}", math.nan)
        self.assertFalse(nan == error(Code.ID_NOT_FOUND, "{0}", math.nan))
        self.assertTrue(error(Code.ID_NOT_FOUND, "{0}", 0.0) == error(Code.ID_NOT_FOUND, "{0}", -0.0))

    def test_signed_and_unsigned_one_differ(self):
        signed = companion.make_error_with_integer(Code.ID_NOT_FOUND, "{0}", 1, False)
        unsigned = companion.make_error_with_integer(Code.ID_NOT_FOUND, "{0}", 1, True)
        self.assertFalse(signed == unsigned)
        self.assertEqual(signed.get_message_parameters(), unsigned.get_message_parameters())

    def test_parameters_come_back_as_plain_values(self):
        failed = error(Code.INVALID_PARAMETER, "{0} {1} {2} {3} {4}", True, 2.5, -3, 2**64 - 1, "text")
        values = failed.get_message_parameters()
        self.assertEqual(values, [True, 2.5, -3, 2**64 - 1, "text"])
        self.assertEqual([type(v) for v in values], [bool, float, int, int, str])

    def test_message_formatting(self):
        template = "resource content invalid: {0}"
        self.assertEqual(
            str(error(Code.RESOURCE_CONTENT_INVALID, template, "malformed XML")),
            "resource content invalid: malformed XML",
        )
        self.assertEqual(error(Code.RESOURCE_CONTENT_INVALID, template).get_message_formatted(), template)
        self.assertEqual(error(Code.RESOURCE_CONTENT_INVALID, template).get_message_format_string(), template)
        seven = error(Code.INVALID_PARAMETER, "{0}", *range(7))
        self.assertEqual(str(seven), "Error: Too many parameters (7 > 6). Format string: '{0}'")

    def test_a_template_the_formatter_rejects_shows_as_itself_and_strict_formatting_raises(self):
        broken = error(Code.INVALID_PARAMETER, "value {0", 1)
        self.assertEqual(str(broken), "value {0")
        self.assertEqual(broken.get_message_formatted(), "value {0")
        self.assertIn("format error", broken.get_format_error())
        with self.assertRaisesRegex(RuntimeError, "format error"):
            broken.get_message_formatted(strict=True)
        self.assertEqual(str(error(Code.INVALID_PARAMETER, "value {0")), "value {0")

    def test_a_parameter_that_is_no_utf8_shows_replaced(self):
        # A file name given as bytes comes back in the error of the import that could not open it.
        refused = vl.xml.VXmlImporter().import_from_file(b"/nonexistent/\xff\xfe.xml")
        self.assertIsInstance(refused, vl.ErrorObject)
        for shown in (str(refused), refused.get_message_formatted()):
            with self.subTest(shown=shown):
                self.assertIn("/nonexistent/\ufffd\ufffd.xml", shown)

    def test_a_parameter_that_is_no_utf8_comes_back_replaced(self):
        # A host that logs an error's parameters gets them as text, as the message shows them.
        refused = vl.xml.VXmlImporter().import_from_file(b"/nonexistent/\xff\xfe.xml")
        self.assertIsInstance(refused, vl.ErrorObject)
        self.assertEqual(refused.get_message_parameters(), ["/nonexistent/\ufffd\ufffd.xml"])

    def test_a_template_that_fits_has_no_format_error(self):
        fits = error(Code.INVALID_PARAMETER, "value {0}", 1)
        self.assertIsNone(fits.get_format_error())
        self.assertEqual(fits.get_message_formatted(strict=True), "value 1")
        self.assertIsNone(companion.make_success().get_format_error())

    def test_classes_cannot_be_instantiated(self):
        for cls in [vl.ErrorObject, vl.ErrorParameter]:
            with self.subTest(cls=cls.__name__), self.assertRaises(TypeError):
                cls()


class ErrorParameterForms(unittest.TestCase):
    def test_printed_forms(self):
        cases = [
            (True, "true", "ErrorParameter(true)"),
            (False, "false", "ErrorParameter(false)"),
            (2.5, "2.500000", "ErrorParameter(2.500000)"),
            (math.inf, "inf", "ErrorParameter(inf)"),
            (-3, "-3", "ErrorParameter(-3)"),
            (2**63, "9223372036854775808", "ErrorParameter(9223372036854775808)"),
            ("a b", "a b", 'ErrorParameter("a b")'),
            ('say "hi"', 'say "hi"', 'ErrorParameter("say "hi"")'),
            (2**64, "true", "ErrorParameter(true)"),
        ]
        for value, text, representation in cases:
            with self.subTest(value=value):
                self.assertEqual(vl.ErrorParameter.__str__(value), text)
                self.assertEqual(vl.ErrorParameter.__repr__(value), representation)

    def test_a_value_no_alternative_takes_raises_type_error(self):
        with self.assertRaises(TypeError):
            vl.ErrorParameter.__str__(object())


if __name__ == "__main__":
    unittest.main()
