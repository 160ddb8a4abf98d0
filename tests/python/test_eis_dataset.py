import copy
import gc
import math
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion


def path(name, uri, dimensions, polynomial=(0.0, 1.0)):
    return {"name": name, "uri": uri, "dimensions": list(dimensions), "units": ["u"] * len(dimensions),
            "polynomial": list(polynomial)}


def header(**changes):
    form = {
        "measurement_type": "Electrochemical Impedance Spectroscopy", "measurement_type_short": "EIS",
        "impedances": [{"paths": {"numerator": "MAIN:1:POT:U", "denominator": "MAIN:1:POT:I"},
                        "impedance_name": "cell", "dimensions": ["|impedance|", "phase"], "units": ["Ohm", "rad"]}],
        "paths": [path("voltage", "MAIN:1:POT:U", ["dc", "ac"]), path("current", "MAIN:1:POT:I", ["dc"])],
        "async_paths": [path("temperature", "AUX:T", ["dc"])],
        "potentiostats": [{"uri": "MAIN:1:POT", "dimensions": ["range"], "units": ["A"], "polynomial": [0.0, 1.0]}],
        "meta": {"dimensions": ["frequency", "periods", "time", "wave_id", "wave_size"],
                 "units": ["Hz", "", "s", "", ""]},
    }
    form.update(changes)
    return form


# Three points: the first and the last measured at the same frequency; the last carries no wave.
TABLES = dict(
    impedances=[[[10.0, 20.0, 30.0], [0.0, math.pi / 2, math.pi]]],
    paths=[[[1.0, 2.0, 3.0], [0.1, 0.2, 0.3]], [[4.0, 5.0, 6.0]]],
    paths_waves=[[[1.0, 2.0], [3.0]], [[-1.0, -2.0], [-3.0]]],
    async_paths=[[[300.0, 301.0, 302.0]]],
    potentiostats=[[[1e-3, 1e-3, 1e-3]]],
    meta=[[100.0, 10.0, 100.0], [1.0, 1.0, 1.0], [0.0, 1.0, 2.0], [0.0, 1.0, -1.0], [2.0, 1.0, 0.0]],
)


def dataset(job_info=None, **changes):
    tables = dict(TABLES)
    tables.update(changes)
    return companion.make_eis_dataset(header(), job_info=job_info, **tables)


class Headers(unittest.TestCase):
    def test_equality_follows_what_the_parts_denote(self):
        base = companion.make_eis_header(header())
        renamed_impedance = header(impedances=[dict(header()["impedances"][0], impedance_name="other",
                                                    dimensions=["x"], units=["y"])])
        renamed_path = header(paths=[path("renamed", "MAIN:1:POT:U", ["dc", "ac"], (1.0, 2.0)),
                                     path("current", "MAIN:1:POT:I", ["dc"])])
        reordered = header(paths=[path("voltage", "MAIN:1:POT:U", ["ac", "dc"]),
                                  path("current", "MAIN:1:POT:I", ["dc"])])
        cases = [
            ("other measurement type and meta columns",
             header(measurement_type="x", measurement_type_short="y", meta={"dimensions": [], "units": []}), True),
            ("impedance renamed, other columns", renamed_impedance, True),
            ("path renamed, other polynomial", renamed_path, True),
            ("path columns reordered", reordered, False),
            ("one more async path", header(async_paths=header()["async_paths"] * 2), False),
            ("other potentiostat", header(potentiostats=[]), False),
        ]
        for label, form, equal in cases:
            with self.subTest(label):
                other = companion.make_eis_header(form)
                self.assertEqual(base == other, equal)
                self.assertEqual(base != other, not equal)

    def test_part_equality_and_hashing(self):
        h = companion.make_eis_header(header())
        voltage, current = h.get_paths_data_headers()
        impedance = h.get_impedances_headers()[0]
        self.assertFalse(voltage == current)
        self.assertTrue(voltage == h.get_paths_data_headers()[0])
        for other in (impedance, None):
            with self.subTest(other=other), self.assertRaises(TypeError):
                voltage == other
        self.assertFalse(h == None)  # noqa: E711 - the operator form answers for None
        self.assertTrue(h != None)  # noqa: E711
        for value in (h, voltage, impedance, h.get_potentiostats_data_headers()[0]):
            with self.subTest(value=type(value).__name__), self.assertRaises(TypeError):
                hash(value)

    def test_against_a_plain_header_the_meta_columns_decide(self):
        h = companion.make_eis_header(header())
        same = companion.make_dc_dataset("x", "y", [(c.get_dimension(), c.get_unit(), c.get_urn())
                                                    for c in h.get_meta_data_header()], []).get_header()
        other = companion.make_dc_dataset("x", "y", [("time", "s", "")], []).get_header()
        self.assertTrue(h == same and same == h)
        self.assertFalse(h == other or other == h)

    def test_getters(self):
        h = companion.make_eis_header(header())
        self.assertIsInstance(h, vl.LiveDataHeader)
        self.assertEqual([p.get_name() for p in h.get_paths_data_headers()], ["voltage", "current"])
        self.assertEqual([p.get_uri() for p in h.get_async_paths_data_headers()], ["AUX:T"])
        impedance = h.get_impedances_headers()[0]
        self.assertEqual((impedance.get_numerator_path(), impedance.get_denominator_path(),
                          impedance.get_impedance_name()), ("MAIN:1:POT:U", "MAIN:1:POT:I", "cell"))
        self.assertEqual([c.get_dimension() for c in impedance.get_columns()], ["|impedance|", "phase"])
        potentiostat = h.get_potentiostats_data_headers()[0]
        self.assertIsInstance(potentiostat, vl.PotentiostatDataHeader)
        self.assertEqual((potentiostat.get_uri(), [c.get_dimension() for c in potentiostat.get_columns()]),
                         ("MAIN:1:POT", ["range"]))
        self.assertEqual(h.get_meta_data_header(), h.get_columns())
        first, second = h.get_impedances_headers(), h.get_impedances_headers()
        self.assertIsNot(first, second)
        self.assertTrue(first[0] == second[0])
        self.assertEqual(companion.make_eis_header(header(potentiostats=[])).get_potentiostats_data_headers(), [])
        unnamed = companion.make_eis_header(header(paths=[{"uri": "X"}])).get_paths_data_headers()[0]
        self.assertEqual(unnamed.get_name(), "unnamed")
        for cls in (vl.PathDataHeader, vl.ImpedanceDataHeader, vl.PotentiostatDataHeader, vl.LiveDataHeaderEis,
                    vl.LiveDataRowEis, vl.LiveDataWavesEis):
            with self.subTest(cls=cls.__name__), self.assertRaisesRegex(TypeError, "No constructor defined"):
                cls()

    @unittest.skipUnless(hasattr(vl, "UserPolynomial"), "needs the polynomial class")
    def test_polynomials_are_the_headers_own(self):
        h = companion.make_eis_header(header())
        self.assertIsInstance(h.get_paths_data_headers()[0].get_polynomial(), vl.UserPolynomial)

    def test_a_part_keeps_its_header_alive(self):
        part = companion.make_eis_header(header()).get_paths_data_headers()[1]
        column = companion.make_eis_header(header()).get_impedances_headers()[0].get_columns()[1]
        gc.collect()
        self.assertEqual((part.get_name(), part.get_columns()[0].get_dimension()), ("current", "dc"))
        self.assertEqual(column.get_dimension(), "phase")


class Rows(unittest.TestCase):
    def test_rows_and_fragments(self):
        cases = [
            ("first row of a wave",
             {"impedances": [[1.0, 0.5]], "paths": [[1.0], [2.0]], "paths_waves": [[1.0, 2.0], [3.0]],
              "async_paths": [[7.0]], "potentiostats": [[0.1]], "meta": [100.0, 1.0, 0.0, 0.0, 2.0]},
             [[1.0, 2.0], [3.0]]),
            ("row referencing an earlier wave",
             {"impedances": [[1.0, 0.5]], "paths": [[1.0], [2.0]], "paths_waves": [[], []],
              "async_paths": [[7.0]], "potentiostats": [[0.1]], "meta": [100.0, 1.0, 0.0, 0.0, 2.0]},
             [[], []]),
        ]
        for label, form, waves in cases:
            with self.subTest(label):
                row = companion.make_eis_row(form)
                self.assertEqual(row.get_paths_waves(), waves)
                self.assertEqual((row.get_impedances(), row.get_paths(), row.get_async_paths(),
                                  row.get_potentiostats(), row.get_meta()),
                                 (form["impedances"], form["paths"], form["async_paths"], form["potentiostats"],
                                  form["meta"]))
                values = row.get_meta()
                values.append(1.0)
                self.assertEqual(row.get_meta(), form["meta"])
        fragment = companion.make_eis_waves({"paths_waves": [[1.0, 2.0]], "offset": 4, "full_wave_size": 10})
        self.assertEqual((fragment.get_waves(), fragment.get_offset(), fragment.get_full_wave_size()),
                         ([[1.0, 2.0]], 4, 10))
        bare = companion.make_eis_waves({"paths_waves": [[1.0]]})
        self.assertEqual((bare.get_offset(), bare.get_full_wave_size()), (0, 0))


class EmptyDataset(unittest.TestCase):
    def test_empty(self):
        d = vl.EisDataset()
        self.assertIsInstance(d, vl.DataSet)
        self.assertEqual(d.get_row_count(), 0)
        self.assertEqual((d.get_frequencies(), d.get_wave_ids(), d.get_meta_column(0), d.get_paths_data()),
                         ([], [], [], {}))
        self.assertTrue(d.get_impedance_data() == vl.EisDataset.INVALID_IMPEDANCE_DATA)
        self.assertEqual(d.get_impedance_data().get_numerator_dimension(), "")
        self.assertEqual((d.get_wave_id_for_row(5), d.get_wave_for_row(0, 0)), (5, []))
        self.assertIsNone(d.recreate_original_job())
        self.assertEqual((vl.EisDataset.EMPTY_SPECTRA, vl.EisDataset.EMPTY_COMPLEX_TRACK, vl.EisDataset.EMPTY_TRACK,
                          vl.EisDataset.EMPTY_TRACKWAVE), ({}, [], [], []))
        self.assertIs(d.get_path_data("nothing"), vl.EisDataset.INVALID_PATH)
        self.assertEqual(vl.EisDataset.INVALID_PATH.get_waves(), [])
        with self.assertRaises(AttributeError):
            vl.EisDataset.EMPTY_TRACK = [1.0]
        for cls in (vl.ImpedanceData, vl.PathData, vl.PotentiostatData):
            with self.subTest(cls=cls.__name__), self.assertRaises(TypeError):
                cls()


class Views(unittest.TestCase):
    def test_meta_columns_and_lookups(self):
        d = dataset()
        self.assertEqual(d.get_row_count(), 3)
        self.assertEqual((d.get_frequencies(), d.get_periods(), d.get_times(), d.get_wave_sizes()),
                         (TABLES["meta"][0], TABLES["meta"][1], TABLES["meta"][2], TABLES["meta"][4]))
        self.assertEqual([c.get_dimension() for c in d.get_meta_data_header()],
                         ["frequency", "periods", "time", "wave_id", "wave_size"])
        self.assertEqual(d.get_meta_column(4), TABLES["meta"][4])
        self.assertEqual(d.get_meta_column(5), [])
        self.assertEqual(d.get_paths_dimensions(), ["current", "temperature", "voltage"])
        self.assertEqual(d.get_potentiostats_identifiers(), ["MAIN:1:POT"])
        self.assertEqual(d.get_impedances_dimensions(), [("voltage", "current")])
        self.assertEqual(d.get_impedances_names(), ["cell"])
        impedance = d.get_impedance_data("voltage", "current")
        for same in (d.get_impedance_data("current"), d.get_impedance_data(), d.get_impedance_data_by_name("cell"),
                     d.get_impedances_data()[("voltage", "current")],
                     d.get_path_data("voltage").get_impedance_data("current"),
                     d.get_path_data("current").get_impedance_data()):
            self.assertTrue(impedance == same)
        self.assertTrue(d.get_impedance_data("nothing") == vl.EisDataset.INVALID_IMPEDANCE_DATA)
        voltage = d.get_path_data("voltage")
        self.assertEqual((voltage.get_dimension(), voltage.get_dc_track(), voltage["ac"], voltage["nothing"]),
                         ("voltage", [1.0, 2.0, 3.0], [0.1, 0.2, 0.3], []))
        self.assertEqual(voltage.get_tracks(), {"ac": [0.1, 0.2, 0.3], "dc": [1.0, 2.0, 3.0]})
        self.assertEqual(voltage.get_waves(), [[1.0, 2.0], [3.0]])
        self.assertEqual(d.get_path_data("temperature").get_waves(), [])
        potentiostat = d.get_potentiostat_data()
        self.assertEqual((potentiostat.get_identifier(), potentiostat.get_track_names()), ("MAIN:1:POT", ["range"]))
        self.assertTrue(potentiostat == d.get_potentiostats_data()["MAIN:1:POT"])
        self.assertTrue(d.get_potentiostat_data("x") == vl.EisDataset.INVALID_POTENTIOSTAT)
        with self.assertRaises(TypeError):
            impedance == None  # noqa: E711 - views compare with their own kind only
        with self.assertRaises(TypeError):
            d.get_meta_column(-1)

    def test_spectra(self):
        impedance = dataset().get_impedance_data()
        track = impedance.get_calculated_complex_impedance_track()
        expected = [complex(10.0, 0.0), complex(0.0, 20.0), complex(-30.0, 0.0)]
        self.assertEqual(len(track), 3)
        for value, wanted in zip(track, expected):
            self.assertAlmostEqual(value, wanted)
        spectra = impedance.get_calculated_spectra()
        self.assertEqual(list(spectra), [10.0, 100.0])  # the repeated frequency holds the later row
        self.assertAlmostEqual(spectra[100.0], complex(-30.0, 0.0))
        uneven = dataset(impedances=[[[10.0, 20.0, 30.0], [0.0, 0.1]]]).get_impedance_data()
        self.assertEqual((uneven.get_calculated_complex_impedance_track(), uneven.get_calculated_spectra()), ([], {}))

    def test_waves_of_rows(self):
        nan, inf = float("nan"), float("inf")
        cases = [
            ("wave ids as measured", [0.0, 1.0, -1.0], [0, 1, -1], [[1.0, 2.0], [3.0], []]),
            ("rounded half away from zero", [0.5, 1.4, -0.4], [1, 1, 0], [[3.0], [3.0], [1.0, 2.0]]),
            ("not a finite number: no wave", [nan, inf, -inf], [-1, -1, -1], [[], [], []]),
            ("beyond the waves", [2.0, 1e300, 0.0], [2, -1, 0], [[], [], [1.0, 2.0]]),
        ]
        for label, ids, wave_ids, waves in cases:
            with self.subTest(label):
                meta = [list(column) for column in TABLES["meta"]]
                meta[3] = ids
                d = dataset(meta=meta)
                self.assertEqual([d.get_wave_id_for_row(r) for r in range(3)], wave_ids)
                self.assertEqual([d.get_wave_for_row(0, r) for r in range(3)], waves)
                self.assertEqual([d.get_wave_for_row("voltage", r) for r in range(3)], waves)
        d = dataset()
        self.assertEqual(d.get_wave_for_row(1, 1), [-3.0])
        self.assertEqual((d.get_wave_for_row(2, 0), d.get_wave_for_row("temperature", 0),
                          d.get_wave_for_row("nothing", 0), d.get_wave_for_row(0, 9)), ([], [], [], []))
        self.assertEqual(d.get_wave_id_for_row(9), 9)


class Growth(unittest.TestCase):
    def test_copies_are_independent(self):
        for make in (copy.copy, lambda d: copy.deepcopy(d)):
            d = dataset()
            c = make(d)
            del d
            gc.collect()
            self.assertEqual(c.get_impedance_data()["phase"], TABLES["impedances"][0][1])
            self.assertEqual(c.get_path_data("voltage").get_waves(), [[1.0, 2.0], [3.0]])

    def test_append_joins_rows_times_and_waves(self):
        d = dataset()
        self.assertTrue(d.append(dataset(), 0.5))
        self.assertEqual(d.get_row_count(), 6)
        self.assertEqual(d.get_times(), [0.0, 1.0, 2.0, 2.5, 3.5, 4.5])
        self.assertEqual(d.get_wave_ids(), [0.0, 1.0, -1.0, 2.0, 3.0, -1.0])
        self.assertEqual(d.get_wave_for_row("current", 4), [-3.0])
        self.assertFalse(d.append(vl.EisDataset(), 0.0))
        self.assertEqual(d.get_row_count(), 6)
        with self.assertRaises(TypeError):
            d.append(None, 0.0)

    def test_an_empty_dataset_takes_over_another(self):
        d, source = vl.EisDataset(), dataset()
        self.assertTrue(d.append(source, 0.0))
        del source
        gc.collect()
        self.assertEqual(d.get_row_count(), 3)
        self.assertEqual(d.get_path_data("voltage").get_dc_track(), [1.0, 2.0, 3.0])

    def test_data_without_the_shape_its_header_describes_is_not_appended(self):
        d = dataset(impedances=[[[10.0, 20.0], [0.0, 0.1]]])
        self.assertFalse(d.append(dataset(), 0.0))
        self.assertEqual(d.get_row_count(), 3)

    def test_views_taken_before_an_append_raise_instead_of_reading_freed_memory(self):
        d = dataset()
        impedance, path = d.get_impedance_data(), d.get_path_data("voltage")
        inner = path.get_impedance_data()
        potentiostat, constant = d.get_potentiostat_data(), d.get_path_data("nothing")
        d.append(dataset(), 0.0)
        for view in (impedance, path, inner, potentiostat):
            with self.subTest(view=type(view).__name__), self.assertRaisesRegex(RuntimeError, "appended"):
                view.get_track_names()
        with self.assertRaises(RuntimeError):
            impedance.get_calculated_spectra()
        with self.assertRaises(RuntimeError):
            path.get_waves()
        self.assertEqual(constant.get_waves(), [])  # the shared constants stay valid
        self.assertEqual(len(d.get_impedance_data()["phase"]), 6)
        failed = vl.EisDataset()
        stale = failed.get_impedance_data()
        failed.append(vl.EisDataset(), 0.0)  # rebuilt views even when nothing was appended
        self.assertEqual(stale.get_track_names(), [])  # it was the shared constant

    def test_views_keep_their_dataset_alive(self):
        view = dataset().get_path_data("voltage")
        inner = dataset().get_impedances_data()[("voltage", "current")]
        gc.collect()
        self.assertEqual(view.get_waves(), [[1.0, 2.0], [3.0]])
        self.assertEqual(inner.get_track("|impedance|"), [10.0, 20.0, 30.0])


class Rebuilding(unittest.TestCase):
    def test_the_job_of_a_dataset(self):
        meas = vl.meas
        source = meas.EisGenerateJob(0.0, 100.0, 1e6, 1e4, 20, 5, 0.1, 1, 1.0, 5, 0.01,
                                     vl.DriftCorrection.OFF, {"sample": "A1"})
        info = {"job_id": "job-0001", "status": "FINISHED", "status_detail": "RUN_TO_COMPLETION", "type": "eis",
                "job_meta": {"sample": "A1"}, "parameters": companion.job_parameter_json(source)}
        job = dataset(job_info=info).recreate_original_job()
        self.assertIsInstance(job, meas.EisGenerateJob)
        self.assertEqual(companion.job_request_json(job), companion.job_request_json(source))
        for label, changes in [("a DC job", {"type": "ocv", "parameters": {"duration": 1.0, "output_data_rate": 10.0}}),
                               ("no parameters", {"parameters": None})]:
            with self.subTest(label):
                self.assertIsNone(dataset(job_info=dict(info, **changes)).recreate_original_job())


if __name__ == "__main__":
    unittest.main()
