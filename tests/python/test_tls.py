import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion
from client_helpers import bounded

Flags = vl.VorlanLinkConnectionFlags
Code = vl.ErrorCodeEnum


class Configuration(unittest.TestCase):
    def test_defaults_and_copies(self):
        configuration = vl.TlsConfiguration()
        self.assertEqual((configuration.trusted_ca_files, configuration.trusted_ca_certificates,
                          configuration.trusted_cert_fingerprints, configuration.certificate_hostname),
                         ([], [], [], ""))
        configuration.trusted_ca_files.append("lost.pem")
        self.assertEqual(configuration.trusted_ca_files, [])
        configuration.trusted_ca_files = ("a.pem", b"b.pem")
        self.assertEqual(configuration.trusted_ca_files, ["a.pem", "b.pem"])
        self.assertEqual(vl.TlsConfiguration(certificate_hostname="qn4").certificate_hostname, "qn4")

    def test_wrong_types_are_refused(self):
        for build in (lambda: vl.TlsConfiguration("single.pem"), lambda: vl.TlsConfiguration([1]),
                      lambda: setattr(vl.TlsConfiguration(), "certificate_hostname", 3)):
            with self.assertRaises(TypeError):
                build()
        for cls in (vl.TlsCertificateInfo, vl.TlsVerificationResult):
            with self.assertRaises(TypeError):
                cls()


class Trust(unittest.TestCase):
    def connect(self, server, configuration, flags=0, issuers=()):
        workstation = companion.tls_workstation(server, list(issuers))
        self.addCleanup(workstation.stop)
        client = vl.VorlanLink(workstation.address, str(workstation.port),
                               Flags.USE_SSL | Flags.SSL_DO_NOT_USE_SYSTEM_CAS | flags)
        self.addCleanup(client.disconnect)
        client.ssl_set_tls_configuration(configuration)
        return client, bounded(client.connect, client)

    def test_a_server_signed_by_a_trusted_ca(self):
        ca = companion.make_ca()
        server = companion.make_server_certificate(ca)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        ca_file = pathlib.Path(folder.name) / "ca.pem"
        ca_file.write_text(ca.pem)
        for configuration in (vl.TlsConfiguration(trusted_ca_certificates=[ca.pem]),
                              vl.TlsConfiguration(trusted_ca_files=[str(ca_file)])):
            with self.subTest(files=configuration.trusted_ca_files):
                client, error = self.connect(server, configuration)
                self.assertFalse(error, str(error))
                result = client.ssl_get_last_verification_result()
                self.assertTrue(result.trusted_by_system)
                chain = result.chain
                self.assertIsNot(chain, result.chain)
                del result
                leaf = chain[0]
                self.assertEqual(leaf.sha256_fingerprint, server.fingerprint)
                self.assertEqual(leaf.common_name, "localhost")
                self.assertIn("localhost", leaf.sans)
                self.assertFalse(leaf.is_expired)
                self.assertLess(leaf.valid_from, leaf.valid_until)
                with self.assertRaises(AttributeError):
                    leaf.common_name = "other"

    def test_a_self_signed_server_is_refused_unless_pinned(self):
        server = companion.make_self_signed_server_certificate()
        client, error = self.connect(server, vl.TlsConfiguration())
        self.assertIs(error.get_error_code_enum(), Code.TLS_HANDSHAKE_FAILED)
        refused = client.ssl_get_last_verification_result()
        self.assertFalse(refused.trusted_by_system)
        self.assertTrue(refused.error_message)
        self.assertEqual(refused.chain[0].sha256_fingerprint, server.fingerprint)

        client, error = self.connect(server, vl.TlsConfiguration(trusted_cert_fingerprints=[server.fingerprint]))
        self.assertFalse(error, str(error))
        self.assertTrue(client.ssl_get_last_verification_result().trusted_by_system)
        self.assertTrue(client.is_connected())

        # Any usual spelling of the same fingerprint, hashlib's hexdigest among them.
        for spelling in (server.fingerprint.lower(), server.fingerprint.replace(":", "").lower()):
            with self.subTest(spelling=spelling):
                client, error = self.connect(server, vl.TlsConfiguration(trusted_cert_fingerprints=[spelling]))
                self.assertFalse(error, str(error))
                self.assertTrue(client.ssl_get_last_verification_result().trusted_by_system)

    def test_the_raising_client_raises_the_refusal(self):
        server = companion.make_self_signed_server_certificate()
        workstation = companion.tls_workstation(server)
        self.addCleanup(workstation.stop)
        client = vl.VorlanLinkExc(workstation.address, str(workstation.port), Flags.USE_SSL)
        with self.assertRaises(vl.VorlanLinkException) as raised:
            bounded(client.connect, client)
        self.assertIs(raised.exception.error.get_error_code_enum(), Code.TLS_HANDSHAKE_FAILED)
        self.assertFalse(client.ssl_get_last_verification_result().trusted_by_system)


class UnusableEntries(unittest.TestCase):
    def test_reported_once_when_set_and_not_at_each_connect(self):
        # In a process of its own, whose standard error the library writes to directly.
        script = textwrap.dedent("""
            import os, sys, tempfile
            import _vorlan_link as vl
            import vorlan_test_companion as companion
            Flags = vl.VorlanLinkConnectionFlags
            ca = companion.make_ca()
            workstation = companion.tls_workstation(companion.make_server_certificate(ca), [])
            folder = tempfile.mkdtemp()
            fifo = os.path.join(folder, "ca.fifo")
            os.mkfifo(fifo)
            client = vl.VorlanLink(workstation.address, str(workstation.port),
                                   Flags.USE_SSL | Flags.SSL_DO_NOT_USE_SYSTEM_CAS)
            client.ssl_set_tls_configuration(vl.TlsConfiguration(
                trusted_ca_files=[fifo, os.path.join(folder, "missing.pem")], trusted_ca_certificates=[ca.pem],
                trusted_cert_fingerprints=["no fingerprint"]))
            print("-- set", file=sys.stderr, flush=True)
            for _ in range(2):
                assert not client.connect()
                client.disconnect()
            print("-- connected twice", file=sys.stderr, flush=True)
            workstation.stop()
        """)
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                              env=os.environ.copy())
        self.assertEqual(done.returncode, 0, done.stderr)
        at_set, _, after_set = done.stderr.partition("-- set\n")
        self.assertIn("-- connected twice", after_set)
        lines = at_set.splitlines()
        self.assertEqual(len(lines), 3, at_set)
        self.assertEqual(sum(line.startswith("SSL: trusted certificate fingerprint 'no fingerprint'") for line in lines),
                         1, at_set)
        self.assertEqual(sum(line.startswith("SSL: could not load custom CA file '") for line in lines), 2, at_set)
        self.assertNotIn("SSL:", after_set)


if __name__ == "__main__":
    unittest.main()
