import gc
import json
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion

CLASSES = ["BandwidthRange", "CurrentRange", "VoltageRange", "ComplianceRange", "GainRange", "FilterRange",
           "PathInfo", "PotentiostatInfo", "CardInfo", "HardwareInfo"]


def path(url, urn, gains=(), filters=()):
    return {"url": url, "urn": urn, "sampling": "simultan", "source": "voltage", "relevance": 0.5,
            "gain_ranges": [{"index": i, "enabled": True, "nominal_gain": g} for i, g in enumerate(gains)],
            "filter_ranges": [{"index": i, "enabled": False, "frequency": f} for i, f in enumerate(filters)]}


def potentiostat(url, urn, currents=()):
    return {"url": url, "urn": urn, "identifier": "id-" + urn, "serialnumber": "SN" + urn, "software": "2.1",
            "has_calibration_data": True, "dac_resolution": 16,
            "current_ranges": [{"index": i, "enabled": True, "current": c, "resistance": 1.0 / c}
                               for i, c in enumerate(currents)],
            "voltage_ranges": [{"index": 0, "voltage": 10.0}],
            "bandwidth_ranges": [{"index": 3, "enabled": True}],
            "compliance_ranges": [{"index": 1, "compliance": 20.0}]}


def card(name):
    return {"name": name, "symbol": name[:1], "serialnumber": "C-" + name, "firmware": "1", "hardware": "B"}


def hardware_info(paths=(), potentiostats=(), cards=(), serial="QN4-1"):
    return companion.hardware_info_from_json(json.dumps({
        "workstation": {"serial_number": serial},
        "paths": list(paths), "potentiostats": list(potentiostats), "cards": list(cards)}))


def sample():
    return hardware_info(
        paths=[path("MAIN:1:POT:U~TBX:1:TBX_U", "SN7:POT:U", gains=[1.0, 10.0], filters=[1e5]),
               path("TBX8:1:CH2~TBX8:1:ADC2", "SN9:CH2")],
        potentiostats=[potentiostat("MAIN:1:POT", "SN7:POT", currents=[1.0, 0.01])],
        cards=[card("XBC"), card("TBX8")])


class Construction(unittest.TestCase):
    def test_no_class_can_be_called(self):
        for name in CLASSES:
            with self.subTest(name), self.assertRaisesRegex(TypeError, name + ": No constructor defined!"):
                getattr(vl, name)()


class Properties(unittest.TestCase):
    def test_fields_read_what_the_library_stored(self):
        info = sample()
        first_path, potentiostat_info = info.paths[0], info.potentiostats[0]
        cases = [
            (first_path.url, "MAIN:1:POT:U~TBX:1:TBX_U"),
            (first_path.sampling, "simultan"),
            (first_path.relevance, 0.5),
            ([(g.index, g.enabled, g.nominal_gain) for g in first_path.gain_ranges], [(0, True, 1.0), (1, True, 10.0)]),
            ([(f.index, f.enabled, f.frequency) for f in first_path.filter_ranges], [(0, False, 1e5)]),
            (potentiostat_info.has_calibration_data, True),
            (potentiostat_info.dac_resolution, 16),
            ([(c.index, c.current, c.resistance) for c in potentiostat_info.current_ranges],
             [(0, 1.0, 1.0), (1, 0.01, 100.0)]),
            ([(v.index, v.voltage) for v in potentiostat_info.voltage_ranges], [(0, 10.0)]),
            ([b.index for b in potentiostat_info.bandwidth_ranges], [3]),
            ([(c.index, c.compliance) for c in potentiostat_info.compliance_ranges], [(1, 20.0)]),
            ([c.name for c in info.cards], ["XBC", "TBX8"]),
        ]
        for got, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(got, expected)

    def test_enabled_only_where_the_interface_has_it(self):
        info = sample()
        self.assertFalse(hasattr(info.potentiostats[0].bandwidth_ranges[0], "enabled"))
        self.assertFalse(hasattr(info.potentiostats[0].current_ranges[0], "enabled"))
        self.assertTrue(hasattr(info.paths[0].gain_ranges[0], "enabled"))
        self.assertTrue(hasattr(info.paths[0].filter_ranges[0], "enabled"))

    def test_wrong_values_are_refused_and_change_nothing(self):
        info = sample()
        cases = [
            (info.paths[0], "relevance", "high"),
            (info.potentiostats[0], "dac_resolution", 1.5),
            (info.potentiostats[0], "dac_resolution", 2 ** 31),
            (info.paths[0], "url", None),
            (info, "cards", [info.paths[0]]),
            (info, "cards", "XBC"),
        ]
        for target, name, value in cases:
            with self.subTest(name=name, value=value):
                before = getattr(target, name)
                with self.assertRaises(TypeError):
                    setattr(target, name, value)
                after = getattr(target, name)
                if isinstance(before, list):
                    self.assertEqual(len(after), len(before))
                else:
                    self.assertEqual(after, before)


class ListViews(unittest.TestCase):
    def test_items_are_views_and_the_list_is_a_copy(self):
        info = sample()
        cards = info.cards
        cards.append(cards[0])
        cards[0].name = "renamed"
        self.assertEqual([c.name for c in info.cards], ["renamed", "TBX8"])

    def test_nested_items_write_through(self):
        info = sample()
        info.paths[0].gain_ranges[1].nominal_gain = 100.0
        info.potentiostats[0].current_ranges[0].index = 9
        self.assertEqual(info.paths[0].gain_ranges[1].nominal_gain, 100.0)
        self.assertEqual(info.potentiostats[0].current_ranges[0].index, 9)

    def test_assigned_items_are_copied(self):
        info, other = sample(), sample()
        given = other.cards[1]
        info.cards = [given]
        given.name = "changed later"
        self.assertEqual([c.name for c in info.cards], ["TBX8"])

    def test_list_properties_take_any_sequence(self):
        info, other = sample(), sample()
        for name, value in [("tuple", tuple(other.cards)), ("generator", (c for c in other.cards)),
                            ("map", map(lambda c: c, other.cards))]:
            with self.subTest(name):
                info.cards = value
                self.assertEqual([c.name for c in info.cards], ["XBC", "TBX8"])

    def test_views_outlive_replacement_and_owner(self):
        # Every change that drops the storage a view points into; the views must keep working
        # (under the sanitizers a stale view would be a use after free).
        def replace_cards(info):
            info.cards = []

        def replace_paths(info):
            info.paths = [info.paths[1]]

        def drop(info):
            pass

        for change in (replace_cards, replace_paths, drop):
            with self.subTest(change.__name__):
                info = sample()
                card_view = info.cards[1]
                path_view = info.paths[0]
                gain_view = path_view.gain_ranges[1]
                potentiostat_view = info.potentiostats[0]
                change(info)
                del info
                gc.collect()
                self.assertEqual(card_view.name, "TBX8")
                self.assertEqual(path_view.url, "MAIN:1:POT:U~TBX:1:TBX_U")
                self.assertEqual(gain_view.nominal_gain, 10.0)
                card_view.name = "still writable"
                path_view.gain_ranges = []
                self.assertEqual(card_view.name, "still writable")
                self.assertEqual(gain_view.nominal_gain, 10.0)
                self.assertEqual(potentiostat_view.current_ranges[1].current, 0.01)

    def test_replaced_list_detaches_old_views_only(self):
        info = sample()
        old = info.cards[0]
        info.cards = info.cards
        old.name = "detached"
        self.assertEqual(info.cards[0].name, "XBC")
        info.cards[0].name = "stored"
        self.assertEqual(info.cards[0].name, "stored")

    def test_nested_list_replaced_under_an_outer_view(self):
        info = sample()
        gains = info.paths[0].gain_ranges
        info.paths[0].gain_ranges = []
        info.paths = []
        del info
        gc.collect()
        self.assertEqual([g.nominal_gain for g in gains], [1.0, 10.0])

    def test_workstation_is_a_view_and_assignment_copies(self):
        if not hasattr(vl, "WorkstationInfo"):
            self.skipTest("the client classes are not in this build")
        info, other = sample(), hardware_info(serial="QN4-2")
        view = info.workstation
        info.workstation = other.workstation
        self.assertEqual(view.serial_number, "QN4-2")
        del info
        gc.collect()
        self.assertEqual(view.serial_number, "QN4-2")


class Lookups(unittest.TestCase):
    def test_conversions(self):
        info = hardware_info(
            paths=[path("url-path-1", "shared"), path("url-path-2", "shared"), path("url-empty", "")],
            potentiostats=[potentiostat("MAIN:1:POT", "shared"), potentiostat("XBC:1:EXT2:POT", "SN9:POT")],
            cards=[card("XBC")], serial="QN4-77")
        cases = [
            ("path wins, first entry first", info.convert_urn_to_url("shared"), "url-path-1"),
            ("potentiostat reached", info.convert_urn_to_url("SN9:POT"), "XBC:1:EXT2:POT"),
            ("reverse", info.convert_url_to_urn("XBC:1:EXT2:POT"), "SN9:POT"),
            ("bytes as text", info.convert_url_to_urn(b"MAIN:1:POT"), info.convert_url_to_urn("MAIN:1:POT")),
            ("bytearray as text", info.convert_url_to_urn(bytearray(b"MAIN:1:POT")), "shared"),
            ("empty urn exists", info.convert_urn_to_url(""), "url-empty"),
            ("keyword", info.convert_urn_to_url(urn="SN9:POT"), "XBC:1:EXT2:POT"),
            ("not found", info.convert_url_to_urn("nothing"), ""),
            ("contains urn", info.constains_urn("SN9:POT"), True),
            ("contains empty urn", info.constains_urn(""), True),
            ("contains url", info.constains_url(url="url-path-2"), True),
            ("url given as urn", info.constains_urn("MAIN:1:POT"), False),
            ("letter case counts", info.constains_urn("sn9:pot"), False),
            ("no prefix match", info.constains_url("url-path"), False),
            ("card name", info.constains_urn("XBC"), False),
            ("card serial", info.constains_url("C-XBC"), False),
            ("workstation serial", info.constains_urn("QN4-77"), False),
        ]
        for name, got, expected in cases:
            with self.subTest(name):
                self.assertEqual(got, expected)

    def test_empty_tree_finds_nothing(self):
        info = hardware_info()
        self.assertFalse(info.constains_urn(""))
        self.assertEqual(info.convert_urn_to_url("MAIN:1:POT"), "")

    def test_argument_must_be_text(self):
        for value in (None, 1, ["MAIN:1:POT"]):
            with self.subTest(value=value), self.assertRaises(TypeError):
                sample().constains_urn(value)


if __name__ == "__main__":
    unittest.main()
