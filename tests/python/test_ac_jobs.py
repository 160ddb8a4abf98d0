import gc
import sys
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion

meas = vl.meas
FULL, OFF = vl.DriftCorrection.FULL, vl.DriftCorrection.OFF

SWEEP = [("bias", 0.0), ("min_frequency", 100.0), ("max_frequency", 1e6), ("start_frequency", 1e4),
         ("points_per_decade_upper", 20), ("points_per_decade_lower", 5), ("pre_duration", 0.1), ("pre_waves", 1),
         ("meas_duration", 1.0), ("meas_waves", 5), ("amplitude", 0.01)]


def point(frequency):
    return meas.EisParametersFrequencyTableEntry(frequency, 0.01, 0.1, 1, 1.0, 5)


def point_dict(frequency):
    return {"frequency": frequency, "amplitude": 0.01, "pre_duration": 0.1, "pre_waves": 1, "meas_duration": 1.0,
            "meas_waves": 5}


def harmonic(number):
    return meas.EisMultiSineTableEntry(number, 1.0)


# One row per impedance job type: the job class, its parameter class, the job type, its fields in
# constructor order (a table as a list of row objects), the defaulted members that precede
# meta_data, the table field with its row field to edit, the dictionary form and the value class
# of the whole table (None where the Part gives none).
TYPES = [
    ("EisGenerateJob", "EisParametersGeneratePy", "eis", SWEEP, ["drift_correction"], None, None, None),
    ("EisFrequencyTableJob", "EisParametersFrequencyTablePy", "eis_table",
     [("bias", 0.0), ("spectrum", [point(100.0), point(200.0)])], ["drift_correction"],
     ("spectrum", "frequency"), {"bias": 0.0, "spectrum": [point_dict(100.0), point_dict(200.0)]},
     "EisParametersFrequencyTable"),
    ("EisMultisineTableJob", "EisMultiSineTablePy", "eis_multisine_table",
     [("bias", 0.0), ("pre_duration", 0.1), ("pre_waves", 1), ("meas_duration", 1.0), ("meas_waves", 2),
      ("amplitude", 0.1), ("fundamental_frequency", 1.0), ("harmonics", [harmonic(3), harmonic(5)])],
     ["multisine_wave_in_result", "drift_correction"], ("harmonics", "weight"),
     {"bias": 0.0, "pre_duration": 0.1, "pre_waves": 1, "meas_duration": 1.0, "meas_waves": 2, "amplitude": 0.1,
      "fundamental_frequency": 1.0, "harmonics": [{"harmonic": 3, "weight": 1.0}, [("weight", 1.0), ("harmonic", 5)]]},
     "EisMultiSineTable"),
    ("EisMultisineGenerateJob", "EisMultisineParametersGeneratePy", "eis_multisine",
     [("bias", 0.0), ("min_frequency", 0.01), ("max_frequency", 1e5), ("start_frequency", 1e3),
      ("points_per_decade_upper", 10), ("points_per_decade_lower", 5), ("pre_duration", 0.1), ("pre_waves", 1),
      ("amplitude", 0.01), ("meas_duration", 1.0), ("meas_waves", 3), ("multisine_pre_waves", 0),
      ("multisine_meas_waves", 1), ("multisine_decades", 3), ("multisine_starting_harmonic", 1)],
     ["multisine_wave_in_result", "drift_correction"], None, "flat", None),
    ("GeisVaGenerateJob", "GeisVaParametersGeneratePy", "geis_va",
     SWEEP + [("minimum_current_amplitude", 0.001), ("maximum_current_amplitude", 1.0)], ["drift_correction"],
     None, None, None),
    ("GeisVaFrequencyTableJob", "GeisVaParametersFrequencyTablePy", "geis_va_table",
     [("bias", 0.0), ("minimum_current_amplitude", 0.001), ("maximum_current_amplitude", 1.0),
      ("spectrum", [point(100.0), point(500.0)])], ["drift_correction"], ("spectrum", "frequency"),
     {"bias": 0.0, "minimum_current_amplitude": 0.001, "maximum_current_amplitude": 1.0,
      "spectrum": [point_dict(100.0), point_dict(500.0)]}, "GeisVaParametersFrequencyTable"),
]


def fresh(value):
    """A new list of new row objects, so a table given to one job is not shared with another."""
    if isinstance(value, list):
        return [type(row)(*[getattr(row, name) for name in row_fields(row)]) for row in value]
    return value


def row_fields(row):
    if isinstance(row, meas.EisMultiSineTableEntry):
        return ["harmonic", "weight"]
    return ["frequency", "amplitude", "pre_duration", "pre_waves", "meas_duration", "meas_waves"]


class Type:
    def __init__(self, job, parameters, job_type, fields, defaulted, table, form, value_class):
        self.job, self.parameters = getattr(meas, job), getattr(meas, parameters)
        self.job_type, self.fields, self.defaulted, self.table = job_type, fields, defaulted, table
        self.form = dict(self.fields) if form == "flat" else form
        self.value_class = getattr(meas, value_class) if value_class else None

    def values(self):
        return [fresh(value) for _, value in self.fields]

    def make(self, meta_data=None):
        return self.job(*self.values(), meta_data=meta_data or {})


def each():
    return [Type(*row) for row in TYPES]


class Construction(unittest.TestCase):
    def test_positional_keyword_and_dictionary_forms_give_the_same_request(self):
        for t in each():
            with self.subTest(job=t.job.__name__):
                positional = t.job(*t.values(), *[{"multisine_wave_in_result": False}.get(d, FULL)
                                                  for d in t.defaulted], {"b": "2", "a": "1"})
                keywords = t.job(meta_data={"a": "1", "b": "2"},
                                 **{name: value for name, value in reversed(list(zip(
                                     [n for n, _ in t.fields], t.values())))})
                self.assertIsInstance(positional, vl.AbstractMeasurementJob)
                self.assertIsInstance(positional.parameters, t.parameters)
                request = companion.job_request_json(positional)
                self.assertEqual(request, companion.job_request_json(keywords))
                self.assertEqual(request["job"]["type"], t.job_type)
                self.assertEqual(request["job"]["job_meta"], {"a": "1", "b": "2"})
                self.assertEqual(request["job"]["stop_conditions"], [])
                self.assertEqual(request["job"]["parameters"]["drift_correction"], "FULL")
                self.assertIs(keywords.parameters.drift_correction, FULL)
                if "multisine_wave_in_result" in t.defaulted:
                    self.assertIs(keywords.parameters.multisine_wave_in_result, False)
                if t.form is not None:
                    from_dict = t.job(t.form, {"a": "1", "b": "2"})
                    self.assertEqual(companion.job_request_json(from_dict), request)
                if t.value_class is not None:
                    table = t.value_class(*t.values())
                    from_table = t.job(table=table, meta_data={"b": "2", "a": "1"})
                    self.assertEqual(companion.job_request_json(from_table), request)
                    table.drift_correction = None
                    unset = t.job(table)
                    self.assertIsNone(unset.parameters.drift_correction)
                    self.assertIs(from_table.parameters.drift_correction, FULL)  # the job took a copy

    def test_refused_arguments(self):
        for t in each():
            with self.subTest(job=t.job.__name__):
                counts = [i for i, (_, v) in enumerate(t.fields) if type(v) is int]
                for bad in (2.0, -1):
                    for index in counts[:1]:
                        changed = t.values()
                        changed[index] = bad
                        with self.assertRaises(TypeError):
                            t.job(*changed)
                for drift in (None, "OFF", 2):
                    with self.assertRaises(TypeError):
                        t.job(*t.values(), drift_correction=drift)
                with self.assertRaises(TypeError):
                    t.job(*t.values(), meta_data=None)
                with self.assertRaises(RuntimeError):
                    t.job(*t.values(), meta_data={"a": 1})
                with self.assertRaises(TypeError):
                    t.parameters()
                job = t.job(1, *t.values()[1:])
                self.assertEqual((job.parameters.bias, companion.job_parameter_json(job)["bias"]), (1.0, 1.0))

    def test_dictionary_failures(self):
        for t in each():
            if t.form is None:
                continue
            with self.subTest(job=t.job.__name__):
                first = next(iter(t.form))
                with self.assertRaisesRegex(KeyError, first):
                    t.job({k: v for k, v in t.form.items() if k != first})
                for key, value, error in [("drift_correction", "OFF", RuntimeError),
                                          ("drift_correction", None, RuntimeError),
                                          ("bias", "0.0", RuntimeError)]:
                    with self.assertRaises(error):
                        t.job(dict(t.form, **{key: value}))
                off = t.job(dict(t.form, drift_correction=OFF, unknown=1))
                self.assertIs(off.parameters.drift_correction, OFF)
                with self.assertRaises(TypeError):
                    t.job(t.form, None)
                if t.table is not None:
                    rows = t.form[t.table[0]]
                    with self.assertRaises(KeyError):
                        t.job(dict(t.form, **{t.table[0]: [{}]}))
                    with self.assertRaises(TypeError):
                        t.job(dict(t.form, **{t.table[0]: [t.values()[[n for n, _ in t.fields].index(t.table[0])][0]]}))
                    self.assertEqual(len(getattr(t.job(t.form).parameters, t.table[0])), len(rows))


class Parameters(unittest.TestCase):
    def test_parameters_are_the_jobs_own(self):
        for t in each():
            with self.subTest(job=t.job.__name__):
                job = t.make()
                view = job.parameters
                view.drift_correction = None
                self.assertIsNone(view.drift_correction)
                self.assertNotIn("drift_correction", companion.job_parameter_json(job))
                other = t.make()
                other.parameters.bias = 2.5
                job.parameters = other.parameters
                other.parameters.bias = 3.5
                self.assertEqual((view.bias, companion.job_parameter_json(job)["bias"]), (2.5, 2.5))
                with self.assertRaises(TypeError):
                    job.parameters = None
                del job
                gc.collect()
                view.bias = 4.0
                self.assertEqual(view.bias, 4.0)

    def test_table_rows_write_through_and_never_dangle(self):
        for t in each():
            if t.table is None:
                continue
            table, field = t.table
            for owner in ("job", "value class"):
                with self.subTest(job=t.job.__name__, owner=owner):
                    job = t.make()
                    holder = job.parameters if owner == "job" else t.value_class(*t.values())
                    rows = getattr(holder, table)
                    self.assertIsNot(rows, getattr(holder, table))
                    rows[0].__setattr__(field, 7.0 if field == "weight" else 150.0)
                    self.assertEqual(getattr(getattr(holder, table)[0], field), getattr(rows[0], field))
                    if owner == "job":
                        sent = companion.job_parameter_json(job)["frequency_range"][table][0][field]
                        self.assertEqual(sent, getattr(rows[0], field))
                    rows.append(rows[0])
                    self.assertEqual(len(getattr(holder, table)), 2)
                    held, before = rows[1], getattr(rows[1], field)
                    # Replacing the table detaches the rows read before: they keep their values
                    # and no longer write to the table.
                    setattr(holder, table, [fresh(getattr(holder, table))[0]])
                    if owner == "job":
                        job.parameters = t.make().parameters
                    self.assertEqual(getattr(held, field), before)
                    setattr(held, field, 9.0)
                    self.assertNotIn(9.0, [getattr(r, field) for r in getattr(holder, table)])
                    with self.assertRaises(TypeError):
                        setattr(holder, table, [None])
                    with self.assertRaises(TypeError):
                        setattr(holder, table, [{"frequency": 1.0}])
                    kept = getattr(holder, table)[0]
                    del job, holder, rows
                    gc.collect()
                    setattr(kept, field, 11.0)  # the row keeps its table's owner alive
                    self.assertEqual(getattr(kept, field), 11.0)

    def test_row_classes(self):
        entry = meas.EisMultiSineTableEntry(3, 1)
        self.assertEqual((entry.harmonic, entry.weight), (3, 1.0))
        for bad in ((-1, 1.0), (3.0, 1.0)):
            with self.subTest(values=bad), self.assertRaises(TypeError):
                meas.EisMultiSineTableEntry(*bad)
        row = point(10)
        self.assertEqual(row.frequency, 10.0)
        with self.assertRaises(TypeError):
            row.pre_waves = 1.5


class Runs(unittest.TestCase):
    HEADER = {"type": "LIVE_DATA_HEADER_EIS", "header": {
        "measurement_type": "Electrochemical Impedance Spectroscopy", "measurement_type_short": "EIS",
        "impedances": [{"paths": {"numerator": "U", "denominator": "I"}, "dimensions": ["|impedance|", "phase"],
                        "units": ["Ohm", "rad"]}],
        "paths": [{"name": "voltage", "uri": "U", "dimensions": ["dc"], "units": ["V"], "polynomial": [0.0, 1.0]},
                  {"name": "current", "uri": "I", "dimensions": ["dc"], "units": ["A"], "polynomial": [0.0, 1.0]}],
        "async_paths": [], "potentiostats": [],
        "meta": {"dimensions": ["frequency", "periods", "time", "wave_id", "wave_size"],
                 "units": ["Hz", "", "s", "", ""]}}}
    ROWS = [{"type": "LIVE_DATA_ROW_EIS", "impedances": [[10.0, 0.5]], "paths": [[1.0], [0.1]],
             "paths_waves": [[1.0, 2.0], [0.1, 0.2]], "async_paths": [], "potentiostats": [],
             "meta": [1000.0, 5.0, 0.0, 0.0, 2.0]},
            {"type": "LIVE_DATA_ROW_EIS", "impedances": [[11.0, 0.4]], "paths": [[1.0], [0.1]],
             "paths_waves": [[], []], "async_paths": [], "potentiostats": [], "meta": [100.0, 5.0, 1.0, 0.0, 2.0]}]
    WAVES = {"type": "LIVE_DATA_WAVES", "paths_waves": [[1.0], [0.1]], "offset": 1, "full_wave_size": 2}
    FINISHED = {"type": "LIVE_DATA_FINISHED"}

    def setUp(self):
        self.workstation = companion.ScriptedWorkstation()
        self.addCleanup(self.workstation.stop)
        self.workstation.run_jobs("", events=[self.HEADER, self.ROWS[0], self.WAVES, self.ROWS[1], self.FINISHED])

    def run_job(self, job):
        return companion.run_job(job, self.workstation.address, str(self.workstation.port))

    def test_every_type_runs_with_live_rows_and_waves_reaching_python(self):
        for t in each():
            with self.subTest(job=t.job.__name__):
                job = t.make({"sample": "A1"})
                received = []
                job.add_livedata_event_handler(lambda kind, header, data: received.append((kind, header, data)))
                error = self.run_job(job)
                self.assertFalse(error, str(error))
                self.assertTrue(job.was_successful())
                self.assertEqual([kind for kind, _, _ in received], ["header", "row", "waves", "row", "finished"])
                header = received[1][1]
                self.assertIsInstance(header, vl.LiveDataHeaderEis)
                self.assertEqual([p.get_name() for p in header.get_paths_data_headers()], ["voltage", "current"])
                rows = [data for kind, _, data in received if kind == "row"]
                self.assertEqual([r.get_impedances() for r in rows], [[[10.0, 0.5]], [[11.0, 0.4]]])
                self.assertEqual([r.get_paths_waves() for r in rows], [[[1.0, 2.0], [0.1, 0.2]], [[], []]])
                waves = received[2][2]
                self.assertEqual((waves.get_waves(), waves.get_offset(), waves.get_full_wave_size()),
                                 ([[1.0], [0.1]], 1, 2))
                self.assertIsNone(received[4][2])
                sent = self.workstation.requests()[-1]["job"]
                self.assertEqual((sent["type"], sent["job_meta"]), (t.job_type, {"sample": "A1"}))

    def test_the_result_dataset_of_a_run_reads_in_python(self):
        measured = companion.make_eis_dataset(
            self.HEADER["header"], impedances=[[[10.0, 11.0], [0.5, 0.4]]], paths=[[[1.0, 1.0]], [[0.1, 0.1]]],
            paths_waves=[[[1.0, 2.0]], [[0.1, 0.2]]],
            meta=[[1000.0, 100.0], [5.0, 5.0], [0.0, 1.0], [0.0, 0.0], [2.0, 2.0]])
        workstation = companion.ScriptedWorkstation()
        self.addCleanup(workstation.stop)
        companion.run_eis_jobs_with_result(workstation, [self.HEADER] + self.ROWS + [self.FINISHED], measured,
                                           "job-0042")
        job = each()[0].make({"sample": "A1"})
        rows = []
        job.add_livedata_event_handler(lambda kind, header, data: rows.append(data) if kind == "row" else None)
        error, result = companion.run_job_and_fetch_result(job, workstation.address, str(workstation.port))
        self.assertFalse(error, str(error))
        self.assertIsInstance(result, vl.EisDataset, str(result))
        self.assertEqual(len(rows), 2)
        self.assertEqual(result.get_row_count(), 2)
        self.assertEqual(result.get_frequencies(), [1000.0, 100.0])
        self.assertEqual(result.get_impedance_data("voltage", "current")["|impedance|"], [10.0, 11.0])
        self.assertEqual([result.get_wave_for_row("current", r) for r in range(2)], [[0.1, 0.2], [0.1, 0.2]])
        self.assertEqual(result.get_job_info().get_job_id(), "job-0042")
        rebuilt = result.recreate_original_job()
        self.assertIsInstance(rebuilt, meas.EisGenerateJob)
        self.assertEqual(companion.job_parameter_json(rebuilt), companion.job_parameter_json(job))

    def test_a_raising_handler_goes_to_the_unraisable_hook(self):
        job = each()[0].make()
        reported, after = [], []

        def failing(kind, header, data):
            raise ValueError(kind)

        job.add_livedata_event_handler(failing)
        job.add_livedata_event_handler(lambda kind, header, data: after.append(kind))
        hook, sys.unraisablehook = sys.unraisablehook, lambda unraisable: reported.append(unraisable.exc_value)
        try:
            error = self.run_job(job)
        finally:
            sys.unraisablehook = hook
        self.assertFalse(error, str(error))
        self.assertEqual([str(e) for e in reported], ["header", "row", "waves", "row", "finished"])
        self.assertEqual(after, ["header", "row", "waves", "row", "finished"])

    def test_a_job_runs_with_the_values_current_at_its_start(self):
        job = each()[1].make()
        self.run_job(job)
        job.parameters.spectrum[0].frequency = 42.0
        self.run_job(job)
        sent = [r["job"]["parameters"]["frequency_range"]["spectrum"][0]["frequency"]
                for r in self.workstation.requests()]
        self.assertEqual(sent, [100.0, 42.0])
        self.assertIs(job.get_last_job_status(), vl.JobStatusEnum.FINISHED)


if __name__ == "__main__":
    unittest.main()
