"""A script that forks: the child inherits the parent's clients but none of their threads. It leaves
them alone (using one raises an error that names the parent), makes and uses clients of its own, and
ends with its own status; the parent's clients go on working. Each script runs in a process of its
own against the workstation stand-in, a separate process both parent and child connect to."""

import os
import subprocess
import sys
import textwrap
import unittest

from client_helpers import LIMIT

# The address sanitizer of this compiler does not hold its allocator's locks across a fork: a child
# forked while one of the parent's threads allocates waits forever in its own first allocation of that
# size. So the sanitized build runs none of these scenarios (children still hang there now that it links
# the library's subsystems as shared libraries); the plain build runs them all.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

PROLOGUE = """
import os
import select
import signal
import socket
import sys
import threading
import warnings
# Forking a process that runs threads is what these scripts are about.
warnings.simplefilter("ignore", DeprecationWarning)
import _vorlan_link as vl
H = vl.VorlanLinkEventHandler
address, port = sys.argv[1], sys.argv[2]
LIMIT = {limit}
client = vl.{client}(address, port)
client.set_event_handler(H.make_log_message_event_handler(lambda *args: client.is_connected()))
client.set_connection_status_callback(lambda status: client.is_connected())
assert not client.connect()

def cv_job():
    return vl.meas.CvJob(-0.5, 0.5, -0.5, -0.5, 0.1, 10.0, 1.0, False, 1e-3, True, 5e-4, -5e-4, 1e-3, 0.0)

def child_status(pid):
    # A child that hangs is ended, so that it fails the scenario instead of outliving the test.
    ended = os.pidfd_open(pid)
    try:
        if not select.select([ended], [], [], LIMIT)[0]:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return "hung"
    finally:
        os.close(ended)
    return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])

def parent_works():
    assert not isinstance(client.get_workstation_status(), vl.ErrorObject)
    job = cv_job()
    assert not client.do_job(job)
    assert client.get_job_result_data(job).get_row_count() > 0
"""

SCENARIOS = [
    ("the child ends right after the fork", """
        pid = os.fork()
        if pid == 0:
            sys.exit(0)
        assert child_status(pid) == 0
    """),
    ("the child's inherited client refuses every use, naming the parent", """
        pid = os.fork()
        if pid == 0:
            refused = 0
            for use in (client.get_workstation_status, client.is_connected, client.disconnect, client.connect,
                        lambda: client.do_job(cv_job()), client.cancel_pending_operations,
                        lambda: client.set_request_timeout(1.0), lambda: vl.VorlanLink.connect(client)):
                try:
                    use()
                except RuntimeError as error:
                    refused += "parent process" in str(error)
            del client
            sys.exit(10 + refused)
        assert child_status(pid) == 18
    """),
    ("every method of the child's inherited client refuses, one added later included", """
        # Arguments the methods accept, so that each call reaches the method itself. A method missing
        # here fails the scenario: it has to be named, and so checked, too.
        import vorlan_test_companion
        connection = vorlan_test_companion.connection_info_from_json({
            "connection_id": "c1", "connected_since": "now", "remote_addr": "127.0.0.1", "remote_port": 1,
            "target": "/default", "user_agent": "fork", "using_tls": False})
        handler = H.make_log_message_event_handler(lambda *args: None)
        resource = vl.Resource()
        ARGUMENTS = {
            "append_to_resource": (resource, b"x"), "cancel_pending_operations": (),
            "check_job_parameters": (cv_job(),), "clear_event_handler": (handler,), "clear_flag": (1,),
            "connect": (), "create_resource": (vl.ResourceTypeEnum.WAVE, "r"),
            "create_resource_from_file": (vl.ResourceTypeEnum.WAVE, sys.executable), "delete_resource": (resource,),
            "disconnect": (), "do_job": (cv_job(),), "download_resource_to_file": (resource, "never-written"),
            "drop_qns_connection": (connection,), "enable_do_job_exception": (vl.ErrorCodeEnum.ALREADY_CONNECTED,),
            "get_available_resources": (vl.ResourceTypeEnum.WAVE,), "get_connection_status": (),
            "get_job_info": (cv_job(),), "get_job_info_list": (), "get_job_result_data": (cv_job(),),
            "get_own_connection_info": (), "get_qns_connection_list": (), "get_settings": (),
            "get_updated_resource_info": (resource,), "get_workstation_info": (), "get_workstation_status": (),
            "id": (1.0,), "is_connected": (), "is_do_job_exception_suppressed": (vl.ErrorCodeEnum.ALREADY_CONNECTED,),
            "retrieve_resource": (resource,), "send_stop": (vl.QueueStopModeEnum.QUEUE_STOP_MODE_FLUSH,),
            "set_connection_status_callback": (None,), "set_destination_host": ("127.0.0.1", "1"),
            "set_event_handler": (handler,), "set_flag": (1,), "set_http_authentication_info": ("u", "p"),
            "set_request_timeout": (1.0,), "ssl_get_last_verification_result": (),
            "ssl_set_tls_configuration": (vl.TlsConfiguration(),),
            "suppress_do_job_exception": (vl.ErrorCodeEnum.ALREADY_CONNECTED,), "test_flag": (1,),
            "update_settings": (vl.SettingsSet(),), "wait_for_job_to_finish": (cv_job(),),
        }
        pid = os.fork()
        if pid == 0:
            accepted = []
            for cls in type(client).__mro__:
                for name, method in vars(cls).items():
                    if name.startswith("_") or not callable(method) or isinstance(method, staticmethod):
                        continue
                    try:
                        method(client, *ARGUMENTS[name])
                        accepted.append(f"{cls.__name__}.{name}")
                    except RuntimeError as error:
                        if "parent process" not in str(error):
                            accepted.append(f"{cls.__name__}.{name}: {error}")
                    except KeyError:
                        accepted.append(f"{cls.__name__}.{name} has no arguments in the table")
            print("\\n".join(accepted), file=sys.stderr, end="")
            del client
            sys.exit(21 if not accepted else 1)
        assert child_status(pid) == 21
    """),
    ("the child makes and uses a client of its own and ends with its own status", """
        pid = os.fork()
        if pid == 0:
            own = vl.VorlanLink(address, port)
            own.set_event_handler(H.make_log_message_event_handler(lambda *args: own.is_connected()))
            assert not own.connect()
            job = cv_job()
            assert not own.do_job(job)
            assert own.get_job_result_data(job).get_row_count() > 0
            sys.exit(7)
        assert child_status(pid) == 7
    """),
    ("the child of a parent that gave up an identity fetch starts threads and ends", """
        # A host that takes the fetch's connection and never answers: the fetch is given up by Ctrl-C,
        # and its thread stays with the parent's abandoned fetches.
        silent = socket.create_server(("127.0.0.1", 0))
        taken = []
        def interrupt_once_connected():
            taken.append(silent.accept()[0])
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=interrupt_once_connected, daemon=True).start()
        try:
            vl.VorlanLink("127.0.0.1", str(silent.getsockname()[1])).id(0.0)
            raise SystemExit("the fetch ended without the interrupt")
        except KeyboardInterrupt:
            pass
        pid = os.fork()
        if pid == 0:
            # Threads of the child's own, still running at its exit, on the stacks its parent's threads
            # had: the one of the abandoned fetch among them.
            never = threading.Event()
            for _ in range(64):
                threading.Thread(target=never.wait, daemon=True).start()
            sys.exit(5)
        assert child_status(pid) == 5
    """),
    ("children fork while other threads call the client", """
        stop = threading.Event()
        def poll():
            while not stop.is_set():
                client.get_workstation_status()
        def run_jobs():
            while not stop.is_set():
                client.do_job(cv_job())
        workers = [threading.Thread(target=poll), threading.Thread(target=run_jobs)]
        for worker in workers:
            worker.start()
        statuses = []
        for n in range(20):
            pid = os.fork()
            if pid == 0:
                if n % 2:
                    own = vl.VorlanLink(address, port)
                    sys.exit(0 if not own.connect() and own.is_connected() else 1)
                sys.exit(0)
            statuses.append(child_status(pid))
        stop.set()
        for worker in workers:
            worker.join()
        assert statuses == [0] * 20, statuses
    """),
]


@unittest.skipUnless(os.environ.get("VORLAN_STANDIN"), "the workstation stand-in is built with the tests")
@unittest.skipIf(SANITIZED, "a fork of a threaded process may hang in the address sanitizer's allocator")
class Fork(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stand_in = subprocess.Popen([os.environ["VORLAN_STANDIN"]], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        words = cls.stand_in.stdout.readline().split()
        if words[:2] != ["listening", "on"]:
            cls.tearDownClass()
            raise RuntimeError("the workstation stand-in did not start")
        cls.address, cls.port = words[2], words[3]

    @classmethod
    def tearDownClass(cls):
        cls.stand_in.stdin.close()  # the stand-in stops when its input closes
        cls.stand_in.wait(timeout=LIMIT)

    def test_the_child_leaves_the_parents_clients_alone_and_the_parent_goes_on(self):
        for client in ("VorlanLink", "VorlanLinkExc"):
            for name, body in SCENARIOS:
                with self.subTest(name, client=client):
                    script = (PROLOGUE.format(client=client, limit=LIMIT) + textwrap.dedent(body) +
                              '\nparent_works()\nprint("done", flush=True)\n')
                    done = subprocess.run([sys.executable, "-c", script, self.address, self.port],
                                          capture_output=True, text=True, timeout=LIMIT * 2, env=os.environ.copy())
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                    self.assertEqual(done.stdout, "done\n")


if __name__ == "__main__":
    unittest.main()
