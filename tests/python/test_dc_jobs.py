import gc
import sys
import threading
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion

meas = vl.meas
stop = vl.meas.stop

# One row per technique: the job class, its parameter class, the job type, the fields in
# constructor order with a value each, and the keys of the request's "parameters" in wire order.
TECHNIQUES = [
    ("CvJob", "CvParametersPy", "cv",
     [("start_value", 0.0), ("first_vertex", 1.0), ("second_vertex", -1.0), ("end_value", 0.0),
      ("scan_rate", 0.1), ("output_data_rate", 25.0), ("num_cycles", 2.5), ("autorange", True),
      ("current_range", 0.01), ("turn_limit_check", False), ("upper_turn_boundary", 0.01),
      ("lower_turn_boundary", -0.01), ("step_height", 0.0), ("ir_drop", 0.0)], None),
    ("FastCyclingJob", "FastCyclingParametersPy", "fast_cycling",
     [("first_step", 0.001), ("second_step", -0.001), ("end_value", 0.0), ("step_time", 1.0),
      ("output_data_rate", 1000.0), ("num_cycles", 10.0), ("autorange", False), ("current_range", 0.001),
      ("turn_limit_check", True), ("upper_turn_boundary", 1.5), ("lower_turn_boundary", 0.5)], None),
    ("OcvJob", "OcvParametersPy", "ocv", [("duration", 10.0), ("output_data_rate", 10.0)], None),
    ("TamoJob", "TamoParametersPy", "tamo",
     [("bias", 1.0), ("duration", 5.0), ("output_data_rate", 25.0), ("autorange", True),
      ("current_range", 0.1)], None),
    ("RampJob", "RampParametersPy", "ramp",
     [("start_value", 0.0), ("end_value", 1.0), ("scan_rate", 0.1), ("step_height", 0.0),
      ("output_data_rate", 10.0), ("autorange", True), ("current_range", 0.1)],
     ["output_data_rate", "current_range", "start_value", "end_value", "scan_rate", "step_height", "autorange"]),
    ("SteadyStairsJob", "SteadyStairsParametersPy", "steady_stairs",
     [("start_value", 0.0), ("end_value", 1.0), ("step_time", 2.0), ("step_height", 0.01), ("hold_time", 1.0),
      ("stability_tolerance", 0.01), ("output_data_rate", 10.0), ("autorange", True), ("current_range", 0.1)],
     None),
    ("DpvJob", "DpvParametersPy", "dpv",
     [("start_value", 0.0), ("step_value", 0.01), ("pulse_value", 0.05), ("end_value", 1.5), ("step_time", 0.5),
      ("pulse_time", 0.1), ("invert_pulse", False), ("output_data_rate", 200.0), ("current_range", 0.1)],
     ["output_data_rate", "current_range", "start_value", "step_value", "pulse_value", "invert_pulse",
      "end_value", "step_time", "pulse_time"]),
    ("NpvJob", "NpvParametersPy", "npv",
     [("base_value", 0.0), ("start_value", 0.0), ("step_value", 0.1), ("end_value", 1.5), ("step_time", 1.0),
      ("pulse_time", 0.1), ("output_data_rate", 200.0), ("current_range", 0.1)],
     ["output_data_rate", "current_range", "base_value", "start_value", "step_value", "end_value", "step_time",
      "pulse_time"]),
    ("SwvJob", "SwvParametersPy", "swv",
     [("start_value", 0.0), ("step_value", 0.01), ("amplitude", 0.05), ("end_value", 1.5), ("period", 0.4),
      ("output_data_rate", 200.0), ("current_range", 0.1)],
     ["output_data_rate", "current_range", "start_value", "step_value", "amplitude", "end_value", "period"]),
    ("WaveJob", "WaveParametersPy", "wave",
     [("output_data_rate", 1000.0), ("value_rate", 100.0), ("repetitions", 1), ("current_range", 0.01),
      ("values", [0.0, 0.5, 1.0, -0.5]), ("bias", 0.25)], None),
    ("WaveFileJob", "WaveFileParametersPy", "wave_file",
     [("output_data_rate", 1000.0), ("value_rate", 1000.0), ("repetitions", 1), ("current_range", 0.001),
      ("resource_id", "triangular-wave-resource-uuid"), ("bias", 0.25)], None),
]


def changed(value):
    """A different value of the same kind, to see a write land."""
    if isinstance(value, bool):
        return not value
    if isinstance(value, int):
        return value + 3
    if isinstance(value, float):
        return value + 0.5
    if isinstance(value, list):
        return value + [7.0]
    return value + "-changed"


HEADER = {"type": "LIVE_DATA_HEADER",
          "header": {"measurement_type": "Measurement", "measurement_type_short": "M",
                     "columns": {"dimensions": ["time", "voltage"], "units": ["s", "V"], "urns": ["u:t", "u:v"]}}}
ROWS = {"type": "LIVE_DATA_ROWS", "data": [[0.0, 1.5], [0.1, 1.25]]}
FINISHED = {"type": "LIVE_DATA_FINISHED"}


class Techniques(unittest.TestCase):
    def each(self):
        return [(getattr(meas, job_name), getattr(meas, parameters_name), job_type, fields, wire_order)
                for job_name, parameters_name, job_type, fields, wire_order in TECHNIQUES]

    def test_positional_and_keyword_construction_give_the_same_job(self):
        for job_class, parameters_class, job_type, fields, wire_order in self.each():
            with self.subTest(job=job_class.__name__):
                values = [value for _, value in fields]
                condition = stop.MinLimitStopCondition("voltage", 1)
                positional = job_class(*values, {"b": "2", "a": "1"}, [condition, None])
                keywords = job_class(stop_conditions=(condition,), meta_data={"a": "1", "b": "2"},
                                     **dict(reversed(fields)))
                self.assertIsInstance(positional, vl.AbstractMeasurementJob)
                self.assertIsInstance(positional.parameters, parameters_class)
                for name, value in fields:
                    self.assertEqual(getattr(positional.parameters, name), value, name)
                    self.assertEqual(getattr(keywords.parameters, name), value, name)
                first, second = companion.job_request_json(positional), companion.job_request_json(keywords)
                self.assertEqual(first, second)
                self.assertEqual(first["job"]["type"], job_type)
                self.assertEqual(list(first["job"]["job_meta"].items()), [("a", "1"), ("b", "2")])
                self.assertEqual(first["job"]["stop_conditions"],
                                 [{"type": "min", "parameters": {"for_dimension": "voltage", "minimum": 1.0}}])
                self.assertEqual(list(first["job"]["parameters"]), wire_order or [name for name, _ in fields])

    def test_only_fields_give_empty_metadata_and_conditions(self):
        for job_class, _, _, fields, _ in self.each():
            with self.subTest(job=job_class.__name__):
                job = job_class(*[value for _, value in fields])
                request = companion.job_request_json(job)
                self.assertEqual(request["job"]["job_meta"], {})
                self.assertEqual(request["job"]["stop_conditions"], [])

    def test_a_missing_field_or_a_string_for_a_number_is_a_type_error(self):
        for job_class, _, _, fields, _ in self.each():
            with self.subTest(job=job_class.__name__):
                values = [value for _, value in fields]
                if job_class in (meas.WaveJob, meas.WaveFileJob):
                    values = values[:-1]  # bias has a default; the field before it has none
                with self.assertRaises(TypeError):
                    job_class(*values[:-1])
                with self.assertRaises(TypeError):
                    job_class("1.0", *values[1:])

    def test_parameter_views_write_through_and_keep_the_job_alive(self):
        for job_class, parameters_class, _, fields, _ in self.each():
            with self.subTest(job=job_class.__name__):
                job = job_class(*[value for _, value in fields])
                view = job.parameters
                del job
                gc.collect()
                name, value = fields[-2]
                setattr(view, name, changed(value))
                self.assertEqual(getattr(view, name), changed(value))
                with self.assertRaises(TypeError):
                    parameters_class()

    def test_assigning_parameters_copies_every_field(self):
        for job_class, _, _, fields, _ in self.each():
            with self.subTest(job=job_class.__name__):
                source = job_class(*[value for _, value in fields])
                target = job_class(*[changed(value) for _, value in fields])
                target.parameters = source.parameters
                self.assertEqual(companion.job_parameter_json(target), companion.job_parameter_json(source))
                name, value = fields[0]
                setattr(source.parameters, name, changed(value))
                self.assertEqual(getattr(target.parameters, name), value)
                with self.assertRaises(TypeError):
                    target.parameters = None
                self.assertEqual(getattr(target.parameters, name), value)

    def test_a_changed_field_is_what_the_next_request_carries(self):
        for job_class, _, _, fields, _ in self.each():
            with self.subTest(job=job_class.__name__):
                job = job_class(*[value for _, value in fields])
                name, value = fields[0]
                setattr(job.parameters, name, changed(value))
                self.assertEqual(companion.job_parameter_json(job)[name], changed(value))


    def test_fields_that_techniques_share_have_one_text_in_every_docstring(self):
        autorange = ("    :param autorange:\n"
                     "        * enables automatic range switching\n"
                     "        * only supported for output_data_rate up to 50 Hz.\n"
                     "        * for maximum measurement accuracy, autoranging should be switched off and "
                     "current_range should be selected to match the object\n")
        optional_range = ("    :param current_range: optional selection of the current range that matches the "
                          "object as the maximum absolute current if autoranging is disabled\n")
        fixed_range = ("    :param current_range: selection of the current range that matches the object as the "
                       "maximum absolute current\n")
        data_rate = "    :param output_data_rate: rate at which data is output\n"
        oversampled_rate = ("    :param output_data_rate: rate at which data is output which was measured "
                            "(internal oversampled)\n")
        texts = {"CvJob": [data_rate, autorange, optional_range],
                 "FastCyclingJob": [data_rate, autorange, optional_range],
                 "OcvJob": [data_rate],
                 "TamoJob": [data_rate, autorange, optional_range],
                 "RampJob": [data_rate, autorange, optional_range],
                 "SteadyStairsJob": [data_rate, autorange, optional_range],
                 "DpvJob": [data_rate, fixed_range],
                 "NpvJob": [data_rate, fixed_range],
                 "SwvJob": [data_rate, fixed_range],
                 "WaveJob": [oversampled_rate, fixed_range],
                 "WaveFileJob": [oversampled_rate, fixed_range]}
        self.assertEqual(sorted(texts), sorted(name for name, *_ in TECHNIQUES))
        for job_name, expected in texts.items():
            with self.subTest(job=job_name):
                doc = getattr(meas, job_name).__init__.__doc__
                for text in expected:
                    self.assertIn(text, doc)

class Conversions(unittest.TestCase):
    def tamo(self, **changes):
        values = dict(bias=1.0, duration=5.0, output_data_rate=25.0, autorange=True, current_range=0.1)
        values.update(changes)
        return meas.TamoJob(**values)

    def test_numbers_and_truth_values(self):
        cases = [
            ("int for a float", dict(bias=3), "bias", 3.0),
            ("True for a float", dict(bias=True), "bias", 1.0),
            ("None for a bool", dict(autorange=None), "autorange", False),
            ("0 for a bool", dict(autorange=0), "autorange", False),
            ("2 for a bool", dict(autorange=2), "autorange", True),
        ]
        for label, changes, field, expected in cases:
            with self.subTest(label):
                value = getattr(self.tamo(**changes).parameters, field)
                self.assertEqual(value, expected)
                self.assertIs(type(value), type(expected))
        for label, changes in [("str for a bool", dict(autorange="yes")), ("str for a float", dict(bias="1")),
                               ("list for metadata", dict(meta_data=[("a", "b")])),
                               ("str for the conditions", dict(stop_conditions="min")),
                               ("an int among the conditions", dict(stop_conditions=[1]))]:
            with self.subTest(label), self.assertRaises(TypeError):
                self.tamo(**changes)

    def test_metadata_that_is_not_text_is_a_runtime_error(self):
        with self.assertRaises(RuntimeError):
            self.tamo(meta_data={"a": 1})

    def test_metadata_and_condition_sequences_are_copied(self):
        condition = stop.MaxLimitStopCondition("current", 0.5)
        metadata, conditions = {"z": "1"}, [condition]
        job = self.tamo(meta_data=metadata, stop_conditions=conditions)
        metadata["a"] = "0"
        conditions.append(stop.MinLimitStopCondition("current", 0.0))
        request = companion.job_request_json(job)
        self.assertEqual(request["job"]["job_meta"], {"z": "1"})
        self.assertEqual(len(request["job"]["stop_conditions"]), 1)

    def test_any_iterable_of_conditions_is_taken(self):
        condition = stop.MaxLimitStopCondition("current", 0.5)
        for label, conditions in [("tuple", (condition,)), ("set", {condition}),
                                  ("generator", (c for c in [condition]))]:
            with self.subTest(label):
                request = companion.job_request_json(self.tamo(stop_conditions=conditions))
                self.assertEqual([c["type"] for c in request["job"]["stop_conditions"]], ["max"])

    def test_wave_fields(self):
        job = meas.WaveJob(1000.0, 100.0, 0, 0.01, (1, 2))
        self.assertEqual(job.parameters.values, [1.0, 2.0])
        self.assertEqual(job.parameters.bias, 0.0)
        job.parameters.values.append(3.0)
        self.assertEqual(job.parameters.values, [1.0, 2.0])
        for repetitions in (2.0, -1):
            with self.subTest(repetitions=repetitions):
                with self.assertRaises(TypeError):
                    meas.WaveJob(1000.0, 100.0, repetitions, 0.01, [])
                with self.assertRaises(TypeError):
                    job.parameters.repetitions = repetitions
        raw = meas.WaveFileJob(1000.0, 1000.0, 1, 0.001, b"\xff\xfe")
        self.assertEqual(raw.parameters.repetitions, 1)
        with self.assertRaises(UnicodeDecodeError):
            raw.parameters.resource_id


class JobBase(unittest.TestCase):
    def test_a_job_that_never_ran(self):
        job = meas.OcvJob(1.0, 10.0)
        self.assertFalse(job.was_successful())
        self.assertIs(job.get_last_job_status(), vl.JobStatusEnum.UNKNOWN)
        self.assertEqual(job.get_last_job_error_message(), "no error occoured")
        with self.assertRaisesRegex(TypeError, "No constructor defined"):
            vl.AbstractMeasurementJob()

    @unittest.skipUnless(hasattr(vl, "JobOptions") and hasattr(vl, "JobInfo"), "needs the job record classes")
    def test_options_and_info_are_the_jobs_own(self):
        job = meas.OcvJob(1.0, 10.0)
        info = job.get_last_job_info()
        job.get_job_options().bypass_queue = True
        self.assertTrue(job.get_job_options().bypass_queue)
        options = vl.JobOptions()
        job.set_job_options(options)
        options.discard_result_data = True
        self.assertFalse(job.get_job_options().discard_result_data)
        with self.assertRaises(TypeError):
            job.set_job_options(None)
        workstation = companion.ScriptedWorkstation()
        self.addCleanup(workstation.stop)
        workstation.run_jobs("")
        companion.run_job(job, workstation.address, str(workstation.port))
        self.assertIs(info.get_status(), vl.JobStatusEnum.FINISHED)


class Runs(unittest.TestCase):
    def setUp(self):
        self.workstation = companion.ScriptedWorkstation()
        self.addCleanup(self.workstation.stop)

    def run_job(self, job):
        return companion.run_job(job, self.workstation.address, str(self.workstation.port))

    def test_every_technique_runs_with_a_python_live_data_handler(self):
        self.workstation.run_jobs("", events=[HEADER, ROWS, FINISHED])
        for job_name, _, job_type, fields, _ in TECHNIQUES:
            with self.subTest(job=job_name):
                job = getattr(meas, job_name)(*[value for _, value in fields])
                received = []
                job.add_livedata_event_handler(lambda kind, header, rows: received.append((kind, header, rows)))
                error = self.run_job(job)
                self.assertFalse(error, str(error))
                self.assertTrue(job.was_successful())
                self.assertIs(job.get_last_job_status(), vl.JobStatusEnum.FINISHED)
                self.assertEqual([kind for kind, _, _ in received], ["header", "rows", "finished"])
                self.assertEqual(received[1][1]["columns"]["dimensions"], ["time", "voltage"])
                self.assertEqual(received[1][2], [[0.0, 1.5], [0.1, 1.25]])
                self.assertEqual(self.workstation.requests()[-1]["job"]["type"], job_type)

    def test_a_raising_handler_goes_to_the_unraisable_hook_and_the_run_goes_on(self):
        self.workstation.run_jobs("", events=[HEADER, ROWS, FINISHED])
        job = meas.OcvJob(1.0, 10.0)
        reported, after = [], []

        def failing(kind, header, rows):
            raise ValueError("handler " + kind)

        job.add_livedata_event_handler(failing)
        job.add_livedata_event_handler(lambda kind, header, rows: after.append(kind))
        hook, sys.unraisablehook = sys.unraisablehook, lambda unraisable: reported.append(unraisable.exc_value)
        try:
            error = self.run_job(job)
        finally:
            sys.unraisablehook = hook
        self.assertFalse(error, str(error))
        self.assertEqual([str(e) for e in reported], ["handler header", "handler rows", "handler finished"])
        self.assertEqual(after, ["header", "rows", "finished"])

    def test_a_failed_run_is_reported_by_the_job(self):
        refusal = companion.make_error(vl.ErrorCodeEnum.UNAUTHORIZED, "unauthorized: {0}", ["no seat"])
        self.workstation.run_jobs("", refusal=refusal)
        job = meas.OcvJob(1.0, 10.0)
        error = self.run_job(job)
        self.assertTrue(error)
        self.assertFalse(job.was_successful())
        self.assertEqual(job.get_last_job_error_message(), "unauthorized: no seat")

    def test_a_job_runs_twice_with_the_values_current_at_each_run(self):
        self.workstation.run_jobs("")
        job = meas.OcvJob(1.0, 10.0)
        self.run_job(job)
        job.parameters.duration = 2.0
        self.run_job(job)
        self.assertEqual([r["job"]["parameters"]["duration"] for r in self.workstation.requests()], [1.0, 2.0])

    def test_python_threads_read_and_change_a_job_while_it_runs(self):
        rows = [{"type": "LIVE_DATA_ROWS", "data": [[float(i), 1.0]]} for i in range(200)]
        self.workstation.run_jobs("", events=[HEADER] + rows + [FINISHED])
        job = meas.OcvJob(1.0, 10.0)
        counts = []
        job.add_livedata_event_handler(lambda kind, header, rows: counts.append(kind))
        done = threading.Event()
        result = []
        runner = threading.Thread(target=lambda: (result.append(self.run_job(job)), done.set()))
        runner.start()
        extra, added = [], 0
        while not done.is_set():
            job.was_successful()
            job.get_last_job_status()
            job.parameters.output_data_rate = 10.0
            if added < 5:
                job.add_livedata_event_handler(lambda kind, header, rows: extra.append(kind))
                added += 1
        runner.join(timeout=60)
        self.assertFalse(runner.is_alive())
        self.assertFalse(result[0], str(result[0]))
        self.assertEqual(counts.count("rows"), 200)
        self.assertTrue(job.was_successful())


if __name__ == "__main__":
    unittest.main()
