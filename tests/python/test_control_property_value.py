import decimal
import fractions
import unittest

import vorlan_test_companion as companion


class Celsius:
    def __float__(self):
        return 21.5


class HardwarePropertyValueConversion(unittest.TestCase):
    CONVERTED = [
        ("true_stays_bool", True, "bool", True),
        ("false_stays_bool", False, "bool", False),
        ("zero", 0, "int", 0),
        ("int32_max", 2**31 - 1, "int", 2**31 - 1),
        ("int32_min", -(2**31), "int", -(2**31)),
        ("just_above_int32", 2**31, "double", float(2**31)),
        ("just_below_int32", -(2**31) - 1, "double", float(-(2**31) - 1)),
        ("beyond_int64", 2**70, "double", float(2**70)),
        ("float", 2.5, "double", 2.5),
        ("whole_float_stays_double", 3.0, "double", 3.0),
        ("decimal", decimal.Decimal("1.25"), "double", 1.25),
        ("fraction", fractions.Fraction(1, 4), "double", 0.25),
        ("object_with_float", Celsius(), "double", 21.5),
        ("text", "12 V", "string", "12 V"),
        ("empty_text", "", "string", ""),
    ]

    def test_converted(self):
        for label, value, kind, expected in self.CONVERTED:
            with self.subTest(label):
                got_kind, got = companion.control_property_value(value)
                self.assertEqual(got_kind, kind)
                self.assertEqual(got, expected)
                self.assertIs(type(got), type(expected))

    REFUSED = [
        ("none", None, TypeError),
        ("bytes", b"1", TypeError),
        ("list", [1], TypeError),
        ("dict", {}, TypeError),
        ("plain_object", object(), TypeError),
        ("int_too_large_for_a_double", 2**1100, OverflowError),
    ]

    def test_refused(self):
        for label, value, error in self.REFUSED:
            with self.subTest(label):
                with self.assertRaises(error):
                    companion.control_property_value(value)


if __name__ == "__main__":
    unittest.main()
