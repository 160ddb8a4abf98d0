import copy
import gc
import math
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion

TIME = ("Time", "s", "urn:time")
VOLT = ("Voltage", "V", "urn:volt")
CURR = ("Current", "A", "urn:curr")


def dc(columns, tracks, measurement_type="CV", short_type="CV"):
    return companion.make_dc_dataset(measurement_type, short_type, list(columns), [list(t) for t in tracks])


class DatasetInfoRecord(unittest.TestCase):
    def test_defaults(self):
        info = vl.DatasetInfo()
        self.assertIs(info.type, vl.DatasetType.DC)
        self.assertEqual((info.job_type, info.job_type_short, info.num_rows, info.first_time_value), ("", "", 0, 0.0))

    def test_type_accepts_members_only(self):
        info = vl.DatasetInfo()
        info.type = vl.DatasetType.AC
        self.assertIs(info.type, vl.DatasetType.AC)
        self.assertIs(vl.DatasetType(False), vl.DatasetType.DC)
        self.assertFalse(isinstance(vl.DatasetType.DC, int))
        for bad in (True, 1, "AC"):
            with self.subTest(value=bad), self.assertRaises(TypeError):
                info.type = bad
        self.assertIs(info.type, vl.DatasetType.AC)

    def test_num_rows_range(self):
        info = vl.DatasetInfo()
        info.num_rows = 2**64 - 1
        self.assertEqual(info.num_rows, 2**64 - 1)
        for bad in (-1, 1.5, 2**64):
            with self.subTest(value=bad), self.assertRaises(TypeError):
                info.num_rows = bad

    def test_not_constructible(self):
        for cls in (vl.AbstractDataset, vl.DataSet, vl.LiveDataHeader, vl.ColumnHeader):
            with self.subTest(cls=cls.__name__), self.assertRaises(TypeError):
                cls()


class EmptyDcDataset(unittest.TestCase):
    def test_empty(self):
        d = vl.DcDataset()
        self.assertEqual(d.get_row_count(), 0)
        self.assertEqual((d.get_dc_dimensions(), d.get_dc_tracks(), d.get_tracks()), ([], {}, []))
        self.assertEqual(d.get_included_datasets(), [])
        self.assertEqual((d.index_of_dimension("Time"), d.index_of_urn("urn:time")), (-1, -1))
        info = d.get_info()
        self.assertIs(info.type, vl.DatasetType.DC)
        self.assertTrue(math.isnan(info.first_time_value))
        self.assertIsInstance(d, vl.DataSet)
        self.assertIsInstance(d, vl.xml.XmlSerializable)

    def test_empty_track_is_a_fresh_list(self):
        d = vl.DcDataset()
        track = d.get_dc_track("nope")
        track.append(1.0)
        self.assertEqual(vl.DcDataset.EMPTY_TRACK, [])
        self.assertEqual(d.get_dc_track("nope"), [])


class DcLookups(unittest.TestCase):
    def setUp(self):
        self.d = dc([VOLT, TIME, CURR, ("Time", "ms", "urn:other")], [[1, 2], [0, 1], [5, 6], [9, 9]])

    def test_lookups(self):
        cases = [
            ("dimension Time", self.d.index_of_dimension("Time"), 1),
            ("dimension case", self.d.index_of_dimension("time"), -1),
            ("urn", self.d.index_of_urn("urn:curr"), 2),
            ("urn missing", self.d.index_of_urn("urn:x"), -1),
            ("track of first Time", self.d.get_dc_track("Time"), [0.0, 1.0]),
        ]
        for name, got, want in cases:
            with self.subTest(name):
                self.assertEqual(got, want)

    def test_index_of_column_from_header(self):
        columns = self.d.get_header().get_columns()
        self.assertEqual([self.d.index_of(c) for c in columns], [0, 1, 2, 3])
        self.assertEqual(columns[1].get_unit(), "s")
        self.assertFalse(columns[0] == "Voltage")

    def test_tracks_dictionary_sorted_first_wins(self):
        tracks = self.d.get_dc_tracks()
        self.assertEqual(list(tracks), ["Current", "Time", "Voltage"])
        self.assertEqual(tracks["Time"], [0.0, 1.0])


class DcAppend(unittest.TestCase):
    def test_join_with_offset(self):
        a = dc([TIME, VOLT], [[0, 1, 2], [1, 1, 1]])
        b = dc([TIME, VOLT], [[0, 1, 2], [2, 2, 2]])
        self.assertTrue(a.append(b, time_offset=10))
        self.assertEqual(a.get_dc_track("Time"), [0, 1, 2, 12, 13, 14])
        self.assertEqual(b.get_row_count(), 3)
        self.assertEqual([i.num_rows for i in a.get_included_datasets()], [3, 3])

    def test_join_onto_empty_takes_other(self):
        a = vl.DcDataset()
        b = dc([TIME], [[0, 1]])
        a.append(b, 5.0)
        self.assertEqual(a.get_tracks(), [[0.0, 1.0]])

    def test_mismatched_columns_padded_with_nan(self):
        a = dc([TIME, VOLT], [[0, 1], [1, 1]], "CV", "CV")
        b = dc([TIME, CURR], [[0, 1], [3, 3]], "LSV", "LSV")
        a.append(b)
        self.assertEqual(a.get_header().get_type(), "DC Combined")
        self.assertEqual(a.get_header().get_short_type(), "DC")
        self.assertEqual(a.index_of_dimension("Current"), 2)
        voltage, current = a.get_dc_track("Voltage"), a.get_dc_track("Current")
        self.assertTrue(all(math.isnan(v) for v in voltage[2:]))
        self.assertTrue(all(math.isnan(v) for v in current[:2]))

    def test_append_self_once(self):
        a = dc([TIME, VOLT], [[0, 1], [4, 5]])
        self.assertTrue(a.append(a))
        self.assertEqual(a.get_row_count(), 4)
        self.assertEqual(a.get_dc_track("Voltage"), [4, 5, 4, 5])

    def test_wrong_argument_leaves_dataset(self):
        a = dc([TIME], [[0, 1]])
        with self.assertRaises(TypeError):
            a.append(vl.DatasetInfo())
        self.assertEqual(a.get_row_count(), 2)


class ViewsOutliveChanges(unittest.TestCase):
    def test_views_after_append_and_drop(self):
        a = dc([TIME, VOLT], [[0, 1], [4, 5]])
        header = a.get_header()
        columns = header.get_columns()
        included = a.append(dc([TIME, VOLT, CURR], [[0], [1], [2]])) and a.get_included_datasets()
        # Grow the lists the views came from several times over, then drop the dataset.
        for _ in range(8):
            a.append(dc([TIME, ("X%d" % _, "u", "urn:x%d" % _)], [[0], [1]]))
        self.assertEqual([c.get_dimension() for c in columns], ["Time", "Voltage"])
        self.assertEqual(included[0].num_rows, 2)
        del a
        gc.collect()
        self.assertEqual(header.get_number_of_columns(), 11)
        self.assertEqual(header.get_columns()[0].get_urn(), "urn:time")

    def test_copies_are_independent(self):
        a = dc([TIME], [[0, 1]])
        for make in (copy.copy, copy.deepcopy):
            with self.subTest(make.__name__):
                c = make(a)
                c.append(dc([TIME], [[0]]))
                self.assertEqual((a.get_row_count(), c.get_row_count()), (2, 3))
        with self.assertRaises(TypeError):
            a.__deepcopy__(None)


if __name__ == "__main__":
    unittest.main()
