import gc
import math
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion


def channel(uri, coefficients=(0.0, 1.0)):
    return vl.Channel(uri, "voltage", "V", vl.UserPolynomial(list(coefficients)))


def adopted():
    return companion.hardware_settings(
        [channel("MAIN:1:POT:U~TBX:1:TBX_U"), channel("MAIN:1:POT:I~TBX:1:TBX_I")],
        [vl.ImpedanceConfiguration("MAIN:1:POT:U~TBX:1:TBX_U", "MAIN:1:POT:I~TBX:1:TBX_I", "cell")],
        [channel("MAIN:1:POT:T~ACQ:1:T")],
        [vl.PotentiostatConfiguration("MAIN:1:POT")])


class UserPolynomialValues(unittest.TestCase):
    def test_construction(self):
        cases = [
            ("empty list", [], [0.0, 1.0]),
            ("empty tuple", (), [0.0, 1.0]),
            ("empty range", range(0), [0.0, 1.0]),
            ("integers", [2, 3], [2.0, 3.0]),
            ("generator", (x / 2 for x in range(3)), [0.0, 0.5, 1.0]),
            ("floats", [1.5, -2.0], [1.5, -2.0]),
        ]
        for name, value, expected in cases:
            with self.subTest(name):
                coefficients = vl.UserPolynomial(value).coefficients
                self.assertEqual(coefficients, expected)
                self.assertTrue(all(isinstance(c, float) for c in coefficients))

    def test_non_numbers(self):
        with self.assertRaisesRegex(RuntimeError, "^Unable to cast Python instance of type "):
            vl.UserPolynomial("12")
        with self.assertRaisesRegex(RuntimeError, "^Unable to cast Python instance of type "):
            vl.UserPolynomial([1, "x"])
        with self.assertRaises(TypeError):
            vl.UserPolynomial(None)

    def test_assigning_empty_stays_empty(self):
        polynomial = vl.UserPolynomial([1.0])
        polynomial.coefficients = []
        self.assertEqual(polynomial.coefficients, [])

    def test_order(self):
        nan = math.nan
        cases = [
            ([1.0], [1.0, 0.0], True),
            ([1.0, 0.0], [1.0], False),
            ([1.0, 2.0], [1.0, 2.0], False),
            ([0.0, 5.0], [1.0], True),
            ([nan], [1.0], False),
            ([1.0], [nan], False),
        ]
        for a, b, expected in cases:
            with self.subTest(a=a, b=b):
                self.assertIs(vl.UserPolynomial(a) < vl.UserPolynomial(b), expected)
        with self.assertRaises(TypeError):
            vl.UserPolynomial([1.0]).__lt__([2.0])


class ElementConstruction(unittest.TestCase):
    def test_potentiostat_configuration_polynomials(self):
        given = vl.UserPolynomial([3.0])
        cases = [
            ("defaults", {}, [0.0, 1.0], [0.0, 1.0]),
            ("empty list", {"potentiostatic_polynomial": []}, [0.0, 1.0], [0.0, 1.0]),
            ("list", {"galvanostatic_polynomial": [1, 2]}, [0.0, 1.0], [1.0, 2.0]),
            ("object", {"potentiostatic_polynomial": given}, [3.0], [0.0, 1.0]),
        ]
        for name, kwargs, potentiostatic, galvanostatic in cases:
            with self.subTest(name):
                configuration = vl.PotentiostatConfiguration("MAIN:1:POT", **kwargs)
                self.assertEqual(configuration.potentiostatic_polynomial.coefficients, potentiostatic)
                self.assertEqual(configuration.galvanostatic_polynomial.coefficients, galvanostatic)
        copied = vl.PotentiostatConfiguration("MAIN:1:POT", given)
        given.coefficients = [9.0]
        self.assertEqual(copied.potentiostatic_polynomial.coefficients, [3.0])

    def test_potentiostat_configuration_refusals(self):
        for value in (None, 1.0, (x for x in [1.0]), {"a": 1}):
            with self.subTest(value=value), self.assertRaisesRegex(TypeError, "Expected sequence or UserPolynomial"):
                vl.PotentiostatConfiguration("MAIN:1:POT", value)
        with self.assertRaises(RuntimeError):
            vl.PotentiostatConfiguration("MAIN:1:POT", ["x"])

    def test_assign_sets_uri_and_returns_a_copy(self):
        configuration = vl.PotentiostatConfiguration("nc:1")
        result = configuration.__assign__("MAIN:1:POT")
        self.assertEqual((configuration.uri, result.uri), ("MAIN:1:POT", "MAIN:1:POT"))
        self.assertIsNot(result, configuration)
        result.uri = "other"
        self.assertEqual(configuration.uri, "MAIN:1:POT")

    def test_channel_and_impedances(self):
        with self.assertRaises(TypeError):
            vl.Channel("u", "d", "V", [0.0, 1.0])
        self.assertEqual(vl.ImpedanceConfiguration("a", "b").impedance_name, "")
        tbx = vl.Tbx8Connection(1, 2)
        self.assertEqual(vl.Tbx8ImpedanceConfiguration(tbx, tbx).impedance_name, "")
        impedance = vl.ImpedanceConfiguration(numerator="a", denominator="b", impedance_name="c")
        self.assertEqual((impedance.numerator, impedance.denominator, impedance.impedance_name), ("a", "b", "c"))

    def test_connections(self):
        tbx = vl.Tbx8Connection(1, 2)
        self.assertEqual(tbx.getPath(), "TBX8:1:CH2~TBX8:1:ADC2")
        self.assertEqual((tbx.polynomial.coefficients, tbx.dimension, tbx.unit), ([0.0, 1.0], "", ""))
        # The default polynomial is copied into each connection, never shared.
        tbx.polynomial.coefficients = [5.0]
        self.assertEqual(vl.Tbx8Connection(1, 2).polynomial.coefficients, [0.0, 1.0])
        for args in ((-1, 0), (0, 2 ** 64), (1.0, 0)):
            with self.subTest(args=args), self.assertRaises(TypeError):
                vl.PotConnection(*args)
        self.assertEqual(vl.PotConnection(2 ** 64 - 1, 0).card_index, 2 ** 64 - 1)

    def test_connection_order(self):
        a = vl.Tbx8Connection(1, 2, unit="A")
        b = vl.Tbx8Connection(1, 2, unit="V")
        self.assertTrue(a < b)
        self.assertFalse(b < a)
        self.assertTrue(b > a)
        connections = [vl.Tbx8Connection(2, 0), vl.Tbx8Connection(1, 3), vl.Tbx8Connection(1, 1)]
        self.assertEqual([(c.card_index, c.connector_index) for c in sorted(connections)], [(1, 1), (1, 3), (2, 0)])
        with self.assertRaises(TypeError):
            a <= b


class AdoptedSettings(unittest.TestCase):
    def test_cannot_be_called(self):
        with self.assertRaisesRegex(TypeError, "HardwareSettings: No constructor defined!"):
            vl.HardwareSettings()

    def test_views_write_through_and_lists_are_copies(self):
        settings = adopted()
        channels = settings.sync_channels
        channels.append(channel("extra"))
        channels[0].uri = "renamed"
        settings.output_potentiostats[0].potentiostatic_polynomial.coefficients = [7.0]
        self.assertEqual([c.uri for c in settings.sync_channels], ["renamed", "MAIN:1:POT:I~TBX:1:TBX_I"])
        self.assertEqual(settings.output_potentiostats[0].potentiostatic_polynomial.coefficients, [7.0])

    def test_class_typed_member_assignment_copies(self):
        settings = adopted()
        polynomial = vl.UserPolynomial([4.0])
        settings.async_channels[0].polynomial = polynomial
        polynomial.coefficients = [5.0]
        self.assertEqual(settings.async_channels[0].polynomial.coefficients, [4.0])

    def test_views_outlive_replacement_and_owner(self):
        settings = adopted()
        first = settings.sync_channels[0]
        polynomial = first.polynomial
        impedance = settings.impedance_configurations[0]
        settings.sync_channels = []
        settings.impedance_configurations = [vl.ImpedanceConfiguration("x", "y")]
        del settings
        gc.collect()
        self.assertEqual(first.uri, "MAIN:1:POT:U~TBX:1:TBX_U")
        self.assertEqual(polynomial.coefficients, [0.0, 1.0])
        self.assertEqual(impedance.impedance_name, "cell")

    def test_wrong_items_refused(self):
        settings = adopted()
        for value in ([None], [vl.PotentiostatConfiguration("MAIN:1:POT")], "MAIN"):
            with self.subTest(value=value), self.assertRaises(TypeError):
                settings.sync_channels = value
        self.assertEqual(len(settings.sync_channels), 2)


if __name__ == "__main__":
    unittest.main()
