"""A signal ends a blocking client call: Ctrl-C during a long measurement or a slow request raises
KeyboardInterrupt (or what the script's own handler raises) in the waiting call instead of when the
call ends by itself, and the client keeps working. Each case runs in a process of its own, which
sends itself the signal once the workstation has the request."""

import os
import subprocess
import sys
import textwrap
import unittest

from client_helpers import LIMIT

PROLOGUE = """
import os
import signal
import socket
import sys
import threading
import time
import _vorlan_link as vl
import vorlan_test_companion as companion
LIMIT = {limit}
workstation = companion.ScriptedWorkstation()
STATUS = {{"workstation_status": {{"uptime": 1, "busy": False, "last_dc_calibration": ""}}}}
client = vl.{client}(workstation.address, str(workstation.port))
assert not client.connect()
client.set_request_timeout(LIMIT)

class Raised(Exception):
    pass

def raise_it(signum, frame):
    raise Raised()

signal.signal(signal.SIGUSR1, raise_it)
sent = []

def signal_once_asked(signum):
    # The call waits once its request has reached the workstation.
    asked = len(workstation.requests()) + 1
    def send():
        assert workstation.wait_for_requests(asked, LIMIT)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signum)
    threading.Thread(target=send, daemon=True).start()

def signal_once_requested(count, signum):
    # For a call of many requests (a transfer in pieces): once `count` more of them have arrived.
    asked = len(workstation.actions()) + count
    def send():
        assert workstation.wait_for_requests(asked, LIMIT)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signum)
    threading.Thread(target=send, daemon=True).start()

# Transfers in pieces that are each answered within a tenth of a second, many more of them than the
# tenth of a second after the signal can take: uploads in the client's own pieces, answered as soon
# as the workstation has them, and reads in small pieces that the workstation answers at a steady
# pace.
PIECE = vl.Resource.DATA_CHUNK_SIZE_LIMIT
UPLOAD_PIECES = 128
SMALL_PIECE = 4096
PIECES = 64
PACE = 0.02

def pieces(action):
    return workstation.actions().count(action)

def signal_after(seconds, signum):
    # For a peer that counts no requests: the call is waiting well before then.
    def send():
        time.sleep(seconds)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signum)
    threading.Thread(target=send, daemon=True).start()

def signal_once_connected(host, signum):
    # For a host that takes the connection and never answers: the call waits once it is taken.
    def send():
        taken.append(host.accept()[0])
        sent.append(time.monotonic())
        os.kill(os.getpid(), signum)
    threading.Thread(target=send, daemon=True).start()

taken = []

def signal_while(calling, done, signum):
    # For a wait that nothing outside can see: once the script is about to call, the signal comes
    # again and again until the call is over; the handler acts on those that reach the call.
    def send():
        calling.wait(LIMIT)
        while not done.wait(0.1):
            if not sent:
                sent.append(time.monotonic())
            os.kill(os.getpid(), signum)
    threading.Thread(target=send, daemon=True).start()

def signal_once_written_into(fifo, signum):
    # For a save into a FIFO whose reader takes nothing: the call waits once the FIFO holds what it
    # wrote; the reader never reads more.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    def send():
        import select
        assert select.select([reader], [], [], LIMIT)[0]
        sent.append(time.monotonic())
        os.kill(os.getpid(), signum)
    threading.Thread(target=send, daemon=True).start()
    return reader

def fifo_in_a_folder_of_its_own():
    import tempfile
    path = os.path.join(tempfile.mkdtemp(), "plotter")
    os.mkfifo(path)
    return path

def interrupted(call, expected):
    try:
        call()
    except expected:
        return time.monotonic() - sent[0]
    raise SystemExit("the call ended without the signal's exception")
"""

SCENARIOS = [
    ("Ctrl-C during a job that runs on", "VorlanLink", """
        workstation.run_jobs("", hold_end=True)
        signal_once_asked(signal.SIGINT)
        took = interrupted(lambda: client.do_job(vl.meas.OcvJob(30.0, 10.0)), KeyboardInterrupt)
    """),
    ("Ctrl-C during a job of the raising client", "VorlanLinkExc", """
        workstation.run_jobs("", hold_end=True)
        signal_once_asked(signal.SIGINT)
        took = interrupted(lambda: client.do_job(vl.meas.OcvJob(30.0, 10.0)), KeyboardInterrupt)
    """),
    ("the script's own handler during a request the workstation holds", "VorlanLink", """
        held = workstation.hold_replies("/status", STATUS, LIMIT)
        signal_once_asked(signal.SIGUSR1)
        took = interrupted(client.get_workstation_status, Raised)
        # The late reply of the call given up reaches no later call.
        held.release()
    """),
    ("a handler that disconnects the client whose connect it interrupts", "VorlanLink", """
        # The connect holds nothing while it waits: the handler's disconnect ends the attempt.
        silent = socket.create_server(("127.0.0.1", 0))
        other = vl.VorlanLink("127.0.0.1", str(silent.getsockname()[1]))
        ended = []
        def end_it(signum, frame):
            other.disconnect()
            ended.append(other.is_connected())
            raise Raised()
        signal.signal(signal.SIGUSR1, end_it)
        signal_once_connected(silent, signal.SIGUSR1)
        took = interrupted(other.connect, Raised)
        assert ended == [False], ended
        signal.signal(signal.SIGUSR1, raise_it)
    """),
    ("a handler that configures the client whose configuring call it interrupts", "VorlanLink", """
        # Refused with RuntimeError there instead of waiting for the very call it interrupts: the
        # replacement of a status callback, whose old callable's finalizer runs on this thread with
        # the client's configuration held.
        calling, done = threading.Event(), threading.Event()
        refusals = []
        class WaitsWhenDropped:
            def __call__(self, status):
                pass
            def __del__(self):
                calling.set()
                done.wait(LIMIT)
        def configure(signum, frame):
            if calling.is_set() and not done.is_set():
                try:
                    client.test_flag(0)
                except RuntimeError as refused:
                    refusals.append(str(refused))
                    done.set()
        client.set_connection_status_callback(WaitsWhenDropped())
        signal.signal(signal.SIGUSR1, configure)
        signal_while(calling, done, signal.SIGUSR1)
        client.set_connection_status_callback(None)
        took = time.monotonic() - sent[0]
        assert refusals and "configuring the client already" in refusals[0], refusals
        signal.signal(signal.SIGUSR1, raise_it)
    """),
    ("a handler that asks the other client while a connect waits", "VorlanLink", """
        workstation.reply_to("/status", STATUS)
        silent = socket.create_server(("127.0.0.1", 0))
        other = vl.VorlanLink("127.0.0.1", str(silent.getsockname()[1]))
        def ask_the_other(signum, frame):
            assert client.get_workstation_status().uptime == 1
            raise Raised()
        signal.signal(signal.SIGUSR1, ask_the_other)
        signal_once_connected(silent, signal.SIGUSR1)
        took = interrupted(other.connect, Raised)
        signal.signal(signal.SIGUSR1, raise_it)
    """),
    ("the script's own handler while another thread holds the client's configuration", "VorlanLink", """
        holding, calling, done = threading.Event(), threading.Event(), threading.Event()
        class HeldWhileDropped:
            # Dropped while a new status callback replaces it, so with the client's configuration
            # held by that thread, which waits here meanwhile.
            def __call__(self, status):
                pass
            def __del__(self):
                holding.set()
                done.wait(LIMIT)
        client.set_connection_status_callback(HeldWhileDropped())
        threading.Thread(target=client.set_connection_status_callback, args=(None,), daemon=True).start()
        assert holding.wait(LIMIT)
        signal.signal(signal.SIGUSR1, lambda signum, frame: calling.is_set() and raise_it(signum, frame))
        signal_while(calling, done, signal.SIGUSR1)
        calling.set()
        took = interrupted(lambda: client.set_request_timeout(LIMIT), Raised)
        calling.clear()
        done.set()
    """),
    ("Ctrl-C between the pieces of an upload from a file", "VorlanLink", """
        import tempfile
        path = os.path.join(tempfile.mkdtemp(), "wave.bin")
        with open(path, "wb") as written:
            written.write(bytes(UPLOAD_PIECES * PIECE))
        signal_once_requested(4, signal.SIGINT)
        took = interrupted(lambda: client.create_resource_from_file(vl.ResourceTypeEnum.WAVE, path),
                           KeyboardInterrupt)
        assert pieces("/WAVE/append") < UPLOAD_PIECES, "the upload ran to its end"
        # Taken away as the partial resource of every failed upload is.
        assert pieces("/WAVE/delete") == 1, workstation.actions()[-3:]
        assert client.get_available_resources(vl.ResourceTypeEnum.WAVE) == []
    """),
    ("Ctrl-C between the pieces of an append", "VorlanLink", """
        resource = client.create_resource(vl.ResourceTypeEnum.WAVE, "wave")
        assert resource.is_valid()
        signal_once_requested(3, signal.SIGINT)
        took = interrupted(lambda: client.append_to_resource(resource, bytes(UPLOAD_PIECES * PIECE)),
                           KeyboardInterrupt)
        assert pieces("/WAVE/append") < UPLOAD_PIECES, "the append ran to its end"
    """),
    ("Ctrl-C between the pieces of a read", "VorlanLink", """
        companion.put_resource(workstation, {"resource_id": "big", "type": "WAVE", "name": "big"},
                               bytes(PIECES * SMALL_PIECE))
        companion.pace_resources(workstation, PACE, SMALL_PIECE)
        resource = vl.Resource.from_id(vl.ResourceTypeEnum.WAVE, "big")
        signal_once_requested(3, signal.SIGINT)
        took = interrupted(lambda: client.retrieve_resource(resource), KeyboardInterrupt)
        assert pieces("/WAVE/get") < PIECES, "the read ran to its end"
    """),
    ("Ctrl-C between the pieces of a download to a file", "VorlanLink", """
        import tempfile
        path = os.path.join(tempfile.mkdtemp(), "copy.bin")
        companion.put_resource(workstation, {"resource_id": "big", "type": "WAVE", "name": "big"},
                               bytes(PIECES * SMALL_PIECE))
        companion.pace_resources(workstation, PACE, SMALL_PIECE)
        resource = vl.Resource.from_id(vl.ResourceTypeEnum.WAVE, "big")
        signal_once_requested(3, signal.SIGINT)
        took = interrupted(lambda: client.download_resource_to_file(resource, path), KeyboardInterrupt)
        assert pieces("/WAVE/get") < PIECES, "the download ran to its end"
        assert not os.path.exists(path)
    """),
    ("Ctrl-C during a download into a FIFO whose reader takes nothing", "VorlanLink", """
        companion.put_resource(workstation, {"resource_id": "r1", "type": "WAVE", "name": "w"}, b"x" * (1 << 20))
        fifo = fifo_in_a_folder_of_its_own()
        reader = signal_once_written_into(fifo, signal.SIGINT)
        resource = vl.Resource.from_id(vl.ResourceTypeEnum.WAVE, "r1")
        took = interrupted(lambda: client.download_resource_to_file(resource, fifo), KeyboardInterrupt)
        os.close(reader)
    """),
    ("the script's own handler during a save into a FIFO whose reader takes nothing", "VorlanLink", """
        dataset = companion.make_dc_dataset("CV", "CV", [("Time", "s", "urn:time")],
                                            [[float(i) for i in range(100000)]])
        fifo = fifo_in_a_folder_of_its_own()
        reader = signal_once_written_into(fifo, signal.SIGUSR1)
        took = interrupted(lambda: vl.xml.VXmlExporter().save_as_file_standalone(dataset, fifo), Raised)
        os.close(reader)
    """),
    ("Ctrl-C during an identity fetch told to wait without limit", "VorlanLink", """
        slow = companion.HttpStandIn.trickling("", "HTTP/1.1 200 OK\\r\\nContent-Length: 999\\r\\n\\r\\n" + "x" * 999, 0.1)
        other = vl.VorlanLink("127.0.0.1", slow.port)
        signal_after(0.5, signal.SIGINT)
        took = interrupted(lambda: other.id(0.0), KeyboardInterrupt)
    """),
]

EPILOGUE = """
workstation.reply_to("/status", STATUS)
assert client.get_workstation_status().uptime == 1
print("interrupted after", took, flush=True)
"""


class Interrupts(unittest.TestCase):
    def test_a_signal_ends_a_blocking_call_and_the_client_keeps_working(self):
        for name, client, body in SCENARIOS:
            with self.subTest(name):
                script = PROLOGUE.format(limit=LIMIT, client=client) + textwrap.dedent(body) + EPILOGUE
                done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                                      timeout=LIMIT * 2, env=os.environ.copy())
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                took = float(done.stdout.split()[-1])
                # Far below the call's own end (the job never ends by itself, the reply is held for
                # LIMIT): the signal ended it.
                self.assertLess(took, LIMIT / 3)


class HandlerCalls(unittest.TestCase):
    def test_a_call_made_by_a_handler_after_its_cancel_runs(self):
        # The handler cancels the call it interrupts, then makes one of its own: that one began
        # after the cancel and is answered, while the interrupted call ends as cancelled.
        import signal
        import threading

        import _vorlan_link as vl
        import vorlan_test_companion as companion

        workstation = companion.ScriptedWorkstation()
        workstation.reply_to("/status", {"workstation_status": {"uptime": 1, "busy": False,
                                                                 "last_dc_calibration": ""}})
        workstation.run_jobs("", hold_end=True)
        client = vl.VorlanLink(workstation.address, str(workstation.port))
        self.assertFalse(client.connect())
        self.addCleanup(client.disconnect)
        seen = {}

        def handler(signum, frame):
            client.cancel_pending_operations()
            before = len(workstation.requests())
            seen["status"] = client.get_workstation_status()
            seen["sent"] = len(workstation.requests()) - before

        self.addCleanup(signal.signal, signal.SIGUSR1, signal.signal(signal.SIGUSR1, handler))
        asked = len(workstation.requests()) + 1
        finished = threading.Event()

        def kick():
            # Signals are handled on the main thread, which waits in the job; should the job never
            # end, its cancel from here ends the wait.
            if workstation.wait_for_requests(asked, LIMIT):
                signal.pthread_kill(threading.main_thread().ident, signal.SIGUSR1)
            if not finished.wait(LIMIT):
                client.cancel_pending_operations()

        helper = threading.Thread(target=kick, daemon=True)
        helper.start()
        ended = client.do_job(vl.meas.OcvJob(1.0, 10.0))
        finished.set()
        helper.join(LIMIT)
        self.assertEqual(ended.get_error_code_enum(), vl.ErrorCodeEnum.STOPPED_MANUALLY)
        self.assertIsInstance(seen.get("status"), vl.WorkstationStatus)
        self.assertEqual(seen["status"].uptime, 1)
        self.assertEqual(seen["sent"], 1)


if __name__ == "__main__":
    unittest.main()
