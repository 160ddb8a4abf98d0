"""A script may end while other threads still work with its clients: daemon threads waiting in a
client call or calling one in a loop, callbacks that run while the exit disconnects, callbacks that
make and drop clients then, a connect under way, and a machine that refuses every thread start by
then. The process ends with the script's own status, in bounded time, and says nothing on standard
error."""

import os
import subprocess
import sys
import textwrap
import time
import unittest

from client_helpers import LIMIT

PROLOGUE = """
import atexit
import ctypes
import os
import socket
import sys
import threading
import time
import _vorlan_link as vl
import vorlan_test_companion as companion
H = vl.VorlanLinkEventHandler
LIMIT = {limit}
workstation = companion.ScriptedWorkstation()
workstation.reply_to("/status", {{"workstation_status": {{"uptime": 1, "busy": False, "last_dc_calibration": ""}}}})
LOG = {{"type": "MESSAGE_FROM_SERVER", "message": {{"severity": "DEBUG", "message": "m", "date_time": "t"}}}}
client = vl.VorlanLink(workstation.address, str(workstation.port))
assert not client.connect()
requests = len(workstation.requests())

def daemon(work):
    threading.Thread(target=work, daemon=True).start()

def jobs_forever():
    while True:
        client.do_job(vl.meas.OcvJob(1.0, 10.0))

def refuse_thread_starts():
    # From now on every thread start fails with EAGAIN, as in a process out of threads.
    ctypes.CDLL(os.environ["VORLAN_REFUSED_THREAD_STARTS"]).vorlan_refuse_thread_starts(1)
"""

SCENARIOS = [
    ("a daemon thread waits in do_job", 0, """
        workstation.run_jobs("", hold_end=True)
        daemon(jobs_forever)
        assert workstation.wait_for_requests(requests + 1, LIMIT)
    """),
    ("a daemon thread polls the workstation's status", 0, """
        polled = threading.Event()
        def poll():
            while True:
                client.get_workstation_status()
                polled.set()
        daemon(poll)
        assert polled.wait(LIMIT)
    """),
    ("a daemon thread makes, connects and drops clients", 0, """
        dropped = threading.Event()
        def churn():
            while True:
                other = vl.VorlanLink(workstation.address, str(workstation.port))
                other.connect()
                del other
                dropped.set()
        daemon(churn)
        assert dropped.wait(LIMIT)
    """),
    ("a daemon thread runs jobs whose events reach a Python handler, and the script fails", 3, """
        heard = threading.Event()
        workstation.run_jobs("", events=[LOG] * 200)
        client.set_event_handler(H.make_log_message_event_handler(lambda *args: heard.set()))
        daemon(jobs_forever)
        assert heard.wait(LIMIT)
        print("exiting", time.monotonic(), flush=True)
        sys.exit(3)
    """),
    ("a callback makes and drops a client while the exit disconnects its own", 0, """
        entered, exiting = threading.Event(), threading.Event()
        def on_log(*args):
            entered.set()
            exiting.wait(LIMIT)
            other = vl.VorlanLink(workstation.address, str(workstation.port))
            del other
        client.set_event_handler(H.make_log_message_event_handler(on_log))
        workstation.run_jobs("", events=[LOG], hold_end=True)
        daemon(lambda: client.do_job(vl.meas.OcvJob(1.0, 10.0)))
        assert entered.wait(LIMIT)
        # Runs before the module's own exit handler, which then disconnects the client while the
        # callback goes on.
        atexit.register(exiting.set)
    """),
]

# A client is being dropped on another thread when the script ends: the last reference went, and
# the finalizer of a callable it held waits until the exit has begun disconnecting (a callback that
# the exit ends lets it go on). The exit leaves that client to its own deallocation.
SCENARIOS.append(("a client's deallocation waits in a finalizer while the exit disconnects", 0, """
    other = vl.VorlanLink(workstation.address, str(workstation.port))
    assert not other.connect()
    finalizing, resume, entered = threading.Event(), threading.Event(), threading.Event()
    class WaitsWhenDropped:
        def __call__(self, status):
            pass
        def __del__(self):
            finalizing.set()
            resume.wait(LIMIT)
    dropped = [vl.VorlanLink(workstation.address, str(workstation.port))]
    dropped[0].set_connection_status_callback(WaitsWhenDropped())
    assert not dropped[0].connect()
    def on_log(*args):
        entered.set()
        other.do_job(vl.meas.OcvJob(1.0, 10.0))
        resume.set()
    client.set_event_handler(H.make_log_message_event_handler(on_log))
    workstation.run_jobs("", events=[LOG], hold_end=True)
    daemon(lambda: client.do_job(vl.meas.OcvJob(1.0, 10.0)))
    assert entered.wait(LIMIT)
    assert workstation.wait_for_requests(requests + 2, LIMIT)
    daemon(dropped.pop)
    assert finalizing.wait(LIMIT)
"""))

# A callback that only the exit's disconnect of another client lets go on makes a client of its own
# and would wait in a job on it: that client is made after the exit listed the live ones, so its
# connect fails instead of leaving a connection that nothing ends.
SCENARIOS.append(("a callback the exit lets finish connects a client of its own", 0, """
    other = vl.VorlanLink(workstation.address, str(workstation.port))
    assert not other.connect()
    entered = threading.Event()
    def on_log(*args):
        entered.set()
        other.do_job(vl.meas.OcvJob(1.0, 10.0))
        late = vl.VorlanLink(workstation.address, str(workstation.port))
        refused = late.connect()
        assert "exiting" in str(refused), refused
        late.do_job(vl.meas.OcvJob(1.0, 10.0))
    client.set_event_handler(H.make_log_message_event_handler(on_log))
    workstation.run_jobs("", events=[LOG], hold_end=True)
    daemon(lambda: client.do_job(vl.meas.OcvJob(1.0, 10.0)))
    assert entered.wait(LIMIT)
    assert workstation.wait_for_requests(requests + 2, LIMIT)
"""))

# One client's callback waits in a job on another client when the script ends; the exit ends both
# connections before it waits for either callback. Both ways round, so that whatever order the
# clients have inside the module, one case puts the waiting client first.
for first, second in (("client", "other"), ("other", "client")):
    SCENARIOS.append((f"the callback of {first} waits in a job of {second}", 0, f"""
        other = vl.VorlanLink(workstation.address, str(workstation.port))
        assert not other.connect()
        entered = threading.Event()
        def on_log(*args):
            entered.set()
            {second}.do_job(vl.meas.OcvJob(1.0, 10.0))
        {first}.set_event_handler(H.make_log_message_event_handler(on_log))
        workstation.run_jobs("", events=[LOG], hold_end=True)
        daemon(lambda: {first}.do_job(vl.meas.OcvJob(1.0, 10.0)))
        assert entered.wait(LIMIT)
        assert workstation.wait_for_requests(requests + 2, LIMIT)
    """))

    # The same, and just before the end the machine refuses every thread start: the exit ends both
    # connections on the exiting thread before it waits for either callback.
    SCENARIOS.append((f"the callback of {first} waits in a job of {second}, and no thread starts", 0, f"""
        other = vl.VorlanLink(workstation.address, str(workstation.port))
        assert not other.connect()
        entered = threading.Event()
        def on_log(*args):
            entered.set()
            {second}.do_job(vl.meas.OcvJob(600.0, 10.0))
        {first}.set_event_handler(H.make_log_message_event_handler(on_log))
        workstation.run_jobs("", events=[LOG], hold_end=True)
        daemon(lambda: {first}.do_job(vl.meas.OcvJob(1.0, 10.0)))
        assert entered.wait(LIMIT)
        assert workstation.wait_for_requests(requests + 2, LIMIT)
        refuse_thread_starts()
    """))

# The callbacks of both clients each run a job on the other, so each callback thread waits in a job
# of the other client: the exit's disconnects end both jobs, and the script's status stands.
SCENARIOS.append(("the callbacks of two clients each wait in a job of the other", 5, """
    other = vl.VorlanLink(workstation.address, str(workstation.port))
    assert not other.connect()
    inner = threading.Event()
    def nesting(into, name):
        entered = threading.Event()
        def on_log(*args):
            if entered.is_set():
                return
            entered.set()
            if name == "inner":
                inner.set()
            into.do_job(vl.meas.OcvJob(1.0, 10.0))
        return on_log
    client.set_event_handler(H.make_log_message_event_handler(nesting(other, "outer")))
    other.set_event_handler(H.make_log_message_event_handler(nesting(client, "inner")))
    workstation.run_jobs("", events=[LOG], hold_end=True)
    daemon(lambda: client.do_job(vl.meas.OcvJob(1.0, 10.0)))
    assert inner.wait(LIMIT)
    assert workstation.wait_for_requests(requests + 3, LIMIT)
    print("exiting", time.monotonic(), flush=True)
    sys.exit(5)
"""))

# A daemon thread's connect waits for a peer that takes the connection and never answers the
# upgrade (for 30 s): the exit ends the attempt instead of waiting for it, with or without threads.
for refused in ("", "refuse_thread_starts()"):
    SCENARIOS.append((f"a daemon thread waits in a connect that is never answered {refused}", 0, f"""
        silent = socket.create_server(("127.0.0.1", 0))
        silent.settimeout(LIMIT)
        waiting = vl.VorlanLink("127.0.0.1", str(silent.getsockname()[1]))
        daemon(waiting.connect)
        taken = silent.accept()
        {refused}
    """))


def preloaded_environment():
    """The suite's environment with the library that can refuse thread starts loaded after the rest."""
    env = os.environ.copy()
    env["LD_PRELOAD"] = ":".join(filter(None, [env.get("LD_PRELOAD"), env["VORLAN_REFUSED_THREAD_STARTS"]]))
    return env


class InterpreterExit(unittest.TestCase):
    def test_the_process_ends_with_the_scripts_status_whatever_other_threads_do(self):
        for name, status, body in SCENARIOS:
            with self.subTest(name):
                script = (PROLOGUE.format(limit=LIMIT) + textwrap.dedent(body) +
                          '\nprint("exiting", time.monotonic(), flush=True)\n')
                done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                                      timeout=LIMIT * 2, env=preloaded_environment())
                ended = time.monotonic()
                self.assertEqual((done.returncode, done.stderr), (status, ""))
                exiting = [line for line in done.stdout.splitlines() if line.startswith("exiting")]
                self.assertTrue(exiting, done.stdout)
                # Far below the 30 s of an unanswered upgrade: the exit waited for no such limit.
                # (The monotonic clock is the system's, the same in both processes.)
                self.assertLess(ended - float(exiting[0].split()[1]), LIMIT / 3)

    def test_the_close_graces_of_workstations_that_stopped_reading_run_at_once(self):
        # Each of these workstations holds its connection's close for the whole close grace
        # (0.5 s): one after another the exit would take 3 s, at once it takes one grace.
        script = PROLOGUE.format(limit=LIMIT) + textwrap.dedent("""
            STATUS = {"workstation_status": {"uptime": 1, "busy": False, "last_dc_calibration": ""}}
            held = []
            for _ in range(6):
                stopped = companion.ScriptedWorkstation()
                reading = stopped.stop_reading_after("/status", STATUS)
                silent = vl.VorlanLink(stopped.address, str(stopped.port))
                assert not silent.connect()
                silent.get_workstation_status()
                held.append((stopped, reading, silent))
            print("exiting", time.monotonic(), flush=True)
        """)
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              timeout=LIMIT * 2)
        ended = time.monotonic()
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        exiting = [line for line in done.stdout.splitlines() if line.startswith("exiting")]
        self.assertTrue(exiting, done.stdout)
        # Six graces in a row take 3 s; one grace and the interpreter's end leave a wide margin
        # below 2 s even on a loaded machine.
        self.assertLess(ended - float(exiting[0].split()[1]), 2.0)


if __name__ == "__main__":
    unittest.main()
