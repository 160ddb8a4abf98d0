"""A workstation whose answer to the connection's upgrade never ends: the client reads a bounded part
of it and gives up, and both client classes report FAILED_TO_ESTABLISH_WEBSOCKET_CONNECTION, plain and
over TLS (the raising one as VorlanLinkException), never the transport's own status."""

import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion
from client_helpers import bounded

Code = vl.ErrorCodeEnum
Flags = vl.VorlanLinkConnectionFlags

# A refusal whose chunked body goes on inside one line, far beyond what the client reads of it.
HEAD = "HTTP/1.1 401 Unauthorized\r\nTransfer-Encoding: chunked\r\n\r\n1;x="
FILLER = "a" * 65536
CAP = 64 * 1024 * 1024


class EndlessUpgradeAnswer(unittest.TestCase):
    def workstation(self, tls):
        if tls:
            workstation = companion.tls_workstation(companion.make_self_signed_server_certificate())
        else:
            workstation = companion.ScriptedWorkstation()
        self.addCleanup(workstation.stop)
        workstation.flood_after_upgrade_request(HEAD, FILLER, CAP)
        return workstation

    def test_every_client_reports_a_websocket_connection_that_could_not_be_established(self):
        for cls in (vl.VorlanLink, vl.VorlanLinkExc):
            for tls in (False, True):
                with self.subTest(client=cls.__name__, tls=tls):
                    workstation = self.workstation(tls)
                    flags = Flags.USE_SSL | Flags.SKIP_SSL_CERT_VALIDATION if tls else 0
                    client = cls(workstation.address, str(workstation.port), flags)
                    self.addCleanup(client.disconnect)
                    if cls is vl.VorlanLinkExc:
                        with self.assertRaises(vl.VorlanLinkException) as raised:
                            bounded(client.connect, client)
                        error = raised.exception.error
                    else:
                        error = bounded(client.connect, client)
                    self.assertIs(error.get_error_code_enum(), Code.FAILED_TO_ESTABLISH_WEBSOCKET_CONNECTION)
                    self.assertEqual(error.get_message_formatted(), "failed to establish a websocket connection")
                    self.assertFalse(client.is_connected())


if __name__ == "__main__":
    unittest.main()
