import datetime
import gc
import os
import subprocess
import sys
import textwrap
import threading
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion
from client_helpers import CONNECTION, IDENTITY, LIMIT, WorkstationCase, bounded

meas = vl.meas
Code = vl.ErrorCodeEnum


class Construction(unittest.TestCase):
    def test_arguments_are_refused_by_type(self):
        vl.VorlanLink("h")
        vl.VorlanLink(b"h", bytearray(b"1994"), True, "u", "p")
        for args in [("h", 1994), ("h", "1", -1), ("h", "1", 2**32), ("h", "1", 1.0), (None,)]:
            with self.subTest(args=args), self.assertRaises(TypeError):
                vl.VorlanLink(*args)

    def test_flags_combine_bitwise(self):
        client = vl.VorlanLink("h")
        self.assertTrue(client.test_flag(0))
        client.set_flag(3)
        self.assertEqual([client.test_flag(f) for f in (1, 3, 7)], [True, True, False])
        client.clear_flag(2)
        self.assertEqual([client.test_flag(f) for f in (1, 2)], [True, False])

    def test_request_timeout_takes_a_timedelta_or_seconds_by_position_only(self):
        client = vl.VorlanLink("h")
        client.set_request_timeout(5.0)
        client.set_request_timeout(datetime.timedelta(milliseconds=1500))
        with self.assertRaises(TypeError):
            client.set_request_timeout(5)
        with self.assertRaises(TypeError):
            client.set_request_timeout(timeout=5.0)
        for huge in (datetime.timedelta.max, float("inf"), float("nan"), 1e300):
            with self.subTest(huge=huge), self.assertRaises(ValueError):
                client.set_request_timeout(huge)

    def test_versions_are_static(self):
        self.assertEqual(vl.VorlanLink.get_supported_protocol_version(), 12)
        self.assertIsInstance(vl.VorlanLinkExc.get_library_revision(), str)

    def test_the_raising_client_is_a_client(self):
        self.assertTrue(issubclass(vl.VorlanLinkExc, vl.VorlanLink))
        with self.assertRaises(AttributeError):
            vl.VorlanLink("h").anything = 1

    def test_the_tls_configuration_is_required(self):
        with self.assertRaises(TypeError):
            vl.VorlanLink("h").ssl_set_tls_configuration(None)
        result = vl.VorlanLink("h").ssl_get_last_verification_result()
        self.assertEqual(result.chain, [])


class WithoutConnection(unittest.TestCase):
    def test_every_call_reports_the_missing_connection(self):
        client = vl.VorlanLink("127.0.0.1", "9")
        job = meas.OcvJob(1.0, 10.0)
        self.assertIsNone(client.disconnect())
        self.assertIs(client.get_connection_status(), vl.VorlanLinkConnectionStatusEnum.DISCONNECTED)
        error = client.do_job(job)
        self.assertIs(error.get_error_code_enum(), Code.CONNECTION_NOT_ESTABLISHED)
        self.assertIs(job.get_last_job_info().get_status_detail(), vl.JobStatusDetailEnum.NOT_CONNECTED)
        for call in (client.get_settings, client.get_job_info_list, client.get_workstation_status,
                     client.get_qns_connection_list, lambda: client.get_job_result_data(job)):
            with self.subTest(call=call):
                result = call()
                self.assertIsInstance(result, vl.ErrorObject)
                self.assertIs(result.get_error_code_enum(), Code.CONNECTION_NOT_ESTABLISHED)
        settings = vl.SettingsSet()
        settings["a"] = 1
        self.assertIsNone(client.update_settings(settings))
        self.assertFalse(settings["a"].successfully_updated())
        self.assertIsNone(client.send_stop(vl.QueueStopModeEnum.QUEUE_STOP_MODE_FLUSH))
        for bad in (lambda: client.do_job(None), lambda: client.send_stop(0)):
            with self.assertRaises(TypeError):
                bad()

    def test_the_raising_client_raises_unless_the_code_is_suppressed(self):
        client = vl.VorlanLinkExc("127.0.0.1", "9")
        self.assertEqual([client.is_do_job_exception_suppressed(c) for c in
                          (Code.STOPPED_MANUALLY, Code.STOP_CONDITION_TRIGGERED, Code.NONE,
                           Code.STOPPED_MANUALLY_BEFORE_RUN)], [True, True, False, False])
        with self.assertRaises(TypeError):
            client.is_do_job_exception_suppressed(65539)
        with self.assertRaises(vl.VorlanLinkException) as raised:
            client.do_job(meas.OcvJob(1.0, 10.0))
        exception = raised.exception
        self.assertIs(exception.error.get_error_code_enum(), Code.CONNECTION_NOT_ESTABLISHED)
        self.assertEqual(exception.args, ("no network connection has been established yet",))
        self.assertEqual(str(exception), exception.error.get_message_formatted())
        client.suppress_do_job_exception(Code.CONNECTION_NOT_ESTABLISHED)
        client.suppress_do_job_exception(Code.CONNECTION_NOT_ESTABLISHED)
        self.assertTrue(client.do_job(meas.OcvJob(1.0, 10.0)))
        client.enable_do_job_exception(Code.CONNECTION_NOT_ESTABLISHED)
        client.enable_do_job_exception(Code.CONNECTION_NOT_ESTABLISHED)
        self.assertFalse(client.is_do_job_exception_suppressed(Code.CONNECTION_NOT_ESTABLISHED))
        with self.assertRaises(vl.VorlanLinkException):
            client.get_settings()

    def test_an_exception_raised_by_python_has_no_error(self):
        with self.assertRaises(vl.VorlanLinkException) as raised:
            raise vl.VorlanLinkException("own")
        self.assertFalse(hasattr(raised.exception, "error"))
        self.assertEqual(vl.VorlanLinkException.__doc__, "Base class for all VorlanLink exceptions.")
        self.assertEqual(vl.VorlanLinkException.__module__, "_vorlan_link")


class Identity(unittest.TestCase):
    def serve(self, body):
        response = ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                    "Connection: close\r\n\r\n%s" % (len(body), body))
        stand_in = companion.HttpStandIn(response)
        return stand_in

    def test_id_reads_the_identity_over_http_on_both_clients(self):
        import json
        stand_in = self.serve(json.dumps({"status": "SUCCESS", "workstation": IDENTITY}))
        for cls in (vl.VorlanLink, vl.VorlanLinkExc):
            for timeout in ((), (datetime.timedelta(seconds=20),), (20.0,)):
                with self.subTest(cls=cls, timeout=timeout):
                    info = bounded(lambda: cls("127.0.0.1", stand_in.port).id(*timeout))
                    self.assertIsInstance(info, vl.WorkstationInfo)
                    self.assertEqual(info.serial_number, "QN4-0042")
                    self.assertIs(info.mode, vl.WorkstationModeEnum.EMULATION)
        self.assertTrue(stand_in.requests()[0].startswith("GET /id "))
        with self.assertRaises(TypeError):
            vl.VorlanLink("127.0.0.1", stand_in.port).id(2)

    def test_id_without_a_limit_of_its_own_takes_the_request_timeout(self):
        # The peer would take a hundred seconds; the client gives a request half a second, by which
        # time the fetch is reading. A limit below a millisecond is one millisecond, not zero: it runs out at
        # whichever step the fetch has reached.
        response = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + "x" * 1000
        cases = [((), Code.FAILED_TO_READ_FROM_SOCKET), ((None,), Code.FAILED_TO_READ_FROM_SOCKET),
                 ((0.0004,), None), ((datetime.timedelta(microseconds=1),), None)]
        for timeout, code in cases:
            with self.subTest(timeout=timeout):
                slow = companion.HttpStandIn.trickling("", response, 0.1)
                client = vl.VorlanLink("127.0.0.1", slow.port)
                client.set_request_timeout(0.5)
                result = bounded(lambda: client.id(*timeout))
                self.assertIsInstance(result, vl.ErrorObject)
                if code is not None:
                    self.assertIs(result.get_error_code_enum(), code)
        self.assertIn("request timeout", vl.VorlanLink.id.__doc__)
        self.assertIn("timeout: datetime.timedelta | None = None", vl.VorlanLink.id.__doc__)

    def test_id_waits_without_limit_only_when_told_zero(self):
        import json
        body = json.dumps({"status": "SUCCESS", "workstation": IDENTITY})
        head = "HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body)
        # Twenty hundredths of a second for the body, against a request timeout of 0.05 s.
        for zero in (datetime.timedelta(0), 0.0):
            with self.subTest(zero=zero):
                slow = companion.HttpStandIn.trickling(head + body[:-20], body[-20:], 0.01)
                client = vl.VorlanLink("127.0.0.1", slow.port)
                client.set_request_timeout(0.05)
                info = bounded(lambda: client.id(zero))
                self.assertIsInstance(info, vl.WorkstationInfo)
                self.assertEqual(info.serial_number, "QN4-0042")
        with self.assertRaises(TypeError):
            vl.VorlanLink("127.0.0.1", "9").id("1")

    def test_a_failed_id_is_a_value_also_on_the_raising_client(self):
        stand_in = self.serve("not json")
        result = bounded(lambda: vl.VorlanLinkExc("127.0.0.1", stand_in.port).id(20.0))
        self.assertIsInstance(result, vl.ErrorObject)
        self.assertTrue(result)


class Queries(WorkstationCase):
    def test_connect_twice(self):
        client = self.client()
        self.assertTrue(client.is_connected())
        self.assertIs(client.connect().get_error_code_enum(), Code.ALREADY_CONNECTED)
        raising = self.client(vl.VorlanLinkExc)
        with self.assertRaises(vl.VorlanLinkException) as raised:
            raising.connect()
        self.assertEqual(str(raised.exception), "already connected")
        client.disconnect()
        self.assertFalse(client.is_connected())

    def test_workstation_and_connection_records(self):
        self.workstation.reply_to("/id", {"workstation": IDENTITY})
        self.workstation.reply_to("/status", {"workstation_status": {"uptime": -5, "busy": True,
                                                                     "last_dc_calibration": "yesterday"}})
        self.workstation.reply_to("/connection/id", {"connection": CONNECTION})
        self.workstation.reply_to("/connection/list", {"connections": [CONNECTION, dict(CONNECTION, connection_id="c2")]})
        self.workstation.reply_to("/connection/drop")
        for cls in (vl.VorlanLink, vl.VorlanLinkExc):
            with self.subTest(cls=cls):
                client = self.client(cls)
                info = client.get_workstation_info()
                self.assertEqual((info.system_name, info.protocol_version), ("bench-4", 12))
                self.assertIsNot(info, client.get_workstation_info())
                status = client.get_workstation_status()
                self.assertEqual((status.uptime, status.busy, status.last_dc_calibration), (-5, True, "yesterday"))
                with self.assertRaises(AttributeError):
                    status.busy = False
                own = client.get_own_connection_info()
                self.assertEqual((own.remote_port, own.user_agent, own.using_tls), (50123, "vorlan_link_lib", False))
                connections = client.get_qns_connection_list()
                self.assertEqual([c.connection_id for c in connections], ["conn-7", "c2"])
                self.assertFalse(client.drop_qns_connection(connections[1]))
                self.assertEqual(self.workstation.requests()[-1]["connection_id"], "c2")
                with self.assertRaises(TypeError):
                    vl.WebsocketConnectionInfo()

    def test_settings_come_as_a_new_set_and_updates_land_in_the_set_passed(self):
        self.workstation.reply_to("/settings/get", {"settings": {"name": "bench", "level": 3}})
        self.workstation.reply_to("/settings/set", {"settings": {"level": {"status": "SUCCESS"}}})
        client = self.client()
        first, second = client.get_settings(), client.get_settings()
        self.assertIsNot(first, second)
        self.assertEqual(first["level"].get_int_value(), 3)
        first["level"] = 4
        self.assertEqual(second["level"].get_int_value(), 3)
        self.assertIsNone(client.update_settings(first))
        self.assertTrue(first["level"].successfully_updated())
        self.assertEqual(self.workstation.requests()[-1]["settings"], {"name": "bench", "level": 4})

    def test_job_information(self):
        self.workstation.reply_to("/job/list", {"jobs": []})
        self.workstation.run_jobs("", job_id="job-0042")
        self.workstation.reply_to("/job/info", {"job_info": self.job_info("job-0042", "FINISHED")})
        client = self.client()
        self.assertEqual(client.get_job_info_list(), [])
        client.get_job_info_list(exclude_finished_jobs=True)
        self.assertEqual(self.workstation.requests()[-1]["exclude_finished"], True)
        job = meas.OcvJob(1.0, 10.0)
        unstarted = client.get_job_info(job)
        self.assertIs(unstarted.get_error_code_enum(), Code.ID_NOT_FOUND)
        self.assertFalse(bounded(lambda: client.do_job(job), client))
        info = client.get_job_info(job)
        self.assertIsInstance(info, vl.JobInfo)
        self.assertEqual(info.get_job_id(), "job-0042")

    def test_errors_are_values_on_the_client_and_raised_by_the_raising_client(self):
        refusal = companion.make_error(Code.UNAUTHORIZED, "unauthorized: {0}", ["no seat"])
        for action in ("/status", "/settings/get", "/job/list", "/connection/list", "/connection/drop"):
            self.workstation.refuse(action, refusal)
        client, raising = self.client(), self.client(vl.VorlanLinkExc)
        calls = [("get_workstation_status", ()), ("get_settings", ()), ("get_job_info_list", ()),
                 ("get_qns_connection_list", ())]
        for name, args in calls:
            with self.subTest(name):
                result = getattr(client, name)(*args)
                self.assertEqual(result, refusal)
                with self.assertRaises(vl.VorlanLinkException) as raised:
                    getattr(raising, name)(*args)
                self.assertEqual(raised.exception.error, refusal)
                self.assertEqual(str(raised.exception), "unauthorized: no seat")

    def test_a_malformed_template_is_raised_with_the_bare_template(self):
        self.workstation.refuse("/status", companion.make_error(Code.UNAUTHORIZED, "broken {0", ["x"]))
        with self.assertRaises(vl.VorlanLinkException) as raised:
            self.client(vl.VorlanLinkExc).get_workstation_status()
        self.assertEqual(str(raised.exception), "broken {0")
        self.assertIs(raised.exception.error.get_error_code_enum(), Code.UNAUTHORIZED)

    def test_an_error_whose_template_does_not_fit_shows_as_its_template(self):
        cases = [
            ("a placeholder beyond the parameters", "value {0} out of range {1}", [5]),
            ("a width beyond the bound", "value {0:>5000}", [5]),
            ("a lone brace", "limit { exceeded", [5]),
        ]
        for name, template, parameters in cases:
            with self.subTest(name):
                self.workstation.refuse("/status", companion.make_error(Code.UNAUTHORIZED, template, parameters))
                error = self.client().get_workstation_status()
                self.assertIsInstance(error, vl.ErrorObject)
                self.assertEqual(str(error), template)
                self.assertEqual(error.get_message_formatted(), template)
                self.assertEqual("%s" % error, template)
                self.assertIs(error.get_error_code_enum(), Code.UNAUTHORIZED)
                self.assertEqual(error.get_message_format_string(), template)
                self.assertEqual(error.get_message_parameters(), parameters)
                # What the formatter refused is there for a caller who asks.
                self.assertIn("format error", error.get_format_error())
                with self.assertRaisesRegex(RuntimeError, "format error"):
                    error.get_message_formatted(strict=True)


class JobResults(WorkstationCase):
    ROWS = [[0.0, 0.0, 1.5e-6], [0.1, 0.005, 2.5e-6], [0.2, 0.01, 3.75e-6], [0.3, 0.015, 5e-6], [0.4, 0.02, -1e-7]]

    def test_a_cv_run_with_python_live_data_and_its_result_dataset(self):
        companion.script_cv_run(self.workstation, "job-cv-1", self.ROWS)
        for cls in (vl.VorlanLink, vl.VorlanLinkExc):
            with self.subTest(cls=cls):
                client = self.client(cls)
                job = meas.CvJob(0.0, 0.8, -0.4, 0.0, 0.05, 10.0, 1.5, False, 1e-3, True, 5e-4, -5e-4, 1e-3, 0.0)
                received = []
                job.add_livedata_event_handler(lambda kind, header, rows: received.append((kind, rows)))
                error = bounded(lambda: client.do_job(job), client)
                self.assertFalse(error, str(error))
                self.assertEqual([kind for kind, _ in received], ["header", "rows", "rows", "finished"])
                self.assertEqual(received[1][1] + received[2][1], self.ROWS)
                dataset = bounded(lambda: client.get_job_result_data(job), client)
                self.assertIsInstance(dataset, vl.DcDataset)
                self.assertEqual(dataset.get_row_count(), len(self.ROWS))
                self.assertEqual(dataset.get_dc_dimensions(), ["Time", "Potential", "Current"])
                self.assertEqual(dataset.get_dc_track("Current"), [row[2] for row in self.ROWS])
                self.assertEqual(dataset.get_job_info().get_job_id(), "job-cv-1")

    def test_a_job_that_was_never_run_has_no_result(self):
        client = self.client()
        result = bounded(lambda: client.get_job_result_data(meas.OcvJob(1.0, 10.0)), client)
        self.assertIsInstance(result, vl.ErrorObject)
        self.assertTrue(result)
        with self.assertRaises(vl.VorlanLinkException):
            bounded(lambda: self.client(vl.VorlanLinkExc).get_job_result_data(meas.OcvJob(1.0, 10.0)))


class Threads(WorkstationCase):
    def test_do_job_lets_other_threads_and_calls_run_and_ends_when_cancelled(self):
        self.workstation.run_jobs("", hold_end=True)
        self.workstation.reply_to("/status", {"workstation_status": {"uptime": 1, "busy": True,
                                                                     "last_dc_calibration": ""}})
        for cls in (vl.VorlanLink, vl.VorlanLinkExc):
            with self.subTest(cls=cls):
                statuses = []
                client = cls(self.workstation.address, str(self.workstation.port))
                self.addCleanup(client.disconnect)
                client.set_connection_status_callback(statuses.append)
                self.assertFalse(bounded(client.connect, client))
                started = len(self.workstation.requests())
                job = meas.OcvJob(1.0, 10.0)
                outcome = []
                runner = threading.Thread(target=lambda: outcome.append(client.do_job(job)))
                runner.start()
                self.assertTrue(self.workstation.wait_for_requests(started + 1, LIMIT))
                # Another Python thread runs, and the same client answers, while do_job waits.
                self.assertTrue(bounded(client.get_workstation_status, client).busy)
                client.cancel_pending_operations()
                runner.join(LIMIT)
                self.assertFalse(runner.is_alive())
                self.assertIs(outcome[0].get_error_code_enum(), Code.STOPPED_MANUALLY)
                self.assertEqual(statuses, [vl.VorlanLinkConnectionStatusEnum.CONNECTED])
                client.disconnect()

    def test_a_callback_that_calls_back_into_its_client_gets_runtime_error(self):
        self.workstation.reply_to("/status", {"workstation_status": {"uptime": 1, "busy": False,
                                                                     "last_dc_calibration": ""}})
        for cls in (vl.VorlanLink, vl.VorlanLinkExc):
            with self.subTest(cls=cls):
                client = cls(self.workstation.address, str(self.workstation.port))
                self.addCleanup(client.disconnect)
                seen = []
                answered = threading.Event()

                def on_status(status):
                    try:
                        seen.append(client.get_workstation_status())
                    except RuntimeError as refused:
                        seen.append(refused)
                    answered.set()

                client.set_connection_status_callback(on_status)
                bounded(client.connect, client)
                self.assertTrue(answered.wait(LIMIT))
                self.assertIsInstance(seen[0], RuntimeError)
                # The client itself is fine afterwards.
                self.assertIsInstance(client.get_workstation_status(), vl.WorkstationStatus)
                client.disconnect()

    def test_a_client_dropped_while_connected_ends_cleanly(self):
        calls = []

        def drop():
            client = vl.VorlanLink(self.workstation.address, str(self.workstation.port))
            client.set_connection_status_callback(calls.append)
            handler = vl.VorlanLinkEventHandler.make_job_done_event_handler(calls.append)
            client.set_event_handler(handler)
            self.assertFalse(client.connect())
            del client, handler
            gc.collect()
            return True

        self.assertTrue(bounded(drop))

    def test_interpreter_exit_with_connected_clients(self):
        # One client lives in a module global, one in a cycle that only the final collection breaks;
        # both are connected with Python callbacks registered when the interpreter exits.
        script = textwrap.dedent("""
            import _vorlan_link as vl
            import vorlan_test_companion as companion
            workstation = companion.ScriptedWorkstation()
            log = {"type": "MESSAGE_FROM_SERVER",
                   "message": {"severity": "DEBUG", "message": "m", "date_time": "t"}}
            workstation.run_jobs("", events=[log] * 20)
            client = vl.VorlanLinkExc(workstation.address, str(workstation.port))
            client.set_connection_status_callback(lambda status: print("status", status.name, flush=True))
            client.set_event_handler(vl.VorlanLinkEventHandler.make_log_message_event_handler(print))
            assert not client.connect()
            assert not client.do_job(vl.meas.OcvJob(1.0, 10.0))
            class Holder:
                pass
            holder = Holder()
            holder.me = holder
            holder.client = vl.VorlanLink(workstation.address, str(workstation.port))
            holder.client.set_connection_status_callback(lambda status: holder)
            assert not holder.client.connect()
            del holder
            print("exiting", flush=True)
        """)
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=LIMIT * 2,
                              env=os.environ.copy())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("exiting", done.stdout)
        self.assertIn("status CONNECTED", done.stdout)


if __name__ == "__main__":
    unittest.main()
