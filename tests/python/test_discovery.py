import datetime
import threading
import time
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion

WAIT_LIMIT = 20.0  # bounded waits for other threads; never reached when all is well


def scan_in_thread(enter, timeout):
    """Runs AutoDiscovery(timeout).discover() on a new thread that `enter` moved into its network."""
    outcome = {}
    started = threading.Event()

    def body():
        try:
            reason = enter()
            if reason:
                outcome["skip"] = reason
                return
            discovery = vl.AutoDiscovery(timeout)
            started.set()
            begin = time.monotonic()
            outcome["found"] = discovery.discover()
            outcome["elapsed"] = time.monotonic() - begin
        except BaseException as error:  # handed to the test thread
            outcome["error"] = error
        finally:
            started.set()

    thread = threading.Thread(target=body, daemon=True)
    thread.start()
    return thread, started, outcome


class Values(unittest.TestCase):
    def test_no_constructor_for_devices(self):
        with self.assertRaisesRegex(TypeError, "DiscoveredDevice: No constructor defined!"):
            vl.DiscoveredDevice()

    def test_timeout_argument(self):
        for value in (None, 3, "3"):
            with self.subTest(value=value), self.assertRaises(TypeError):
                vl.AutoDiscovery(value)
        for value in (datetime.timedelta(milliseconds=1500), 0.25, datetime.timedelta(microseconds=-1)):
            with self.subTest(value=value):
                self.assertIsInstance(vl.AutoDiscovery(discovery_timeout=value), vl.AutoDiscovery)
        self.assertIn("datetime.timedelta(seconds=3)", vl.AutoDiscovery.__init__.__doc__)


class Discovery(unittest.TestCase):
    def setUp(self):
        network, reason = companion.discovery_network()
        if network is None:
            self.skipTest("no private test network: " + reason)
        self.network = network
        self.addCleanup(network.close)

    def scan(self, answers, timeout):
        reason = self.network.start(answers)
        if reason:
            self.fail("responder did not start: " + reason)
        thread, started, outcome = scan_in_thread(self.network.enter_client_side, timeout)
        self.addCleanup(thread.join, WAIT_LIMIT)
        return thread, outcome

    def finish(self, thread, outcome):
        thread.join(WAIT_LIMIT)
        self.assertFalse(thread.is_alive())
        if "skip" in outcome:
            self.skipTest("cannot enter the private network: " + outcome["skip"])
        if "error" in outcome:
            raise outcome["error"]
        return outcome["found"]

    def test_answers_become_devices(self):
        port_8016 = bytes([0x50, 0x1F])
        recovery_8017 = bytes([0x51, 0x1F, 0x01])
        thread, outcome = self.scan([port_8016, recovery_8017], datetime.timedelta(milliseconds=400))
        found = self.finish(thread, outcome)
        address = companion.DiscoveryNetwork.responder_address
        self.assertEqual([(d.ip_address, d.port, d.recovery_mode) for d in found],
                         [(address, "8016", False), (address, "8017", True)])
        self.assertEqual(found[0].url, address + ":8016")
        self.assertEqual(repr(found[1]), f"DiscoveredDevice(ip_address='{address}', port='8017', recovery_mode=True)")
        self.assertEqual(str(found[0]), repr(found[0]))
        # The interface the answers came in on, for the follow-up; the texts above leave it out.
        self.assertEqual([d.interface_name for d in found], ["c0", "c0"])
        with self.assertRaises(AttributeError):
            found[0].interface_name = "eth9"
        with self.assertRaises(AttributeError):
            found[0].port = "1"
        self.assertGreaterEqual(outcome["elapsed"], 0.39)  # the timeout reached the library as 400 ms

    def test_scan_releases_the_interpreter_lock(self):
        # While the scan listens, this thread runs Python: with the lock held it would stand still
        # until the scan had ended.
        thread, outcome = self.scan([bytes([0x50, 0x1F])], 3.0)
        self.assertTrue(self.network.wait_for_probes(1, WAIT_LIMIT))
        self.assertTrue(thread.is_alive())
        self.assertNotIn("found", outcome)
        found = self.finish(thread, outcome)
        self.assertEqual([d.port for d in found], ["8016"])

    def test_each_scan_gives_new_objects(self):
        reason = self.network.start([bytes([0x50, 0x1F])])
        self.assertEqual(reason, "")
        results = []
        for _ in range(2):
            thread, _, outcome = scan_in_thread(self.network.enter_client_side, 0.3)
            results.append(self.finish(thread, outcome))
        first, second = results
        self.assertIsNot(first[0], second[0])
        self.assertEqual((first[0].ip_address, first[0].port), (second[0].ip_address, second[0].port))


class FollowUp(unittest.TestCase):
    def test_destination_names_the_interface_to_leave_through(self):
        body = ('{"status":"SUCCESS","workstation":{"protocol_version":12,"serial_number":"QN4-0042",'
                '"model_name":"QN4","system_name":"bench","mode":"EMULATION"}}')
        stand_in = companion.HttpStandIn("HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s"
                                         % (len(body), body))
        for client_class in (vl.VorlanLink, vl.VorlanLinkExc):
            with self.subTest(client=client_class.__name__):
                link = client_class("127.0.0.1", "9")
                link.set_destination_host("127.0.0.1", stand_in.port, interface_name="lo")
                self.assertEqual(link.id(10.0).serial_number, "QN4-0042")
                # No interface of that name: the fetch fails instead of going where the routes lead.
                asked = len(stand_in.requests())
                link.set_destination_host("127.0.0.1", stand_in.port, "vl-none0")
                error = link.id(10.0)
                self.assertIsInstance(error, vl.ErrorObject)
                self.assertIs(error.get_error_code_enum(), vl.ErrorCodeEnum.CONNECTION_FAILED)
                self.assertEqual(len(stand_in.requests()), asked)
                # A destination given without one goes where the routes lead again.
                link.set_destination_host("127.0.0.1", stand_in.port)
                self.assertEqual(link.id(10.0).serial_number, "QN4-0042")
        self.assertIn("interface_name", vl.VorlanLink.set_destination_host.__doc__)


class LoopbackOnly(unittest.TestCase):
    def test_returns_empty_at_once(self):
        thread, _, outcome = scan_in_thread(companion.enter_loopback_only_host, datetime.timedelta(seconds=60))
        thread.join(WAIT_LIMIT)
        self.assertFalse(thread.is_alive())
        if "skip" in outcome:
            self.skipTest("cannot isolate a thread: " + outcome["skip"])
        if "error" in outcome:
            raise outcome["error"]
        self.assertEqual(outcome["found"], [])


if __name__ == "__main__":
    unittest.main()
