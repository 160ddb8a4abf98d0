import threading
import unittest

import _vorlan_link as vl
from client_helpers import LIMIT, UnraisableRecorder, WorkstationCase, bounded

H = vl.VorlanLinkEventHandler
E = vl.EventTypeEnum

FACTORIES = [
    (H.make_live_data_header_event_handler, E.LIVE_DATA_HEADER),
    (H.make_live_data_header_eis_event_handler, E.LIVE_DATA_HEADER_EIS),
    (H.make_live_data_rows_event_handler, E.LIVE_DATA_ROWS),
    (H.make_live_data_row_eis_event_handler, E.LIVE_DATA_ROW_EIS),
    (H.make_live_data_wave_event_handler, E.LIVE_DATA_WAVES),
    (H.make_live_data_finished_event_handler, E.LIVE_DATA_FINISHED),
    (H.make_job_done_event_handler, E.JOB_DONE),
    (H.make_job_status_update_event_handler, E.JOB_STATUS_UPDATE),
    (H.make_job_log_message_event_handler, E.MESSAGE_FROM_JOB),
    (H.make_log_message_event_handler, E.MESSAGE_FROM_SERVER),
]


class Factories(unittest.TestCase):
    def test_each_factory_makes_a_handler_of_its_type(self):
        for factory, kind in FACTORIES:
            with self.subTest(kind=kind):
                self.assertIs(factory(print).get_type(), kind)
                for bad in (42, None):
                    with self.assertRaises(TypeError):
                        factory(bad)

    def test_the_class_has_no_constructor_and_none_is_no_handler(self):
        with self.assertRaises(TypeError):
            H()
        client = vl.VorlanLink("h")
        for method in (client.set_event_handler, client.clear_event_handler):
            with self.assertRaises(TypeError):
                method(None)
        with self.assertRaises(TypeError):
            client.set_connection_status_callback(42)
        client.clear_event_handler(H.make_job_done_event_handler(print))


class Delivery(WorkstationCase):
    def run_job_with(self, client, events):
        self.workstation.run_jobs("", job_id="job-7", events=events)
        error = bounded(lambda: client.do_job(vl.meas.OcvJob(1.0, 10.0)), client)
        self.assertFalse(error, str(error))

    def test_each_event_reaches_its_handler_with_its_payload(self):
        info = self.job_info()
        header = {"measurement_type": "Cyclic Voltammetry", "measurement_type_short": "CV",
                  "columns": {"dimensions": ["Time", "Potential"], "units": ["s", "V"], "urns": ["u:t", "u:e"]}}
        events = [
            {"type": "JOB_STATUS_UPDATE", "new_status": "RUNNING", "job_info": info},
            {"type": "MESSAGE_FROM_JOB", "message": {"severity": "WARNING", "message": "hot", "job_id": "job-7",
                                                     "date_time": "10:00:02"}},
            {"type": "MESSAGE_FROM_SERVER", "message": {"severity": "CRITICAL_ERROR", "message": "fan",
                                                        "date_time": "10:00:03"}},
            {"type": "LIVE_DATA_HEADER", "header": header, "job_info": info},
            {"type": "LIVE_DATA_ROWS", "data": [[0.0, 1.5], [0.1, 1.25]]},
            {"type": "LIVE_DATA_FINISHED", "job_info": info},
        ]
        received = []
        client = self.client()
        handlers = [
            H.make_job_status_update_event_handler(lambda s, i: received.append(("status", s, i.get_job_id()))),
            H.make_job_log_message_event_handler(lambda *a: received.append(("job log",) + a)),
            H.make_log_message_event_handler(lambda *a: received.append(("log",) + a)),
            H.make_live_data_header_event_handler(
                lambda h, i: received.append(("header", type(h).__name__, i.get_job_id()))),
            H.make_live_data_rows_event_handler(lambda rows: received.append(("rows", rows))),
            H.make_live_data_finished_event_handler(lambda i: received.append(("finished", i.get_job_id()))),
            H.make_job_done_event_handler(lambda i: (received.append(("done", i.get_status())), done.set())),
        ]
        done = threading.Event()
        for handler in handlers:
            client.set_event_handler(handler)
        del handlers  # the client keeps them
        self.run_job_with(client, events)
        # The job's end reaches the handlers after do_job has learnt of it.
        self.assertTrue(done.wait(LIMIT))
        self.assertEqual(received, [
            ("status", vl.JobStatusEnum.RUNNING, "job-7"),
            ("job log", "job-7", vl.LogSeverityEnum.WARNING, "10:00:02", "hot"),
            ("log", vl.LogSeverityEnum.CRITICAL_ERROR, "10:00:03", "fan"),
            ("header", "LiveDataHeader", "job-7"),
            ("rows", [[0.0, 1.5], [0.1, 1.25]]),
            ("finished", "job-7"),
            ("done", vl.JobStatusEnum.FINISHED),
        ])

    def test_a_raising_or_mismatched_callback_is_reported_and_the_next_events_arrive(self):
        log = {"type": "MESSAGE_FROM_SERVER", "message": {"severity": "DEBUG", "message": "m", "date_time": "t"}}
        calls = []

        def raising(severity, when, text):
            calls.append(text)
            raise ValueError("callback " + str(len(calls)))

        client = self.client()
        client.set_event_handler(H.make_log_message_event_handler(raising))
        client.set_event_handler(H.make_job_done_event_handler(lambda first, second: None))
        with UnraisableRecorder() as recorder:
            self.run_job_with(client, [log, log])
            self.assertTrue(recorder.wait_for(3))
        self.assertEqual(calls, ["m", "m"])
        self.assertEqual(sorted(type(e).__name__ for e in recorder.reported), ["TypeError", "ValueError", "ValueError"])
        self.assertTrue(client.is_connected())

    def test_a_cleared_handler_hears_nothing_more(self):
        log = {"type": "MESSAGE_FROM_SERVER", "message": {"severity": "DEBUG", "message": "m", "date_time": "t"}}
        heard = []
        handler = H.make_log_message_event_handler(lambda *a: heard.append(a[2]))
        client = self.client()
        client.set_event_handler(handler)
        client.set_event_handler(handler)
        self.run_job_with(client, [log])
        client.clear_event_handler(handler)
        self.run_job_with(client, [log])
        self.assertEqual(heard, ["m"])

    def test_handlers_set_and_cleared_while_events_flow(self):
        log = {"type": "MESSAGE_FROM_SERVER", "message": {"severity": "DEBUG", "message": "m", "date_time": "t"}}
        heard = []
        steady = H.make_log_message_event_handler(lambda *a: heard.append("steady"))
        toggled = H.make_log_message_event_handler(lambda *a: heard.append("toggled"))
        client = self.client()
        client.set_event_handler(steady)
        stop = threading.Event()

        def toggle():
            while not stop.is_set():
                client.set_event_handler(toggled)
                client.clear_event_handler(toggled)

        toggler = threading.Thread(target=toggle)
        toggler.start()
        try:
            self.run_job_with(client, [log] * 200)
        finally:
            stop.set()
            toggler.join(LIMIT)
        self.assertFalse(toggler.is_alive())
        self.assertEqual(heard.count("steady"), 200)

    def test_a_callback_may_clear_its_own_handler(self):
        log = {"type": "MESSAGE_FROM_SERVER", "message": {"severity": "DEBUG", "message": "m", "date_time": "t"}}
        heard = []
        client = self.client()

        def once(*args):
            heard.append(args[2])
            client.clear_event_handler(handler)

        handler = H.make_log_message_event_handler(once)
        client.set_event_handler(handler)
        self.run_job_with(client, [log, log])
        self.assertEqual(heard, ["m"])

    def test_the_status_callback_is_replaced_removed_and_dropped_by_disconnect(self):
        heard = []
        told = threading.Event()

        def second(status):
            heard.append(("second", status))
            told.set()

        client = self.client(connect=False)
        client.set_connection_status_callback(lambda s: heard.append(("first", s)))
        client.set_connection_status_callback(second)
        bounded(client.connect, client)
        # A change still queued when the callback is removed is not told any more: wait for it.
        self.assertTrue(told.wait(LIMIT))
        client.disconnect()
        bounded(client.connect, client)
        client.set_connection_status_callback(None)
        client.disconnect()
        self.assertEqual(heard, [("second", vl.VorlanLinkConnectionStatusEnum.CONNECTED)])



class OwnBacklog(WorkstationCase):
    """While the event queue is full the client reads nothing, so what the workstation answers
    meanwhile waits behind the client's own backlog: no time limit counts that wait, and the
    answers are delivered in their turn."""

    STATUS = {"workstation_status": {"uptime": 1, "busy": False, "last_dc_calibration": ""}}

    def test_a_request_and_a_job_behind_a_full_event_queue_both_succeed(self):
        def log(padding):
            # Each empty list of the padding is a value of the parsed event: it holds several
            # times the memory of its text, so the queue fills at little reading.
            return {"type": "MESSAGE_FROM_SERVER", "padding": [[]] * padding,
                    "message": {"severity": "DEBUG", "message": "m", "date_time": "t"}}
        # The workstation answers at once, behind two events: the first holds the handler, the
        # second alone more than fills the event queue's four megabytes, so the client reads (and
        # writes) nothing more until the handler returns.
        self.workstation.reply_to("/status", self.STATUS, events_before=[log(0), log(400000)])
        self.workstation.run_jobs("sleep", job_id="nap")
        client = self.client()
        request_limit = 1.0
        client.set_request_timeout(request_limit)

        holding, opened = threading.Event(), threading.Event()

        def slow(severity, when, text):
            # A handler far slower than the stream: the first event holds the callback thread until
            # the test opens it.
            if not holding.is_set():
                holding.set()
                opened.wait(LIMIT)

        client.set_event_handler(H.make_log_message_event_handler(slow))
        results, ended = {}, {}

        def start(name, call):
            ended[name] = threading.Event()

            def run():
                try:
                    results[name] = call()
                finally:
                    ended[name].set()
            threading.Thread(target=run, daemon=True).start()

        start("status", client.get_workstation_status)
        self.assertTrue(holding.wait(LIMIT))
        start("job", lambda: client.do_job(vl.control.SleepJob(0.1)))
        # Far past the request limit: one that counted the client's own pause has ended by now.
        ended_while_held = ended["status"].wait(3 * request_limit)
        opened.set()
        for name in ("status", "job"):
            self.assertTrue(ended[name].wait(LIMIT), name)
        self.assertFalse(ended_while_held, "ended behind the client's own backlog: %s" % results["status"])
        self.assertEqual(results["status"].uptime, 1)
        self.assertFalse(results["job"], str(results["job"]))

if __name__ == "__main__":
    unittest.main()
