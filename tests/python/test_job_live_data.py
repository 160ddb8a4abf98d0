"""A job's live data belong to it, through the module against the scripted loopback workstation:
another job's stream on the same connection or from another client, live data that come before the
start reply, and a close by the workstation in the middle of a stream."""

import threading
import time
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion
from client_helpers import LIMIT, WorkstationCase, bounded

meas = vl.meas
cal = vl.calibration

OURS = "job-ours"
OTHER = "job-other"
HEADER = {"measurement_type": "Open circuit", "measurement_type_short": "OCV",
          "columns": {"dimensions": ["Time", "Potential"], "units": ["s", "V"], "urns": ["urn:t", "urn:e"]}}


def dc_header(job_id):
    return {"type": "LIVE_DATA_HEADER", "header": HEADER, "job_info": {"job_id": job_id}}


def dc_row(time_value):
    return {"type": "LIVE_DATA_ROWS", "data": [[time_value, 0.5]]}


def dc_rows(count, first=0):
    return [dc_row(float(first + i)) for i in range(count)]


def eis_header(job_id):
    return {"type": "LIVE_DATA_HEADER_EIS", "header": {}, "job_info": {"job_id": job_id}}


EIS_ROW = {"type": "LIVE_DATA_ROW_EIS", "impedances": [[10.0, 0.5]], "paths": [], "paths_waves": [],
           "async_paths": [], "potentiostats": [], "meta": [1000.0]}
EIS_WAVES = {"type": "LIVE_DATA_WAVES", "paths_waves": [[1.0]], "offset": 0, "full_wave_size": 1}
SERVER_LOG = {"type": "MESSAGE_FROM_SERVER",
              "message": {"severity": "MESSAGE", "message": "calibrating", "date_time": "now"}}


def finished(job_id):
    return {"type": "LIVE_DATA_FINISHED", "job_info": {"job_id": job_id}}


def unnamed(event):
    """The event as a workstation that names no job in it sends it."""
    return {key: value for key, value in event.items() if key != "job_info"}


def eventually(done, limit=LIMIT):
    """True once `done()` holds, False when `limit` seconds passed first; yields between looks."""
    deadline = time.monotonic() + limit
    while not done():
        if time.monotonic() > deadline:
            return False
        time.sleep(0)
    return True


class Heard:
    """What a DC job's live-data handler received: the kinds in order and the rows."""

    def __init__(self, on_rows=None):
        self.kinds = []
        self.rows = []
        self._on_rows = on_rows

    def __call__(self, kind, header, rows):
        if kind == "rows" and self._on_rows is not None:
            self._on_rows()
        self.kinds.append(kind)
        if kind == "rows":
            self.rows.extend(rows)


def dc_job(heard):
    job = meas.OcvJob(1.0, 10.0)
    job.add_livedata_event_handler(heard)
    return job


class AnotherJobsStream(WorkstationCase):
    ORDERS = {
        "its end between our rows": [dc_header(OURS), dc_row(0.0), finished(OTHER), dc_row(1.0), finished(OURS)],
        "its impedance header between our rows": [dc_header(OURS), dc_row(0.0), eis_header(OTHER), dc_row(1.0),
                                                  finished(OURS)],
        "its dc stream that ends between our rows": [dc_header(OURS), dc_row(0.0), dc_header(OTHER), dc_row(9.0),
                                                     finished(OTHER), dc_row(1.0), finished(OURS)],
        # Without job information: an impedance header is never a dc job's, and the end after it is its own.
        "its unnamed impedance stream between our unnamed rows": [
            unnamed(dc_header(OURS)), dc_row(0.0), unnamed(eis_header(OTHER)), EIS_ROW, unnamed(finished(OTHER)),
            dc_row(1.0), unnamed(finished(OURS))],
    }

    def test_leaves_our_rows_and_our_end_to_us(self):
        for name, events in self.ORDERS.items():
            with self.subTest(order=name):
                self.workstation.run_jobs("", job_id=OURS, events=events)
                client = self.client()
                heard = Heard()
                error = bounded(lambda: client.do_job(dc_job(heard)), client)
                self.assertFalse(error, str(error))
                self.assertEqual(heard.rows, [[0.0, 0.5], [1.0, 0.5]])
                self.assertEqual(heard.kinds.count("finished"), 1)
                self.assertEqual(heard.kinds[-1], "finished")

    def test_another_clients_impedance_job_leaves_our_rows_and_our_end_to_us(self):
        companion.run_jobs_in_order(self.workstation, "ocv", job_id=OURS, events=[dc_header(OURS)] + dc_rows(50),
                                    events_after_next_job=dc_rows(51, 50) + [finished(OURS)])
        companion.run_jobs_in_order(self.workstation, "calibrate", job_id=OTHER,
                                    events=[eis_header(OTHER), EIS_ROW, EIS_WAVES, finished(OTHER)], broadcast=True)
        ours = self.client()
        theirs = self.client()
        heard = Heard()
        job = dc_job(heard)
        outcome = []
        runner = threading.Thread(target=lambda: outcome.append(ours.do_job(job)), daemon=True)
        runner.start()
        self.assertTrue(self.workstation.wait_for_requests(1))
        calibration = cal.CalibrateJob()
        calibration.get_job_options().bypass_queue = True
        other_error = bounded(lambda: theirs.do_job(calibration), theirs)
        self.assertFalse(other_error, str(other_error))
        runner.join(LIMIT)
        if runner.is_alive():
            ours.cancel_pending_operations()
            self.fail("our job did not end")
        self.assertFalse(outcome[0], str(outcome[0]))
        self.assertEqual(heard.rows, [[float(i), 0.5] for i in range(101)])
        self.assertEqual(heard.kinds.count("finished"), 1)


class LiveDataBeforeTheStartReply(WorkstationCase):
    def test_reach_the_job_the_reply_names_in_their_order(self):
        # The reply goes once the client has handled the log message that follows the live data.
        gate = companion.Gate()
        companion.run_jobs_in_order(self.workstation, "", job_id=OURS,
                                    events_before_reply=[dc_header(OURS), dc_row(0.0), dc_row(1.0), SERVER_LOG],
                                    reply_gate=gate, events=[dc_row(2.0), finished(OURS)])
        client = self.client()
        client.set_event_handler(vl.VorlanLinkEventHandler.make_log_message_event_handler(
            lambda severity, date_time, message: gate.open()))
        heard = Heard()
        job = dc_job(heard)
        error = bounded(lambda: client.do_job(job), client)
        self.assertFalse(error, str(error))
        self.assertEqual(heard.kinds, ["header", "rows", "rows", "rows", "finished"])
        self.assertEqual(heard.rows, [[0.0, 0.5], [1.0, 0.5], [2.0, 0.5]])
        self.assertEqual(job.get_last_job_info().get_job_id(), OURS)


class ConnectionClosedByTheWorkstation(WorkstationCase):
    ROWS = 1500

    def test_the_job_ends_after_every_row_that_arrived(self):
        companion.run_jobs_in_order(self.workstation, "", job_id=OURS,
                                    events=[dc_header(OURS)] + dc_rows(self.ROWS), close_code=1001)
        client = self.client()
        # The handler holds its first rows until the connection has ended, so that the others wait in
        # the client's queue when the end comes.
        closed = threading.Event()
        heard = Heard(on_rows=lambda: closed.wait(LIMIT))
        job = dc_job(heard)
        outcome = []
        runner = threading.Thread(target=lambda: outcome.append(client.do_job(job)), daemon=True)
        runner.start()
        self.assertTrue(eventually(
            lambda: client.get_connection_status() == vl.VorlanLinkConnectionStatusEnum.DISCONNECTED))
        closed.set()
        runner.join(LIMIT)
        if runner.is_alive():
            client.cancel_pending_operations()
            self.fail("the job did not end")
        self.assertIs(outcome[0].get_error_code_enum(), vl.ErrorCodeEnum.CONNECTION_WAS_CLOSED)
        self.assertEqual(len(heard.rows), self.ROWS)


if __name__ == "__main__":
    unittest.main()
