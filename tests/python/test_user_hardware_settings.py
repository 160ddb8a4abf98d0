import gc
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion

H = vl.HardwareSettingsHelper
U = "MAIN:1:POT:U~TBX:1:TBX_U"
I = "MAIN:1:POT:I~TBX:1:TBX_I"


def channel(uri):
    return vl.Channel(uri, "voltage", "V", vl.UserPolynomial([0.0, 1.0]))


def plain(settings):
    """The configuration as comparable plain values."""
    return (
        [(c.uri, c.dimension, c.unit, c.polynomial.coefficients) for c in settings.channels],
        [(z.numerator, z.denominator, z.impedance_name) for z in settings.impedance_configurations],
        [(p.uri, p.potentiostatic_polynomial.coefficients, p.galvanostatic_polynomial.coefficients)
         for p in settings.output_potentiostats],
    )


# Add-on card connections as (card, connector, coefficients, dimension, unit).
CONNECTIONS = [(1, 2, [0.0, 2.0], "", ""), (1, 0, [1.0], "pressure", "bar"), (1, 2, [0.0, 2.0], "", "")]
IMPEDANCES = [(CONNECTIONS[0], CONNECTIONS[1], ""), (CONNECTIONS[1], (2, 5, [0.0, 1.0], "", "mA"), "cell B")]


def tbx(item):
    card, connector, coefficients, dimension, unit = item
    return vl.Tbx8Connection(card, connector, vl.UserPolynomial(coefficients), dimension, unit)


def tbx_impedance(item):
    numerator, denominator, name = item
    return vl.Tbx8ImpedanceConfiguration(tbx(numerator), tbx(denominator), name)


class Construction(unittest.TestCase):
    def test_empty_and_required(self):
        settings = vl.UserHardwareSettings([], [], [])
        self.assertEqual(plain(settings), ([], [], []))
        with self.assertRaises(TypeError):
            vl.UserHardwareSettings()

    def test_accepted_sequences(self):
        channels = [channel("a"), channel("b")]
        for name, make in [("tuple", tuple), ("generator", lambda xs: (x for x in xs)),
                           ("map", lambda xs: map(lambda x: x, xs)), ("zip", lambda xs: (p[0] for p in zip(xs)))]:
            with self.subTest(name):
                settings = vl.UserHardwareSettings(make(channels), make([]), make([]))
                self.assertEqual([c.uri for c in settings.channels], ["a", "b"])

    def test_refused_arguments(self):
        for value in ("ab", [None], [vl.PotentiostatConfiguration("MAIN:1:POT")]):
            with self.subTest(value=value), self.assertRaises(TypeError):
                vl.UserHardwareSettings(value, [], [])

    def test_elements_are_copied_in(self):
        given = channel("a")
        settings = vl.UserHardwareSettings([given], [], [])
        settings.add_channel(given)
        given.uri = "changed"
        settings.channels = [given]
        given.uri = "changed again"
        self.assertEqual([c.uri for c in settings.channels], ["changed"])


class ChannelEditing(unittest.TestCase):
    def test_list_copy_versus_add_channel(self):
        settings = H.get_config_for_main_potentiostat()
        settings.channels.append(channel("x"))
        self.assertEqual(len(settings.channels), 2)
        settings.add_channel(channel("x"))
        self.assertEqual([c.uri for c in settings.channels], [U, I, "x"])
        settings.channels[0].uri = "renamed"
        self.assertEqual(settings.channels[0].uri, "renamed")

    def test_remove_duplicates_keeps_the_first(self):
        settings = vl.UserHardwareSettings([channel("a")], [], [])
        first, second = channel("d"), channel("d")
        first.unit, second.unit = "first", "second"
        settings.add_channel(first)
        settings.add_channel(channel("b"))
        settings.add_channel(second)
        settings.remove_duplicates_from_channels()
        self.assertEqual([(c.uri, c.unit) for c in settings.channels], [("a", "V"), ("d", "first"), ("b", "V")])

    def test_add_sync_channels_match_native(self):
        for method, builder in [("add_sync_current_channel", "sync_current"),
                                ("add_sync_voltage_channel", "sync_voltage")]:
            with self.subTest(method):
                settings = H.get_config_for_main_potentiostat()
                getattr(settings, method)([tbx(c) for c in CONNECTIONS])
                settings.remove_duplicates_from_channels()
                self.assertEqual(plain(settings), plain(companion.native_config(builder, None, CONNECTIONS)))

    def test_views_survive_every_change(self):
        changes = [
            ("add_channel", lambda s: s.add_channel(channel("x"))),
            ("add_sync_current_channel", lambda s: s.add_sync_current_channel([vl.Tbx8Connection(1, 1)])),
            ("add_sync_voltage_channel", lambda s: s.add_sync_voltage_channel([vl.Tbx8Connection(1, 1)])),
            ("remove_duplicates", lambda s: s.remove_duplicates_from_channels()),
            ("assign channels", lambda s: setattr(s, "channels", [])),
            ("assign impedances", lambda s: setattr(s, "impedance_configurations", [])),
            ("assign potentiostats", lambda s: setattr(s, "output_potentiostats", [])),
        ]
        for name, change in changes:
            with self.subTest(name):
                settings = H.get_config_for_main_with_sync_voltage_channel([vl.Tbx8Connection(1, 1)])
                settings.add_channel(channel(U))
                views = settings.channels
                impedance = settings.impedance_configurations[0]
                potentiostat = settings.output_potentiostats[0]
                polynomial = views[1].polynomial
                change(settings)
                del settings
                gc.collect()
                self.assertEqual([c.uri for c in views][:2], [U, I])
                self.assertEqual(impedance.numerator, U)
                self.assertEqual(potentiostat.uri, "MAIN:1:POT")
                self.assertEqual(polynomial.coefficients, [0.0, 1.0])
                views[0].uri = "still writable"
                self.assertEqual(views[0].uri, "still writable")

    def test_view_taken_after_a_change_writes_through(self):
        settings = H.get_config_for_main_potentiostat()
        old = settings.channels[0]
        settings.add_channel(channel("x"))
        settings.channels[0].uri = "stored"
        old.uri = "detached"
        self.assertEqual([c.uri for c in settings.channels], ["stored", I, "x"])


class Helper(unittest.TestCase):
    def test_cannot_be_called(self):
        with self.assertRaisesRegex(TypeError, "HardwareSettingsHelper: No constructor defined!"):
            H()

    def test_constants(self):
        expected = {
            "CHANNELS": "channels", "IMPEDANCE_CONFIGURATIONS": "impedance_configurations",
            "OUTPUT_POTENTIOSTATS": "output_potentiostats", "MAIN_POT": "MAIN:1:POT", "TBX_U": "TBX:1:TBX_U",
            "TBX_I": "TBX:1:TBX_I", "SEPARATOR": "~", "MAIN_POT_U_TBX_U": U, "MAIN_POT_I_TBX_I": I,
        }
        for name, value in expected.items():
            with self.subTest(name):
                self.assertEqual(getattr(H, name), value)
                self.assertIs(type(getattr(H, name)), str)
                with self.assertRaises(AttributeError):
                    setattr(H, name, "x")
        self.assertEqual(H.MAIN_POT, "MAIN:1:POT")

    def test_results_are_independent(self):
        a, b = H.get_config_for_main_potentiostat(), H.get_config_for_main_potentiostat()
        self.assertIsNot(a, b)
        a.channels[0].uri = "changed"
        self.assertEqual(b.channels[0].uri, U)

    def test_builders_match_the_native_ones(self):
        main = (H.get_config_for_main_potentiostat, H.get_config_for_main_with_sync_voltage_channel,
                H.get_config_for_main_with_sync_current_channel, H.get_config_for_main_with_sync_channel_impedance)
        other = (H.get_config_for_potentiostat, H.get_config_for_potentiostat_with_sync_voltage_channel,
                 H.get_config_for_potentiostat_with_sync_current_channel,
                 H.get_config_for_potentiostat_with_sync_channel_impedance)
        builders = ("plain", "sync_voltage", "sync_current", "sync_impedance")
        item_sets = {"plain": [[]], "sync_voltage": [[], CONNECTIONS], "sync_current": [[], CONNECTIONS],
                     "sync_impedance": [[], IMPEDANCES]}
        pots = [(None, None), ("SN123", "SN123"), (b"SN123", "SN123"), (bytearray(b"MAIN:1:POT"), "MAIN:1:POT"),
                (vl.PotConnection(2, 3), (2, 3))]
        for index, builder in enumerate(builders):
            convert = tbx_impedance if builder == "sync_impedance" else tbx
            for items in item_sets[builder]:
                for python_pot, native_pot in pots:
                    with self.subTest(builder=builder, pot=native_pot, items=len(items)):
                        args = [] if builder == "plain" else [[convert(i) for i in items]]
                        if python_pot is None:
                            result = main[index](*args)
                        else:
                            result = other[index](python_pot, *args)
                        self.assertIsInstance(result, vl.UserHardwareSettings)
                        expected = companion.native_config(builder, native_pot, items)
                        self.assertEqual(plain(result), plain(expected))
                        self.assertTrue(companion.user_hardware_settings_equal(result, expected))

    def test_empty_sync_lists_give_the_main_configuration(self):
        expected = ([(U, "voltage", "V", [0.0, 1.0]), (I, "current", "A", [0.0, 1.0])], [(U, I, "")],
                    [("MAIN:1:POT", [0.0, 1.0], [0.0, 1.0])])
        for builder in (H.get_config_for_main_potentiostat, lambda: H.get_config_for_main_with_sync_voltage_channel([]),
                        lambda: H.get_config_for_main_with_sync_current_channel([])):
            self.assertEqual(plain(builder()), expected)

    def test_overload_choice(self):
        by_slot = H.get_config_for_potentiostat(pot_connection=vl.PotConnection(1, 2))
        self.assertEqual(by_slot.output_potentiostats[0].uri, "XBC:1:EXT2:POT")
        by_serial = H.get_config_for_potentiostat(pot_serial_number="SN5")
        self.assertEqual(by_serial.output_potentiostats[0].uri, "SN5:POT")
        for value in (5, None, "\ud800"):
            with self.subTest(value=value), self.assertRaises(TypeError):
                H.get_config_for_potentiostat(value)


if __name__ == "__main__":
    unittest.main()
