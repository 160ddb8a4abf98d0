import copy
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion
from client_helpers import IDENTITY


FAILED_JOB = {
    "job_id": "job-7",
    "status": "FAILED",
    "status_detail": "RUNTIME_ERROR",
    "created": "2026-12-17T10:00:00Z",
    "started": "2026-12-17T10:00:01Z",
    "ended": "2026-12-17T10:00:02Z",
    "job_meta": {"zeta": "1", "alpha": "2", "Mid": "3"},
    "options": {"bypass_queue": True},
}


class JobOptionsValues(unittest.TestCase):
    def test_construction(self):
        cases = [
            ("no arguments", (), {}, (False, False)),
            ("one positional", (True,), {}, (True, False)),
            ("keyword discard", (), {"discard_result_data": True}, (False, True)),
            ("None converts to false", (None, 1), {}, (False, True)),
        ]
        for name, args, kwargs, expected in cases:
            with self.subTest(name):
                options = vl.JobOptions(*args, **kwargs)
                self.assertEqual((options.bypass_queue, options.discard_result_data), expected)

    def test_a_text_is_no_truth_value(self):
        with self.assertRaises(TypeError):
            vl.JobOptions("yes")


class JobInfoValues(unittest.TestCase):
    def test_cannot_be_built_from_python(self):
        with self.assertRaises(TypeError):
            vl.JobInfo()

    def test_a_failed_job_reads_back(self):
        info = companion.job_info_from_json(FAILED_JOB)
        self.assertEqual(info.get_job_id(), "job-7")
        self.assertIs(info.get_status(), vl.JobStatusEnum.FAILED)
        self.assertEqual(info.get_status_string(), "FAILED")
        self.assertIs(info.get_status_detail(), vl.JobStatusDetailEnum.RUNTIME_ERROR)
        self.assertEqual(info.get_status_detail_string(), "RUNTIME_ERROR")
        self.assertEqual(
            (info.get_creation_date(), info.get_start_date(), info.get_end_date()),
            ("2026-12-17T10:00:00Z", "2026-12-17T10:00:01Z", "2026-12-17T10:00:02Z"),
        )
        self.assertEqual(list(info.get_user_metadata().items()), [("Mid", "3"), ("alpha", "2"), ("zeta", "1")])

    def test_a_successful_job_carries_the_success_value(self):
        info = companion.job_info_from_json({"job_id": "j", "status": "FINISHED"})
        self.assertTrue(info.get_error().is_none())
        self.assertEqual(info.get_error_message(), "no error occoured")
        self.assertEqual(info.get_user_metadata(), {})

    def test_options_are_a_view_that_keeps_the_record_alive(self):
        info = companion.job_info_from_json(FAILED_JOB)
        options = info.get_job_options()
        self.assertTrue(options.bypass_queue)
        self.assertIs(info.get_job_options(), options)
        options.discard_result_data = True
        self.assertTrue(info.get_job_options().discard_result_data)
        error = info.get_error()
        del info
        self.assertTrue(options.discard_result_data)
        self.assertTrue(error.is_none())


class SettingValues(unittest.TestCase):
    def test_construction_picks_the_kind(self):
        cases = [
            ("true", True, vl.SettingType.BOOL, "true"),
            ("int", 1, vl.SettingType.INT, "1"),
            ("negative int", -42, vl.SettingType.INT, "-42"),
            ("float", 2.5, vl.SettingType.DOUBLE, "2.5"),
            ("large float", 1234567.0, vl.SettingType.DOUBLE, "1.23457e+06"),
            ("str", "a", vl.SettingType.STRING, "a"),
            ("bytes", b"a", vl.SettingType.STRING, "a"),
            ("int beyond 32 bits", 2**31, vl.SettingType.DOUBLE, "2.14748e+09"),
        ]
        for name, value, kind, text in cases:
            with self.subTest(name):
                setting = vl.Setting(value)
                self.assertIs(setting.get_type(), kind)
                self.assertEqual(setting.as_string(), text)
                self.assertEqual(str(setting), text)

    def test_default_setting(self):
        setting = vl.Setting()
        self.assertIs(setting.get_type(), vl.SettingType.UNINITIALIZED)
        self.assertFalse(setting.get_bool_value())
        self.assertEqual(str(setting), "false")
        with self.assertRaises(RuntimeError):
            setting.get_int_value()
        self.assertEqual(setting.get_update_failure_reason().get_error_code_enum(), vl.ErrorCodeEnum.NONE)

    def test_none_is_refused(self):
        with self.assertRaises(RuntimeError):
            vl.Setting(None)

    def test_assign_returns_the_same_object(self):
        setting = vl.Setting("x")
        self.assertIs(setting.assign_int(5), setting)
        self.assertEqual(setting.get_int_value(), 5)
        for bad in (1.5, 2**40):
            with self.subTest(bad), self.assertRaises(TypeError):
                setting.assign_int(bad)

    def test_copies_are_independent(self):
        setting = vl.Setting(3)
        for make in (copy.copy, copy.deepcopy):
            with self.subTest(make.__name__):
                other = make(setting)
                other.assign_int(4)
                self.assertEqual(setting.get_int_value(), 3)


class SettingsSetValues(unittest.TestCase):
    def test_assignment_by_key_detects_the_kind(self):
        cases = [
            ("bool", True, vl.SettingType.BOOL, "true"),
            ("int", 3, vl.SettingType.INT, "3"),
            ("float", 2.5, vl.SettingType.DOUBLE, "2.5"),
            ("str", "text", vl.SettingType.STRING, "text"),
            ("None", None, vl.SettingType.STRING, "None"),
        ]
        for name, value, kind, text in cases:
            with self.subTest(name):
                settings = vl.SettingsSet()
                settings["key"] = value
                self.assertIs(settings["key"].get_type(), kind)
                self.assertEqual(settings["key"].as_string(), text)

    def test_an_out_of_range_int_leaves_the_set_unchanged(self):
        settings = vl.SettingsSet()
        with self.assertRaises(RuntimeError):
            settings["big"] = 2**40
        self.assertEqual(len(settings), 0)

    def test_lookup_of_a_missing_key_inserts_a_live_entry(self):
        settings = vl.SettingsSet()
        settings["new"].assign_int(7)
        self.assertEqual(settings.size(), 1)
        self.assertEqual(settings["new"].get_int_value(), 7)
        self.assertEqual(settings.keys(), ["new"])

    def test_construction_from_pairs(self):
        first_stays = vl.SettingsSet([("a", 1), ("a", 2)])
        self.assertEqual(first_stays["a"].get_int_value(), 1)
        mixed = vl.SettingsSet([("s", vl.Setting(1)), ("p", 2)])
        self.assertIs(mixed["s"].get_type(), vl.SettingType.STRING)
        self.assertEqual(vl.SettingsSet({"x": 1}.items())["x"].get_int_value(), 1)
        with self.assertRaises(TypeError):
            vl.SettingsSet({"x": 1})
        self.assertTrue(vl.SettingsSet().all_successfully_updated())
        self.assertFalse(vl.SettingsSet([("x", 1)]).all_successfully_updated())

    def test_membership_is_by_name(self):
        settings = vl.SettingsSet([("a", 1)])
        self.assertIn("a", settings)
        self.assertNotIn("b", settings)
        self.assertNotIn(1, settings)
        self.assertEqual(len(settings), 1)

    def test_iteration_yields_live_entries_in_key_order(self):
        settings = vl.SettingsSet([("a", True), ("b", True), ("c", True)])
        names = []
        for name, setting in settings:
            names.append(name)
            setting.assign_bool(False)
        self.assertEqual(names, settings.keys())
        self.assertTrue(all(not setting.get_bool_value() for _, setting in settings))

    def test_iteration_while_the_set_grows_visits_every_original_entry(self):
        settings = vl.SettingsSet([(f"k{i}", i) for i in range(8)])
        seen = []
        for name, _ in settings:
            seen.append(name)
            for extra in range(40):
                settings[f"{name}-{extra}"] = extra
        self.assertEqual(sorted(seen), sorted(f"k{i}" for i in range(8)))
        self.assertEqual(len(settings), 8 + 8 * 40)

    def test_copies_share_no_setting(self):
        settings = vl.SettingsSet([("a", 1)])
        for make in (copy.copy, copy.deepcopy):
            with self.subTest(make.__name__):
                other = make(settings)
                other["a"].assign_int(9)
                self.assertEqual(settings["a"].get_int_value(), 1)


class WorkstationRecords(unittest.TestCase):
    def test_identity_properties(self):
        info = companion.workstation_info_from_json(IDENTITY)
        expected = dict(IDENTITY, mode=vl.WorkstationModeEnum.EMULATION)
        for name, value in expected.items():
            with self.subTest(name):
                self.assertEqual(getattr(info, name), value)
        self.assertEqual(info.mode.value, 1000)
        with self.assertRaises(TypeError):
            vl.WorkstationInfo()

    def test_status_is_read_only(self):
        status = companion.workstation_status_from_json(
            {"uptime": -5, "busy": True, "last_dc_calibration": "yesterday"}
        )
        self.assertEqual((status.uptime, status.busy, status.last_dc_calibration), (-5, True, "yesterday"))
        with self.assertRaises(AttributeError):
            status.busy = False
        self.assertTrue(status.busy)

    def test_connection_record(self):
        form = {
            "connection_id": "c1",
            "connected_since": "now",
            "remote_addr": "127.0.0.1",
            "remote_port": 50123,
            "target": "/default",
            "user_agent": "vorlan_link_lib",
            "using_tls": False,
        }
        connection = companion.connection_info_from_json(form)
        for name, value in form.items():
            with self.subTest(name):
                self.assertEqual(getattr(connection, name), value)
        with self.assertRaises(TypeError):
            vl.WebsocketConnectionInfo()


class ValuesThroughTheClient(unittest.TestCase):
    def setUp(self):
        self.workstation = companion.ScriptedWorkstation()
        self.addCleanup(self.workstation.stop)

    def test_identity_status_and_settings(self):
        self.workstation.reply_to("/id", {"workstation": IDENTITY})
        self.workstation.reply_to("/status", {"workstation_status": {"uptime": 99, "busy": False,
                                                                      "last_dc_calibration": "t0"}})
        self.workstation.reply_to("/settings/get", {"settings": {"flag": True, "count": 3, "name": "x"}})
        info, status, settings = companion.query_workstation(self.workstation.address, self.workstation.port)
        self.assertIsInstance(info, vl.WorkstationInfo)
        self.assertEqual(info.serial_number, "QN4-0042")
        self.assertEqual((status.uptime, status.busy), (99, False))
        self.assertIsInstance(settings, vl.SettingsSet)
        self.assertEqual(sorted(settings.keys()), ["count", "flag", "name"])
        self.assertEqual(settings["count"].get_int_value(), 3)
        self.assertTrue(settings["flag"].get_bool_value())

    def test_a_refusal_is_an_error_value(self):
        self.workstation.reply_to("/id", {"workstation": IDENTITY})
        self.workstation.refuse("/status", companion.make_error(vl.ErrorCodeEnum.UNAUTHORIZED, "no", []))
        self.workstation.reply_to("/settings/get", {"settings": {}})
        info, status, settings = companion.query_workstation(self.workstation.address, self.workstation.port)
        self.assertIsInstance(info, vl.WorkstationInfo)
        self.assertIsInstance(status, vl.ErrorObject)
        self.assertIs(status.get_error_code_enum(), vl.ErrorCodeEnum.UNAUTHORIZED)
        self.assertEqual(len(settings), 0)


if __name__ == "__main__":
    unittest.main()
