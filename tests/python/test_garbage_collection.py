"""Handlers that refer back to their own client or job: a script's closures do this all the time, and
the cycles they make go through references the library holds. The garbage collector sees those
references, so a dropped client of such a cycle is collected and ends the way its destructor ends it
(its connection closed, its threads gone), and so is a dropped job."""

import gc
import os
import time
import unittest
import weakref

import _vorlan_link as vl
import vorlan_test_companion as companion
from client_helpers import WorkstationCase, bounded

H = vl.VorlanLinkEventHandler
LOG = {"type": "MESSAGE_FROM_SERVER", "message": {"severity": "DEBUG", "message": "m", "date_time": "t"}}
CLIENTS = 20


def thread_count():
    return len(os.listdir("/proc/self/task"))


def thread_count_once_reaped(at_most, bound=10.0):
    """The thread count once it is at most `at_most`, or what it is after `bound` seconds. A joined
    thread has ended, but the system may list it for a moment longer, until it has released it: there
    is nothing to wait on for that, so the count is looked at again."""
    deadline = time.monotonic() + bound
    while (count := thread_count()) > at_most and time.monotonic() < deadline:
        time.sleep(0.01)
    return count


def live_data_handler(client):
    client.set_event_handler(H.make_live_data_rows_event_handler(lambda rows: client.is_connected()))


def status_callback(client):
    client.set_connection_status_callback(lambda status: client.is_connected())


def log_handler_kept_by_itself(client):
    # The handler object is referred to by its own callable, and only from there.
    def on_log(severity, date_time, message):
        client.clear_event_handler(handler)

    handler = H.make_log_message_event_handler(on_log)
    client.set_event_handler(handler)


# How a client ends up in a cycle with its own callables, and the client class.
CYCLES = [
    ("a live-data handler closes over its client", vl.VorlanLink, live_data_handler),
    ("a status callback closes over its client", vl.VorlanLink, status_callback),
    ("a handler kept only by its own callable closes over its client", vl.VorlanLink, log_handler_kept_by_itself),
    ("a raising client's live-data handler closes over it", vl.VorlanLinkExc, live_data_handler),
]


class DroppedClients(WorkstationCase):
    def make(self, cls, close_cycle):
        client = cls(self.workstation.address, str(self.workstation.port))
        close_cycle(client)
        error = bounded(client.connect, client)
        self.assertFalse(error, str(error))
        return weakref.ref(client)

    def test_a_client_in_a_cycle_with_its_callables_is_collected_and_its_threads_end(self):
        for name, cls, close_cycle in CYCLES:
            with self.subTest(name):
                gc.collect()
                before = thread_count()
                clients = [self.make(cls, close_cycle) for _ in range(CLIENTS)]
                self.assertGreater(thread_count(), before)
                gc.collect()
                # Every client is gone, and its destructor joined its threads on the way.
                self.assertEqual([client for client in clients if client() is not None], [])
                self.assertLessEqual(thread_count_once_reaped(before), before)

    def test_a_client_whose_handler_ran_is_collected(self):
        heard = []
        client = vl.VorlanLink(self.workstation.address, str(self.workstation.port))
        client.set_event_handler(H.make_log_message_event_handler(lambda *args, c=client: heard.append(c.is_connected())))
        self.assertFalse(bounded(client.connect, client))
        self.workstation.run_jobs("", events=[LOG])
        self.assertFalse(bounded(lambda: client.do_job(vl.meas.OcvJob(1.0, 10.0)), client))
        self.assertEqual(len(heard), 1)
        dropped = weakref.ref(client)
        del client
        gc.collect()
        self.assertIsNone(dropped())

    def test_a_handler_shared_with_a_collected_client_still_reaches_its_callable(self):
        heard = []
        handler = H.make_log_message_event_handler(lambda *args: heard.append(args))
        kept = self.client()
        kept.set_event_handler(handler)
        dropped = self.make(vl.VorlanLink, status_callback)
        dropped().set_event_handler(handler)
        del handler
        gc.collect()
        self.assertIsNone(dropped())
        # The kept client and the collected one each held the callable; the kept one still does.
        gc.collect()
        self.workstation.run_jobs("", events=[LOG])
        self.assertFalse(bounded(lambda: kept.do_job(vl.meas.OcvJob(1.0, 10.0)), kept))
        self.assertEqual(len(heard), 1)


def dc_job():
    return vl.meas.OcvJob(1.0, 10.0)


def ac_job():
    return vl.meas.EisFrequencyTableJob(0.0, [vl.meas.EisParametersFrequencyTableEntry(100.0, 0.01, 0.1, 1, 1.0, 5)])


class DroppedJobs(unittest.TestCase):
    def test_a_job_whose_handler_refers_to_it_is_collected(self):
        for name, make in (("DC job", dc_job), ("impedance job", ac_job)):
            with self.subTest(name):
                jobs = []
                for _ in range(200):
                    job = make()
                    job.add_livedata_event_handler(lambda kind, header, data, job=job: job.get_last_job_status())
                    jobs.append(weakref.ref(job))
                del job
                gc.collect()
                self.assertEqual([job for job in jobs if job() is not None], [])

    def test_a_job_whose_handler_refers_to_it_through_a_view_is_collected(self):
        # A view keeps its job alive; the handler holds the view.
        views = [
            ("its parameters", dc_job, lambda job: job.parameters),
            ("its job information", dc_job, lambda job: job.get_last_job_info()),
            ("its options", dc_job, lambda job: job.get_job_options()),
            ("the error of its job information", dc_job, lambda job: job.get_last_job_info().get_error()),
            ("a row of its frequency table", ac_job, lambda job: job.parameters.spectrum[0]),
        ]
        for name, make, view_of in views:
            with self.subTest(name):
                job = make()
                view = view_of(job)
                job.add_livedata_event_handler(lambda kind, header, data, view=view: view)
                dropped = weakref.ref(job)
                del job, view
                gc.collect()
                self.assertIsNone(dropped())


class JobsThatRan(WorkstationCase):
    def test_a_job_that_ran_with_a_handler_referring_to_it_is_collected(self):
        companion.script_cv_run(self.workstation, "job-cv", [[0.0, 0.0, 1.5e-6], [0.1, 0.005, 2.5e-6]])
        client = self.client()
        job = vl.meas.CvJob(0.0, 0.8, -0.4, 0.0, 0.05, 10.0, 1.5, False, 1e-3, True, 5e-4, -5e-4, 1e-3, 0.0)
        kinds = []
        # Bound as a default, so deleting the name below leaves the cycle in place.
        job.add_livedata_event_handler(
            lambda kind, header, rows, job=job: kinds.append((kind, job.get_last_job_status())))
        self.assertFalse(bounded(lambda: client.do_job(job), client))
        self.assertIn("rows", [kind for kind, _ in kinds])
        dropped = weakref.ref(job)
        del job
        gc.collect()
        self.assertIsNone(dropped())


if __name__ == "__main__":
    unittest.main()
