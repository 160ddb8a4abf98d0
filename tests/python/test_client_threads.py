"""The client among several Python threads: every call that waits for the workstation lets the others
run, and every callback the library makes, a job's own live-data handler included, is refused a
client that another thread is configuring instead of waiting for it."""

import os
import signal
import threading
import time
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion
from client_helpers import LIMIT, WorkstationCase, bounded

H = vl.VorlanLinkEventHandler


class WaitsForReplies(WorkstationCase):
    def test_each_call_waiting_for_a_reply_lets_other_threads_run(self):
        def update_settings(client):
            settings = vl.SettingsSet([("level", 4)])
            client.update_settings(settings)
            return settings["level"].successfully_updated()

        cases = [
            ("update_settings", "/settings/set", {"settings": {"level": {"status": "SUCCESS"}}}, update_settings),
            ("get_settings", "/settings/get", {"settings": {"level": 3}},
             lambda client: client.get_settings()["level"].get_int_value() == 3),
            ("get_workstation_status", "/status",
             {"workstation_status": {"uptime": 1, "busy": True, "last_dc_calibration": ""}},
             lambda client: client.get_workstation_status().busy),
            ("check_job_parameters", "/job/check_parameters", {},
             lambda client: not client.check_job_parameters(vl.meas.OcvJob(1.0, 10.0))),
        ]
        for name, action, members, call in cases:
            with self.subTest(name):
                client = self.client()
                client.set_request_timeout(LIMIT)
                held = self.workstation.hold_replies(action, members, LIMIT)
                sent = len(self.workstation.requests())
                outcome = []
                caller = threading.Thread(target=lambda: outcome.append(call(client)))
                caller.start()
                self.assertTrue(self.workstation.wait_for_requests(sent + 1, LIMIT))
                # This thread runs Python code while the call waits, and only that lets the reply go.
                held.release()
                caller.join(LIMIT)
                self.assertEqual(outcome, [True])

    def test_the_outcome_lands_in_the_set_passed_also_when_it_changed_meanwhile(self):
        client = self.client()
        client.set_request_timeout(LIMIT)
        held = self.workstation.hold_replies("/settings/set", {"settings": {"level": {"status": "SUCCESS"}}}, LIMIT)
        settings = vl.SettingsSet([("level", 4)])
        level = settings["level"]
        sent = len(self.workstation.requests())
        caller = threading.Thread(target=lambda: client.update_settings(settings))
        caller.start()
        self.assertTrue(self.workstation.wait_for_requests(sent + 1, LIMIT))
        settings["added"] = 1
        held.release()
        caller.join(LIMIT)
        self.assertFalse(caller.is_alive())
        self.assertTrue(level.successfully_updated())
        self.assertFalse(settings["added"].successfully_updated())
        self.assertEqual(self.workstation.requests()[-1]["settings"], {"level": 4})


def cancelled_from_a_signal_handler(client, call):
    """Runs `call` on this, the main, thread while SIGUSR1 comes again and again, and returns what it
    returned. The handler cancels the client's pending calls; it runs only where the call looks for
    signals, in its wait, so the call's request has been handed over by then."""
    done = threading.Event()
    signal.signal(signal.SIGUSR1, lambda signum, frame: client.cancel_pending_operations())

    def send():
        while not done.wait(0.05):
            os.kill(os.getpid(), signal.SIGUSR1)

    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    try:
        return call()
    finally:
        done.set()
        sender.join(LIMIT)
        # A signal still on its way is dropped, never taken for the default action's exit.
        signal.signal(signal.SIGUSR1, signal.SIG_IGN)


class CancelTakesBackQueuedRequests(WorkstationCase):
    STATUS = {"workstation_status": {"uptime": 1, "busy": False, "last_dc_calibration": ""}}

    def test_calls_queued_behind_a_write_the_workstation_does_not_take_send_nothing(self):
        self.workstation.run_jobs("", job_id="job-7")
        self.workstation.reply_to("/settings/set", {"settings": {"padding": {"status": "SUCCESS"}}})
        self.workstation.reply_to("/settings/get", {"settings": {"level": 3}})
        cases = [
            ("do_job", "/job/start", lambda client: client.do_job(vl.meas.OcvJob(1.0, 10.0))),
            ("get_workstation_status", "/status", lambda client: client.get_workstation_status()),
        ]
        for name, action, call in cases:
            with self.subTest(name):
                client = self.client()
                client.set_request_timeout(LIMIT)
                # The workstation answers this one and then reads nothing, the connection open.
                stopped = self.workstation.stop_reading_after("/status", self.STATUS)
                self.assertFalse(client.get_workstation_status().busy)
                read_before = len(self.workstation.requests())
                # Far larger than what the sockets buffer: its write cannot end meanwhile.
                settings = vl.SettingsSet([("padding", "x" * (40 << 20))])
                large = threading.Thread(target=lambda: client.update_settings(settings))
                large.start()
                self.assertTrue(stopped.wait_for_unread_bytes(LIMIT))

                outcome = cancelled_from_a_signal_handler(client, lambda: call(client))
                large.join(LIMIT)
                self.assertFalse(large.is_alive())
                self.assertIsInstance(outcome, vl.ErrorObject)
                self.assertIs(outcome.get_error_code_enum(), vl.ErrorCodeEnum.STOPPED_MANUALLY)
                # Its write had begun: it counts as sent, and its call ends as a sent one does.
                reason = settings["padding"].get_update_failure_reason()
                self.assertIs(reason.get_error_code_enum(), vl.ErrorCodeEnum.STOPPED_MANUALLY)

                stopped.resume()
                self.assertEqual(client.get_settings()["level"].get_int_value(), 3)
                self.assertEqual(self.workstation.actions()[read_before:], ["/settings/set", "/settings/get"])
                self.assertNotIn(action, self.workstation.actions()[read_before:])
                client.disconnect()


class JobReadWhileItRuns(WorkstationCase):
    def test_a_thread_asks_for_the_information_of_a_job_that_another_thread_runs(self):
        # Longer than a string keeps in place, so a copy torn by the run's writes would show.
        job_id = "job-5f0c8a52-5d2e-4c59-9a55-0d6f2b8f1a11"
        self.workstation.run_jobs("", job_id=job_id, hold_end=True)
        self.workstation.reply_to("/job/info", {"job_info": self.job_info(job_id)})
        client = self.client()
        job = vl.meas.OcvJob(1.0, 10.0)
        started = len(self.workstation.requests())
        runner = threading.Thread(target=lambda: client.do_job(job))
        runner.start()
        self.assertTrue(self.workstation.wait_for_requests(started + 1, LIMIT))
        # Until the start reply has named the job there is nothing to ask for.
        deadline = time.monotonic() + LIMIT
        first = client.get_job_info(job)
        while not isinstance(first, vl.JobInfo) and time.monotonic() < deadline:
            first = client.get_job_info(job)
        self.assertIsInstance(first, vl.JobInfo)
        answers = [client.get_job_info(job) for _ in range(50)]
        client.cancel_pending_operations()
        runner.join(LIMIT)
        self.assertFalse(runner.is_alive())
        asked = [r.get("job_id") for r in self.workstation.requests() if r.get("do") == "/job/info"]
        self.assertEqual(set(asked), {job_id})
        for answer in answers:
            self.assertIsInstance(answer, vl.JobInfo)
            self.assertEqual(answer.get_job_id(), job_id)


class JobsNestedAcrossClients(WorkstationCase):
    LOG = {"type": "MESSAGE_FROM_SERVER", "message": {"severity": "DEBUG", "message": "m", "date_time": "t"}}

    def test_cancelling_both_clients_ends_the_jobs_their_callbacks_run_on_each_other(self):
        # a's callback runs a job on b, whose callback runs a job on a: each callback thread waits
        # in the other client's job, so neither can deliver the end of a job of its own.
        self.workstation.run_jobs("", events=[self.LOG], hold_end=True)
        a, b = self.client(), self.client()
        ends = {}
        ended = {name: threading.Event() for name in ("inner", "on b", "outer")}
        inner_started = threading.Event()

        def record(name, error):
            ends[name] = error
            ended[name].set()

        def on_log_of(client, other, name):
            entered = threading.Event()

            def on_log(*args):
                if entered.is_set():
                    return
                entered.set()
                if name == "inner":
                    inner_started.set()
                record(name, other.do_job(vl.meas.OcvJob(1.0, 10.0)))
            client.set_event_handler(H.make_log_message_event_handler(on_log))

        on_log_of(a, b, "on b")
        on_log_of(b, a, "inner")
        sent = len(self.workstation.requests())
        threading.Thread(target=lambda: record("outer", a.do_job(vl.meas.OcvJob(1.0, 10.0))), daemon=True).start()
        self.assertTrue(inner_started.wait(LIMIT))
        self.assertTrue(self.workstation.wait_for_requests(sent + 3, LIMIT))
        a.cancel_pending_operations()
        b.cancel_pending_operations()
        for name, done in ended.items():
            with self.subTest(name):
                self.assertTrue(done.wait(LIMIT))
                self.assertIs(ends[name].get_error_code_enum(), vl.ErrorCodeEnum.STOPPED_MANUALLY)


class CallbacksConfiguringTheirClient(WorkstationCase):
    ROWS = [[0.0, 0.0, 1.5e-6], [0.1, 0.005, 2.5e-6], [0.2, 0.01, 3.75e-6]]

    def test_a_callback_is_refused_a_client_being_disconnected_instead_of_waiting_for_it(self):
        companion.script_cv_run(self.workstation, "job-cv", self.ROWS)
        for kind in ("job handler", "event handler"):
            with self.subTest(kind):
                client = self.client()
                disconnecting = threading.Thread(target=client.disconnect)
                refused = []

                def on_rows(*args):
                    if disconnecting.ident is not None:
                        return
                    disconnecting.start()
                    # The disconnect waits for this callback once it holds the client; until then the
                    # setter goes through.
                    deadline = time.monotonic() + LIMIT
                    while not refused and time.monotonic() < deadline:
                        try:
                            client.set_request_timeout(1.0)
                        except RuntimeError as error:
                            refused.append(error)

                job = vl.meas.CvJob(0.0, 0.8, -0.4, 0.0, 0.05, 10.0, 1.5, False, 1e-3, True, 5e-4, -5e-4, 1e-3, 0.0)
                if kind == "job handler":
                    job.add_livedata_event_handler(lambda live, header, rows: live == "rows" and on_rows())
                else:
                    client.set_event_handler(H.make_live_data_rows_event_handler(on_rows))
                bounded(lambda: client.do_job(job), client)
                disconnecting.join(LIMIT)
                self.assertFalse(disconnecting.is_alive())
                self.assertEqual(len(refused), 1)
                self.assertFalse(client.is_connected())


if __name__ == "__main__":
    unittest.main()
