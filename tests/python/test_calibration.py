import base64
import math
import threading
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion

cal = vl.calibration
Kind = vl.CalibrationTypesEnum
DataKind = vl.CalibrationDataTypeEnum

SERVICE = "\U0001F6E0\uFE0F/"

# Each calibration kind and the text the jobs send for it.
KIND_TEXTS = [
    (Kind.DUMP, "dump"), (Kind.LOAD, "load"), (Kind.DC, "dc"), (Kind.MAIN_SHUNTS_DC, "main_shunts_dc"),
    (Kind.EXTERNAL_POTENTIOSTAT_DC, "external_potentiostat_dc"), (Kind.FILTER, "filter"), (Kind.GAIN, "gain"),
    (Kind.TBX_FILTER, "tbx_filter"), (Kind.TBX_GAIN, "tbx_gain"), (Kind.TBX8_FILTER, "tbx8_filter"),
    (Kind.TBX8_GAIN, "tbx8_gain"), (Kind.TBX8_DC_GAIN, "tbx8_dc_gain"), (Kind.VOLTAGE_RANGE, "voltage_range"),
    (Kind.SHUNT_OPEN, "shunt_open"), (Kind.SHUNT_LOAD, "shunt_load"), (Kind.SHUNT_SHORT, "shunt_short"),
    (Kind.SHUNT_REFERENCE, "shunt_reference"), (Kind.MAIN_VOLTAGE_RANGE, "main_voltage_range"),
    (Kind.MAIN_SHUNT_OPEN, "main_shunt_open"), (Kind.MAIN_SHUNT_LOAD, "main_shunt_load"),
    (Kind.MAIN_SHUNT_SHORT, "main_shunt_short"), (Kind.REFERENCE_ADC, "reference_adc"),
]


def request(job):
    return companion.job_request_json(job)["job"]


class Submodule(unittest.TestCase):
    def test_classes_in_registration_order(self):
        names = [name for name in vars(cal) if not name.startswith("__")]
        self.assertEqual(names, [
            "CalibrateParametersStringPy", "CalibrateParametersPy", "CalibrateJob",
            "SetCalibrationDataParametersPy", "SetCalibrationDataJob",
            "GetCalibrationDataParametersPy", "GetCalibrationDataJob",
            "GetMeshJsonFileJob",
            "SetMeshJsonFileParametersPy", "SetMeshJsonFileJob",
            "FilterUsageMatrix", "GetFilterUsageMatrixParametersPy", "GetFilterUsageMatrixJob",
        ])

    def test_jobs_are_jobs_and_parameter_classes_cannot_be_called(self):
        for job in [cal.CalibrateJob, cal.SetCalibrationDataJob, cal.GetCalibrationDataJob, cal.GetMeshJsonFileJob,
                    cal.SetMeshJsonFileJob, cal.GetFilterUsageMatrixJob]:
            with self.subTest(job=job.__name__):
                self.assertTrue(issubclass(job, vl.AbstractMeasurementJob))
        for parameters in [cal.CalibrateParametersStringPy, cal.CalibrateParametersPy,
                           cal.SetCalibrationDataParametersPy, cal.GetCalibrationDataParametersPy,
                           cal.SetMeshJsonFileParametersPy, cal.GetFilterUsageMatrixParametersPy]:
            with self.subTest(parameters=parameters.__name__):
                with self.assertRaisesRegex(TypeError, parameters.__name__ + ": No constructor defined!"):
                    parameters()

    def test_service_jobs_say_they_are_not_for_customers(self):
        for job in [cal.SetCalibrationDataJob, cal.GetMeshJsonFileJob, cal.SetMeshJsonFileJob,
                    cal.GetFilterUsageMatrixJob]:
            with self.subTest(job=job.__name__):
                self.assertIn("No customer should call this job", job.__init__.__doc__)


class Calibrate(unittest.TestCase):
    def test_defaults(self):
        job = cal.CalibrateJob()
        self.assertEqual(job.parameters.calibration_type, "dc")
        self.assertEqual(job.parameters.calibration_path, "")
        self.assertEqual(job.parameters.indexes, [])
        sent = request(job)
        self.assertEqual(sent["type"], "calibrate")
        self.assertEqual(sent["parameters"], {"calibration_type": "dc", "calibration_path": "", "indexes": [],
                                              "paths": []})
        self.assertEqual((sent["stop_conditions"], sent["job_meta"]), ([], {}))

    def test_every_kind_becomes_its_text(self):
        for kind, text in KIND_TEXTS:
            with self.subTest(kind=kind):
                self.assertEqual(cal.CalibrateJob(kind).parameters.calibration_type, text)
                self.assertEqual(cal.GetCalibrationDataJob(kind).parameters.calibration_type, text)
                self.assertEqual(cal.SetCalibrationDataJob(kind).parameters.calibration_type, text)

    def test_texts_pass_unchanged(self):
        for text in ["MAIN_SHUNTS_DC", "", "whatever kind"]:
            with self.subTest(text=text):
                self.assertEqual(cal.CalibrateJob(text).parameters.calibration_type, text)
                self.assertEqual(cal.GetCalibrationDataJob(text).parameters.calibration_type, text)
                self.assertEqual(cal.SetCalibrationDataJob(text).parameters.calibration_type, text)

    def test_paths_travel_without_a_property_and_are_copied_with_the_parameters(self):
        job = cal.CalibrateJob(calibration_type=Kind.LOAD, calibration_path="MAIN:1", indexes=(3, 1),
                               paths=["a", "b"])
        self.assertEqual(request(job)["parameters"], {"calibration_type": "load", "calibration_path": "MAIN:1",
                                                       "indexes": [3, 1], "paths": ["a", "b"]})
        with self.assertRaises(AttributeError):
            job.parameters.paths
        other = cal.CalibrateJob()
        other.parameters = job.parameters
        self.assertEqual(request(other)["parameters"]["paths"], ["a", "b"])
        job.parameters.calibration_type = "gain"
        self.assertEqual(other.parameters.calibration_type, "load")
        self.assertEqual(request(job)["parameters"]["calibration_type"], "gain")

    def test_arguments_that_fit_neither_form(self):
        for arguments in [dict(calibration_type=2), dict(calibration_type=None), dict(indexes=[-1]),
                          dict(indexes=[1.0]), dict(paths=[1]), dict(unknown=1)]:
            with self.subTest(arguments=arguments):
                with self.assertRaises(TypeError):
                    cal.CalibrateJob(**arguments)
        with self.assertRaises(TypeError):
            cal.CalibrateJob().parameters = None

    def test_a_bytes_kind_is_taken_byte_for_byte(self):
        job = cal.CalibrateJob(b"\xff")
        with self.assertRaises(UnicodeDecodeError):
            job.parameters.calibration_type


class SetCalibrationData(unittest.TestCase):
    def test_defaults_send_a_data_type_without_value(self):
        job = cal.SetCalibrationDataJob("dc")
        self.assertEqual(request(job)["type"], SERVICE + "set_calibration_data")
        self.assertEqual(request(job)["parameters"], {"calibration_type": "dc", "calibration_path": "",
                                                       "indexes": [], "data": {"type": ""}})
        parameters = job.parameters
        self.assertEqual((parameters.data_type, parameters.float_data, parameters.float_vector_data,
                          parameters.spectra_data, parameters.string_data), ("", 0.0, [], {}, ""))

    def test_only_the_named_value_is_sent(self):
        values = dict(float_data=2.5, float_vector_data=[1.0, -2.0], spectra_data={10.0: 1j, 1: 2},
                      string_data="text")
        cases = [
            ("float", 2.5),
            ("float_vector", [1.0, -2.0]),
            ("spectra", {"1.000000000000000e+00": {"real": 2.0, "imag": 0.0},
                         "1.000000000000000e+01": {"real": 0.0, "imag": 1.0}}),
            ("string", "text"),
            ("Float", None),
            ("float ", None),
        ]
        for data_type, value in cases:
            with self.subTest(data_type=data_type):
                job = cal.SetCalibrationDataJob(Kind.LOAD, "MAIN:1", [3, 1, 2], data_type, **values)
                data = request(job)["parameters"]["data"]
                expected = {"type": data_type} if value is None else {"type": data_type, "value": value}
                self.assertEqual(data, expected)
                if data_type == "spectra":
                    self.assertEqual(list(data["value"]), ["1.000000000000000e+00", "1.000000000000000e+01"])
                self.assertEqual(request(job)["parameters"]["indexes"], [3, 1, 2])

    def test_empty_values_of_the_named_kind(self):
        for data_type, value in [("float", 0.0), ("float_vector", []), ("spectra", {})]:
            with self.subTest(data_type=data_type):
                job = cal.SetCalibrationDataJob("dc", data_type=data_type)
                self.assertEqual(request(job)["parameters"]["data"], {"type": data_type, "value": value})

    def test_fields_read_back_as_copies_in_frequency_order(self):
        job = cal.SetCalibrationDataJob("LOAD", spectra_data={10.0: 1j, 1.0: 2}, data_type="string",
                                        float_data=7)
        parameters = job.parameters
        self.assertEqual(parameters.calibration_type, "LOAD")
        self.assertEqual(list(parameters.spectra_data.items()), [(1.0, 2 + 0j), (10.0, 1j)])
        self.assertEqual(parameters.float_data, 7.0)
        parameters.indexes.append(5)
        self.assertEqual(parameters.indexes, [])
        parameters.indexes = [4]
        parameters.data_type = "float"
        self.assertEqual(request(job)["parameters"]["indexes"], [4])
        self.assertEqual(request(job)["parameters"]["data"], {"type": "float", "value": 7.0})

    def test_refused_arguments(self):
        for arguments in [(), (2,), ("dc", "", [-1]), ("dc", "", [1.5]), ("dc", "", [], "", "x"),
                          ("dc", "", [], "", 0.0, [], [1, 2]), ("dc", "", [], "", 0.0, [], {1.0: "x"})]:
            with self.subTest(arguments=arguments):
                with self.assertRaises(TypeError):
                    cal.SetCalibrationDataJob(*arguments)


class GetCalibrationData(unittest.TestCase):
    def test_a_new_job(self):
        job = cal.GetCalibrationDataJob(Kind.GAIN, "MAIN:1", [0])
        self.assertIs(job.get_calibration_data_type(), DataKind.UNDEFINED)
        with self.assertRaisesRegex(RuntimeError, "^Unknown calibration data type$"):
            job.get_data()
        self.assertTrue(math.isnan(job.get_float_data()))
        self.assertEqual((job.get_float_vector_data(), job.get_spectra_data(), job.get_string_data()), ([], {}, ""))
        self.assertEqual(request(job)["type"], SERVICE + "get_calibration_data")
        self.assertEqual(request(job)["parameters"], {"calibration_type": "gain", "calibration_path": "MAIN:1",
                                                       "indexes": [0]})

    def test_the_kind_is_required(self):
        with self.assertRaises(TypeError):
            cal.GetCalibrationDataJob()
        with self.assertRaises(TypeError):
            cal.GetCalibrationDataJob(6)


class MeshAndMatrix(unittest.TestCase):
    def test_requests(self):
        get_mesh, set_mesh = cal.GetMeshJsonFileJob(), cal.SetMeshJsonFileJob(resource_id="res-1")
        matrix = cal.GetFilterUsageMatrixJob("TBX8:1:CH1")
        self.assertEqual((request(get_mesh)["type"], request(get_mesh)["parameters"]),
                         (SERVICE + "get_mesh_json_file", {}))
        self.assertEqual((request(set_mesh)["type"], request(set_mesh)["parameters"]),
                         (SERVICE + "set_mesh_json_file", {"resource_id": "res-1"}))
        self.assertEqual((request(matrix)["type"], request(matrix)["parameters"]),
                         (SERVICE + "get_filter_usage_matrix", {"tbx8_path": "TBX8:1:CH1"}))
        set_mesh.parameters.resource_id = "res-2"
        matrix.parameters.tbx8_path = ""
        self.assertEqual(request(set_mesh)["parameters"], {"resource_id": "res-2"})
        self.assertEqual(request(matrix)["parameters"], {"tbx8_path": ""})

    def test_constructor_arguments(self):
        self.assertFalse(hasattr(cal.GetMeshJsonFileJob(), "parameters"))
        self.assertFalse(hasattr(cal.SetMeshJsonFileJob(""), "get_job_result"))
        for make in [lambda: cal.GetMeshJsonFileJob("x"), lambda: cal.SetMeshJsonFileJob(),
                     lambda: cal.SetMeshJsonFileJob(1), lambda: cal.GetFilterUsageMatrixJob(),
                     lambda: cal.GetFilterUsageMatrixJob("a", "b")]:
            with self.assertRaises(TypeError):
                make()
        job = cal.GetFilterUsageMatrixJob(b"\xfe")
        with self.assertRaises(UnicodeDecodeError):
            job.parameters.tbx8_path

    def test_new_results_are_empty(self):
        mesh = cal.GetMeshJsonFileJob()
        self.assertEqual(mesh.get_job_result(), b"")
        matrix = cal.GetFilterUsageMatrixJob("p")
        first, second = matrix.get_job_result(), matrix.get_job_result()
        self.assertIsNot(first, second)
        self.assertEqual(first.matrix, [])

    def test_filter_usage_matrix_values(self):
        matrix = cal.FilterUsageMatrix()
        self.assertEqual(matrix.matrix, [])
        matrix.matrix = [[1, 2], (3, 4)]
        self.assertEqual(matrix.matrix, [(1, 2), (3, 4)])
        matrix.matrix.append((5, 6))
        self.assertEqual(matrix.matrix, [(1, 2), (3, 4)])
        matrix.matrix = [(0, 2**64 - 1)]
        for refused in [[(0, -1)], [(1, 2, 3)], [(1.0, 2)], [(0, 2**64)], "ab", 5]:
            with self.subTest(refused=refused):
                with self.assertRaises(TypeError):
                    matrix.matrix = refused
                self.assertEqual(matrix.matrix, [(0, 2**64 - 1)])


class SwitchOnInfo(unittest.TestCase):
    def test_values_read_and_write_and_no_constructor(self):
        info = companion.make_switch_on_info(0.5, 1.25, -2e-3)
        self.assertIsInstance(info, vl.SwitchOnInfo)
        self.assertEqual((info.applied_bias, info.voltage, info.current), (0.5, 1.25, -2e-3))
        info.voltage = 3
        self.assertEqual(info.voltage, 3.0)
        with self.assertRaises(TypeError):
            info.current = "x"
        with self.assertRaisesRegex(TypeError, "No constructor defined"):
            vl.SwitchOnInfo()


class Runs(unittest.TestCase):
    """Results read in Python after runs over the loopback workstation."""

    def setUp(self):
        self.workstation = companion.ScriptedWorkstation()
        self.addCleanup(self.workstation.stop)

    def run_with(self, job, result=None, **run):
        self.workstation.run_jobs("", result=result, **run)
        return companion.run_job(job, self.workstation.address, str(self.workstation.port))

    def test_calibration_data_of_each_kind(self):
        cases = [
            ({"type": "float", "value": 2.5}, DataKind.FLOAT, 2.5),
            ({"type": "float_vector", "value": [1.5]}, DataKind.FLOAT_VECTOR, [1.5]),
            ({"type": "spectra", "value": {"1.000000000000000e+01": {"real": 1.0, "imag": -1.0},
                                            "1.0": {"real": 0.5, "imag": 0.0}}},
             DataKind.SPECTRA, {1.0: 0.5 + 0j, 10.0: 1 - 1j}),
            ({"type": "string", "value": "gain table"}, DataKind.STRING, "gain table"),
        ]
        for data, kind, value in cases:
            with self.subTest(kind=kind):
                job = cal.GetCalibrationDataJob("gain")
                error = self.run_with(job, {"data": data})
                self.assertTrue(error.is_none(), str(error))
                self.assertTrue(job.was_successful())
                self.assertIs(job.get_calibration_data_type(), kind)
                self.assertEqual(job.get_data(), value)
                if kind is DataKind.SPECTRA:
                    self.assertEqual(list(job.get_data()), [1.0, 10.0])
                    self.assertTrue(math.isnan(job.get_float_data()))

    def test_a_second_run_holds_only_its_own_kind(self):
        job = cal.GetCalibrationDataJob(Kind.DC)
        self.run_with(job, {"data": {"type": "float", "value": 4.0}})
        self.run_with(job, {"data": {"type": "string", "value": "x"}})
        self.assertEqual(job.get_data(), "x")
        # The earlier run's value is not this run's.
        self.assertTrue(math.isnan(job.get_float_data()))
        sent = [r for r in self.workstation.requests() if r.get("do") == "/job/start"]
        self.assertEqual(sent[0]["job"]["type"], SERVICE + "get_calibration_data")
        self.assertEqual(sent[0]["job"]["parameters"]["calibration_type"], "dc")

    def test_mesh_contents_as_bytes(self):
        contents = b'{"mesh": [1, 2, 3]}\x00\xff'
        job = cal.GetMeshJsonFileJob()
        error = self.run_with(job, {"file": {"content": base64.b64encode(contents).decode()}})
        self.assertTrue(error.is_none(), str(error))
        self.assertEqual(job.get_job_result(), contents)
        self.assertTrue(job.has_job_result())
        # A run without contents has none, not the earlier run's.
        self.run_with(job)
        self.assertEqual(job.get_job_result(), b"")
        self.assertFalse(job.has_job_result())

    def test_mesh_content_without_padding_and_empty(self):
        for content, expected in [("YWJjZA", b"abcd"), ("YWJjZGU", b"abcde"), ("", b"")]:
            with self.subTest(content=content):
                job = cal.GetMeshJsonFileJob()
                error = self.run_with(job, {"file": {"content": content}})
                self.assertTrue(error.is_none(), str(error))
                self.assertEqual(job.get_job_result(), expected)

    def test_a_result_without_a_file_fails_the_run_and_keeps_the_contents(self):
        job = cal.GetMeshJsonFileJob()
        error = self.run_with(job, {"other": 1})
        self.assertFalse(error.is_none())
        self.assertFalse(job.was_successful())
        self.assertEqual(job.get_job_result(), b"")

    def test_filter_usage_matrix(self):
        job = cal.GetFilterUsageMatrixJob("TBX8:1:CH1")
        error = self.run_with(job, {"matrix": [[1, 2], [3, 18446744073709551615]]})
        self.assertTrue(error.is_none(), str(error))
        result = job.get_job_result()
        self.assertEqual(result.matrix, [(1, 2), (3, 2**64 - 1)])
        result.matrix = []
        self.assertEqual(job.get_job_result().matrix, [(1, 2), (3, 2**64 - 1)])

    def test_a_refused_matrix_fails_the_run_and_leaves_it_without_one(self):
        job = cal.GetFilterUsageMatrixJob("p")
        self.run_with(job, {"matrix": [[1, 2]]})
        self.assertTrue(job.has_job_result())
        error = self.run_with(job, {"matrix": [[1, -2]]})
        self.assertFalse(error.is_none())
        self.assertEqual(job.get_job_result().matrix, [])
        self.assertFalse(job.has_job_result())

    def test_python_threads_read_and_change_a_job_while_it_runs(self):
        self.workstation.run_jobs("", result={"data": {"type": "float_vector", "value": [1.0, 2.0]}})
        job = cal.GetCalibrationDataJob("gain")
        errors = []
        done = threading.Event()

        def runs():
            for _ in range(10):
                errors.append(companion.run_job(job, self.workstation.address, str(self.workstation.port)))
            done.set()

        runner = threading.Thread(target=runs)
        runner.start()
        while not done.is_set():
            job.get_calibration_data_type()
            job.get_float_vector_data()
            job.get_last_job_info()
            job.was_successful()
            job.parameters.indexes = [1, 2]
        runner.join(timeout=60)
        self.assertFalse(runner.is_alive())
        self.assertTrue(all(error.is_none() for error in errors), [str(e) for e in errors])
        self.assertEqual(job.get_data(), [1.0, 2.0])
        sent = [r for r in self.workstation.requests() if r.get("do") == "/job/start"]
        self.assertEqual(len(sent), 10)

    def test_calibrate_and_set_jobs_run_and_report_their_outcome(self):
        for job in [cal.CalibrateJob(Kind.TBX8_DC_GAIN), cal.SetCalibrationDataJob("dc", data_type="float"),
                    cal.SetMeshJsonFileJob("res-1")]:
            with self.subTest(job=type(job).__name__):
                error = self.run_with(job)
                self.assertTrue(error.is_none(), str(error))
                self.assertTrue(job.was_successful())
                self.assertIs(job.get_last_job_status(), vl.JobStatusEnum.FINISHED)
        failed = cal.CalibrateJob()
        error = self.run_with(failed, status="FAILED", status_detail="RUNTIME_ERROR",
                              error=companion.make_error(vl.ErrorCodeEnum.CALIBRATION_ERROR, "calibration error", []))
        self.assertFalse(failed.was_successful())
        self.assertIs(error.get_error_code_enum(), vl.ErrorCodeEnum.CALIBRATION_ERROR)


if __name__ == "__main__":
    unittest.main()
