"""A host text with a zero, a line break or another control character is refused before anything is
looked up or sent, for `id()`, `connect()` and after `set_destination_host`, with an error value
that names the fault and holds no raw control character; a plain name still reaches the peer."""

import socket
import threading
import unittest

import _vorlan_link as vl

from client_helpers import LIMIT, bounded

REASON = "a host name or port must not contain a zero character, a line break or any other control character"

REFUSED = {
    "address_zero_header_line": "127.0.0.1\0\r\nX-Injected: yes",
    "name_zero_header_line": "localhost\0\r\nX-Injected: yes",
    "line_feed": "127.0.0.1\nX-Injected: yes",
    "carriage_return": "127.0.0.1\rX-Injected: yes",
    "tab": "local\thost",
    "delete": "localhost\x7f",
}


class RecordingPeer:
    """A loopback listener that counts the connections it is offered and keeps what arrives on
    them; each one is answered with a 400 so that a request that did go out ends at once."""

    def __init__(self, test):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.server.settimeout(0.2)
        self.port = str(self.server.getsockname()[1])
        self.connections = 0
        self.received = b""
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()
        test.addCleanup(self.stop)

    def serve(self):
        while not self.stopping.is_set():
            try:
                connection, _ = self.server.accept()
            except (socket.timeout, OSError):
                continue
            self.connections += 1
            with connection:
                connection.settimeout(LIMIT)
                try:
                    data = b""
                    while b"\r\n\r\n" not in data:
                        chunk = connection.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                    self.received += data
                    connection.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                except OSError:
                    pass

    def stop(self):
        self.stopping.set()
        self.thread.join(LIMIT)
        self.server.close()


def connect_error(client):
    return client.connect()


def id_error(client):
    return client.id(LIMIT / 3)


class HostText(unittest.TestCase):
    def assert_refused(self, error, peer):
        self.assertIsInstance(error, vl.ErrorObject)
        self.assertEqual(error.get_error_code_enum(), vl.ErrorCodeEnum.CONNECTION_DNS_ERROR)
        text = error.get_message_formatted()
        self.assertIn(REASON, text)
        self.assertFalse(any(ord(c) < 0x20 or ord(c) == 0x7F for c in text), repr(text))
        self.assertEqual(peer.connections, 0)
        self.assertEqual(peer.received, b"")

    def test_refused_for_id_connect_and_a_later_destination(self):
        for case, host in REFUSED.items():
            for way, call in (("connect", connect_error), ("id", id_error)):
                with self.subTest(case=case, way=way, given="at construction"):
                    peer = RecordingPeer(self)
                    client = vl.VorlanLink(host, peer.port)
                    self.addCleanup(client.disconnect)
                    self.assert_refused(bounded(lambda: call(client), client), peer)
                with self.subTest(case=case, way=way, given="set_destination_host"):
                    peer = RecordingPeer(self)
                    client = vl.VorlanLink("127.0.0.1", peer.port)
                    self.addCleanup(client.disconnect)
                    client.set_destination_host(host, peer.port)
                    self.assert_refused(bounded(lambda: call(client), client), peer)

    def test_a_plain_name_still_reaches_the_peer(self):
        for host in ("127.0.0.1", "localhost"):
            with self.subTest(host=host):
                peer = RecordingPeer(self)
                client = vl.VorlanLink(host, peer.port)
                self.addCleanup(client.disconnect)
                error = bounded(lambda: client.id(LIMIT / 3), client)
                self.assertIsInstance(error, vl.ErrorObject)
                self.assertNotEqual(error.get_error_code_enum(), vl.ErrorCodeEnum.CONNECTION_DNS_ERROR)
                self.assertEqual(peer.connections, 1)
                self.assertIn(b"\r\nHost: " + host.encode() + b"\r\n", peer.received)


if __name__ == "__main__":
    unittest.main()
