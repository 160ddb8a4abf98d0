"""A connect under way, to a workstation that takes the connection and never answers its upgrade,
holds nothing another call needs: a disconnect from another thread ends it at once, and it returns
(or, on the raising client, raises) CONNECTION_WAS_CLOSED with a message that says a disconnect
ended it; `id` keeps its own limit meanwhile. (The exit's end of such a connect is a case of
test_interpreter_exit.)"""

import socket
import threading
import time
import unittest

import _vorlan_link as vl

from client_helpers import LIMIT, bounded

# Far below the upgrade's own limit of 30 s, which is what a call held behind the connect takes.
QUICK = LIMIT / 6


class ConnectUnderWay(unittest.TestCase):
    def connecting(self, cls):
        """A client of `cls` whose connect runs on a thread of its own and has reached the peer,
        which never answers; and a function that waits for the connect's outcome (the error value,
        or the raising client's exception's)."""
        peer = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(peer.close)
        peer.settimeout(LIMIT)
        client = cls("127.0.0.1", str(peer.getsockname()[1]))
        self.addCleanup(client.disconnect)
        outcome = {}
        done = threading.Event()

        def connect():
            try:
                outcome["error"] = client.connect()
            except vl.VorlanLinkException as raised:
                outcome["error"] = raised.error
            finally:
                done.set()

        threading.Thread(target=connect, daemon=True).start()
        taken, _ = peer.accept()
        self.addCleanup(taken.close)

        def outcome_of_connect():
            self.assertTrue(done.wait(LIMIT), "the connect did not end")
            return outcome["error"]

        return client, outcome_of_connect

    def test_a_disconnect_from_another_thread_ends_the_connect_and_says_so(self):
        for cls in (vl.VorlanLink, vl.VorlanLinkExc):
            with self.subTest(cls.__name__):
                client, outcome_of_connect = self.connecting(cls)
                started = time.monotonic()
                bounded(client.disconnect, client)
                disconnected = time.monotonic() - started
                error = outcome_of_connect()
                ended = time.monotonic() - started
                self.assertLess(disconnected, QUICK)
                self.assertLess(ended, QUICK)
                self.assertEqual(error.get_error_code_enum(), vl.ErrorCodeEnum.CONNECTION_WAS_CLOSED)
                self.assertEqual(error.get_message_formatted(),
                                 "the connect attempt was ended by a disconnect before it completed")
                self.assertFalse(client.is_connected())

    def test_id_keeps_its_limit_while_another_thread_connects(self):
        client, outcome_of_connect = self.connecting(vl.VorlanLink)
        started = time.monotonic()
        # The same silent peer takes the identity fetch and never answers it either.
        identity = bounded(lambda: client.id(0.5), client)
        took = time.monotonic() - started
        self.assertIsInstance(identity, vl.ErrorObject)
        self.assertLess(took, QUICK)
        client.disconnect()
        self.assertEqual(outcome_of_connect().get_error_code_enum(), vl.ErrorCodeEnum.CONNECTION_WAS_CLOSED)


if __name__ == "__main__":
    unittest.main()
