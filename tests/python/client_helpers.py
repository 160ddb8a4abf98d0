"""What the client suites share: bounded calls, a loopback workstation with a client in front of it,
and the records the workstation answers with."""

import sys
import threading
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion

# Long enough for a sanitized build on a busy machine; only a hang reaches it.
LIMIT = 30.0

IDENTITY = {
    "protocol_version": 12,
    "serial_number": "QN4-0042",
    "model_name": "QN4",
    "firmware_version": "1.2.3",
    "firmware_build_id": "abc123",
    "cpu_card_uuid": "0000-1111",
    "system_mac": "00:11:22:33:44:55",
    "system_name": "bench-4",
    "mode": "EMULATION",
}

CONNECTION = {
    "connection_id": "conn-7",
    "connected_since": "2026-12-17T10:00:00",
    "remote_addr": "127.0.0.1",
    "remote_port": 50123,
    "target": "/default",
    "user_agent": "vorlan_link_lib",
    "using_tls": False,
}


def bounded(call, client=None, limit=LIMIT):
    """Runs `call` on a thread of its own and returns what it returned (or raises what it raised). A
    call that has not returned within `limit` seconds fails the test; the client's pending calls are
    cancelled so the thread ends too."""
    outcome = {}
    done = threading.Event()

    def run():
        try:
            outcome["value"] = call()
        except BaseException as raised:  # handed to the caller
            outcome["raised"] = raised
        finally:
            done.set()

    threading.Thread(target=run, daemon=True).start()
    if not done.wait(limit):
        if client is not None:
            client.cancel_pending_operations()
        raise AssertionError("the call did not return within %s s" % limit)
    if "raised" in outcome:
        raise outcome["raised"]
    return outcome.get("value")


class UnraisableRecorder:
    """Collects what reaches sys.unraisablehook while it is active."""

    def __init__(self):
        self.reported = []
        self._changed = threading.Condition()

    def __enter__(self):
        self._hook, sys.unraisablehook = sys.unraisablehook, self._record
        return self

    def __exit__(self, *exc):
        sys.unraisablehook = self._hook

    def _record(self, unraisable):
        with self._changed:
            self.reported.append(unraisable.exc_value)
            self._changed.notify_all()

    def wait_for(self, count):
        """True once `count` reports have arrived, False after LIMIT."""
        with self._changed:
            return self._changed.wait_for(lambda: len(self.reported) >= count, LIMIT)


class WorkstationCase(unittest.TestCase):
    """A scripted workstation on loopback and clients that connect to it."""

    def setUp(self):
        self.workstation = companion.ScriptedWorkstation()
        self.addCleanup(self.workstation.stop)

    def client(self, cls=vl.VorlanLink, connect=True):
        client = cls(self.workstation.address, str(self.workstation.port))
        self.addCleanup(client.disconnect)
        if connect:
            error = bounded(client.connect, client)
            self.assertFalse(error, str(error))
        return client

    def job_info(self, job_id="job-7", status="RUNNING"):
        return {"job_id": job_id, "status": status, "status_detail": "NOT_FINISHED",
                "created": "2026-12-17T10:00:00", "started": "", "ended": ""}
