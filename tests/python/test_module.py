import importlib
import math
import sys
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
        for bad in [(1.5, 1), (2**31, 1)]:
            with self.assertRaises(TypeError):
                _vorlan_link.add(*bad)
        with self.assertRaises(TypeError):
            _vorlan_link.add(a=1, b=2)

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

    def test_signature_in_docstring(self):
        self.assertTrue(_vorlan_link.add.__doc__.startswith("add("))

    def test_reimport_returns_same_module(self):
        first = sys.modules.pop("_vorlan_link")
        try:
            again = importlib.import_module("_vorlan_link")
            self.assertIs(again, first)
        finally:
            sys.modules["_vorlan_link"] = first


if __name__ == "__main__":
    unittest.main()
