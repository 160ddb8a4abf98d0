import os
import pathlib
import tempfile
import threading
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion
from _vorlan_link import meas
from client_helpers import LIMIT, WorkstationCase, bounded

R = vl.ResourceTypeEnum
Code = vl.ErrorCodeEnum


class Handle(unittest.TestCase):
    def test_an_empty_and_a_known_handle(self):
        empty = vl.Resource()
        self.assertEqual((empty.is_valid(), empty.get_id(), empty.get_type(), empty.get_size()),
                         (False, "", R.UNDEFINED, 0))
        known = vl.Resource.from_id(R.WAVE, b"wave-1")
        self.assertEqual((known.is_valid(), known.get_id(), known.get_type(), known.get_name()),
                         (True, "wave-1", R.WAVE, ""))
        self.assertFalse(vl.Resource.from_id(R.WAVE, "").is_valid())
        with self.assertRaises(TypeError):
            vl.Resource.from_id(2, "x")

    def test_the_chunk_limit_is_a_read_only_class_attribute(self):
        self.assertEqual(vl.Resource.DATA_CHUNK_SIZE_LIMIT, 393216)
        self.assertEqual(vl.Resource().DATA_CHUNK_SIZE_LIMIT, 393216)
        with self.assertRaises(AttributeError):
            vl.Resource.DATA_CHUNK_SIZE_LIMIT = 1

    def test_a_file_name_with_a_zero_character_is_an_error_value_that_touches_no_file(self):
        client = vl.VorlanLink("127.0.0.1", "9")
        with tempfile.TemporaryDirectory() as directory:
            name = os.path.join(directory, "keep.bin")
            pathlib.Path(name).write_bytes(b"precious")
            for call in (lambda: client.create_resource_from_file(R.WAVE, name + "\0.x"),
                         lambda: client.download_resource_to_file(vl.Resource.from_id(R.WAVE, "r1"),
                                                                   os.fsencode(name) + b"\0.x")):
                self.assertIs(call().get_error_code_enum(), Code.CONNECTION_NOT_ESTABLISHED)
            self.assertEqual(pathlib.Path(name).read_bytes(), b"precious")
            self.assertEqual(os.listdir(directory), ["keep.bin"])

    def test_without_a_connection(self):
        client = vl.VorlanLink("127.0.0.1", "9")
        self.assertIs(client.create_resource(R.WAVE, "w").get_error_code_enum(), Code.CONNECTION_NOT_ESTABLISHED)
        with self.assertRaises(vl.VorlanLinkException):
            vl.VorlanLinkExc("127.0.0.1", "9").get_available_resources(R.WAVE)


class RoundTrip(WorkstationCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def appends(self):
        return [r for r in self.workstation.requests() if r["do"] == "/WAVE/append"]

    def test_create_fill_read_list_refresh_download_delete(self):
        client = self.client()
        resource = client.create_resource(R.WAVE, "triangle")
        self.assertTrue(resource.is_valid())
        self.assertEqual((resource.get_name(), resource.get_type()), ("triangle", R.WAVE))
        pieces = [b"abc", bytearray(b"defgh"), memoryview(b"ijklmnopqrstuvwxyz")]
        for piece in pieces:
            self.assertFalse(client.append_to_resource(resource, piece))
        content = b"".join(bytes(p) for p in pieces)
        self.assertEqual(client.retrieve_resource(resource), content)
        self.assertEqual(client.retrieve_resource(resource, 10, 5), content[5:15])
        self.assertEqual(client.retrieve_resource(resource, offset=5, limit=10), content[5:15])
        earlier = vl.Resource.from_id(R.WAVE, resource.get_id())
        self.assertFalse(client.get_updated_resource_info(resource))
        self.assertEqual(resource.get_size(), len(content))
        self.assertEqual(earlier.get_size(), 0)
        listed = client.get_available_resources(R.WAVE)
        self.assertEqual([r.get_id() for r in listed], [resource.get_id()])
        target = pathlib.Path(self.folder.name) / "wave.bin"
        self.assertFalse(client.download_resource_to_file(resource, target))
        self.assertEqual(target.read_bytes(), content)
        self.assertFalse(client.delete_resource(resource))
        self.assertTrue(resource.is_valid())
        self.assertEqual(client.get_available_resources(R.WAVE), [])

    def test_buffers_must_be_contiguous_and_empty_data_sends_nothing(self):
        client = self.client()
        resource = client.create_resource(R.WAVE, "w")
        self.assertFalse(client.append_to_resource(resource, b""))
        self.assertEqual(self.appends(), [])
        with self.assertRaises(BufferError):
            client.append_to_resource(resource, memoryview(b"abcdef")[::2])
        with self.assertRaises(TypeError):
            client.append_to_resource(resource, "text")
        self.assertEqual(self.appends(), [])
        self.assertEqual(client.retrieve_resource(resource), b"")

    def test_a_large_append_goes_in_chunks(self):
        client = self.client()
        resource = client.create_resource(R.WAVE, "w")
        data = bytes(range(256)) * 1536 + b"!"
        self.assertEqual(len(data), vl.Resource.DATA_CHUNK_SIZE_LIMIT + 1)
        self.assertFalse(bounded(lambda: client.append_to_resource(resource, data), client))
        self.assertEqual(len(self.appends()), 2)
        self.assertEqual(companion.resource_content(self.workstation, resource.get_id()), data)

    def test_a_failed_download_keeps_the_old_file(self):
        client = self.client()
        target = pathlib.Path(self.folder.name) / "kept.bin"
        target.write_bytes(b"old content")
        error = client.download_resource_to_file(vl.Resource.from_id(R.WAVE, "missing"), str(target))
        self.assertIs(error.get_error_code_enum(), Code.ID_NOT_FOUND)
        self.assertEqual(target.read_bytes(), b"old content")
        self.assertEqual(os.listdir(self.folder.name), ["kept.bin"])
        with self.assertRaises(vl.VorlanLinkException):
            self.client(vl.VorlanLinkExc).download_resource_to_file(vl.Resource.from_id(R.WAVE, "missing"), target)

    def test_upload_from_a_file(self):
        client = self.client()
        source = pathlib.Path(self.folder.name) / "upload.bin"
        source.write_bytes(b"\x00\x01wave\xff")
        named = client.create_resource_from_file(R.WAVE, source)
        self.assertEqual(named.get_name(), "upload.bin")
        self.assertEqual(client.retrieve_resource(named), b"\x00\x01wave\xff")
        renamed = client.create_resource_from_file(R.WAVE, os.fsencode(source), "renamed")
        self.assertEqual(renamed.get_name(), "renamed")
        with self.assertRaises(TypeError):
            client.create_resource_from_file(R.WAVE, 42)

    def test_a_stored_resource_is_listed_and_read(self):
        companion.put_resource(self.workstation, {"resource_id": "held-1", "type": "WAVE", "name": "held"},
                               b"payload")
        client = self.client(vl.VorlanLinkExc)
        [held] = client.get_available_resources(R.WAVE)
        self.assertEqual((held.get_id(), held.get_size()), ("held-1", 7))
        self.assertEqual(client.retrieve_resource(held, 3), b"pay")
        with self.assertRaises(vl.VorlanLinkException):
            client.retrieve_resource(vl.Resource.from_id(R.WAVE, "gone"))


class RefreshWhileUsed(WorkstationCase):
    def test_a_refresh_fills_in_the_handle_only_once_the_answer_is_in(self):
        client = self.client()
        client.set_request_timeout(LIMIT)
        resource = client.create_resource(R.WAVE, "w")
        info = {"resource_id": resource.get_id(), "type": "WAVE", "name": "renamed", "created": "2026-12-17T10:00:00",
                "updated": "2026-12-17T11:00:00", "size": 3}
        held = self.workstation.hold_replies("/WAVE/info", {"resource": info}, LIMIT)
        sent = len(self.workstation.requests())
        outcome = []
        caller = threading.Thread(target=lambda: outcome.append(client.get_updated_resource_info(resource)))
        caller.start()
        self.assertTrue(self.workstation.wait_for_requests(sent + 1, LIMIT))
        # While the request waits, the handle is the script's, as it was.
        self.assertEqual((resource.get_name(), resource.get_size()), ("w", 0))
        held.release()
        caller.join(LIMIT)
        self.assertFalse(caller.is_alive())
        self.assertEqual([bool(error) for error in outcome], [False])
        self.assertEqual((resource.get_name(), resource.get_size()), ("renamed", 3))

    def test_a_failed_refresh_leaves_the_handle_as_it_was(self):
        missing = vl.Resource.from_id(R.WAVE, "missing")
        self.assertIs(self.client().get_updated_resource_info(missing).get_error_code_enum(), Code.ID_NOT_FOUND)
        with self.assertRaises(vl.VorlanLinkException):
            self.client(vl.VorlanLinkExc).get_updated_resource_info(missing)
        self.assertEqual((missing.get_id(), missing.get_name(), missing.get_size()), ("missing", "", 0))


class TextsThatAreNotUtf8(WorkstationCase):
    """A WebSocket peer ends the connection at a text message that is not UTF-8: such a name or id is
    refused before anything is sent, and the connection and the job running on it go on."""

    def setUp(self):
        super().setUp()
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def test_a_name_or_id_that_is_not_utf8_is_refused_before_it_is_sent(self):
        self.workstation.run_jobs("", hold_end=True)
        client = self.client()
        client.set_request_timeout(LIMIT)
        sent = len(self.workstation.requests())
        outcome = []
        runner = threading.Thread(target=lambda: outcome.append(client.do_job(meas.OcvJob(1.0, 10.0))))
        runner.start()
        self.assertTrue(self.workstation.wait_for_requests(sent + 1, LIMIT))
        target = pathlib.Path(self.folder.name) / "kept.bin"
        target.write_bytes(b"old content")
        latin1 = vl.Resource.from_id(R.WAVE, b"wave-\xfc")
        calls = {
            "create_resource": ("name", lambda: client.create_resource(R.WAVE, b"Messung_\xe4.dat")),
            "an explicit upload name": ("name", lambda: client.create_resource_from_file(
                R.WAVE, pathlib.Path(__file__), b"\xff\xfe")),
            "get_updated_resource_info": ("resource_id", lambda: client.get_updated_resource_info(latin1)),
            "append_to_resource": ("resource_id", lambda: client.append_to_resource(latin1, b"abc")),
            "retrieve_resource": ("resource_id", lambda: client.retrieve_resource(latin1)),
            "download_resource_to_file": ("resource_id", lambda: client.download_resource_to_file(latin1, target)),
            "delete_resource": ("resource_id", lambda: client.delete_resource(latin1)),
        }
        for name, (member, call) in calls.items():
            with self.subTest(call=name):
                before = len(self.workstation.requests())
                error = bounded(call, client)
                self.assertIsInstance(error, vl.ErrorObject)
                self.assertIs(error.get_error_code_enum(), Code.INVALID_PARAMETER)
                self.assertEqual(error.get_message_parameters()[0], member)
                self.assertIn("UTF-8", str(error))
                self.assertEqual(len(self.workstation.requests()), before)
                self.assertEqual(bounded(lambda: client.get_available_resources(R.WAVE), client), [])
        self.assertEqual(target.read_bytes(), b"old content")
        with self.assertRaises(vl.VorlanLinkException) as raised:
            self.client(vl.VorlanLinkExc).create_resource(R.WAVE, b"Messung_\xe4.dat")
        self.assertIs(raised.exception.error.get_error_code_enum(), Code.INVALID_PARAMETER)
        # The job that ran meanwhile is still the workstation's to end.
        client.send_stop(vl.QueueStopModeEnum.QUEUE_STOP_MODE_FLUSH)
        runner.join(LIMIT)
        self.assertFalse(runner.is_alive())
        self.assertFalse(outcome[0], str(outcome[0]))

    def test_a_file_named_in_latin1_uploads_under_the_name_it_meant(self):
        client = self.client()
        # The second name holds a capital with an accent before a degree sign, which also form a
        # UTF-8 sequence; the name as a whole is Latin-1 all the same.
        for name, meant in ((b"Messung_\xe4.dat", "Messung_\u00e4.dat"),
                            (b"Probe_\xc4\xb0_\xfc.dat", "Probe_\u00c4\u00b0_\u00fc.dat")):
            with self.subTest(name=name):
                source = os.path.join(os.fsencode(self.folder.name), name)
                with open(source, "wb") as file:
                    file.write(b"wave")
                resource = bounded(lambda: client.create_resource_from_file(R.WAVE, source), client)
                self.assertIsInstance(resource, vl.Resource, str(resource))
                self.assertEqual(resource.get_name(), meant)
                # The file's own bytes come back from the name.
                self.assertEqual(resource.get_name().encode("latin-1"), name)
                self.assertEqual(client.retrieve_resource(resource), b"wave")
                self.assertEqual(self.workstation.requests()[-1]["do"], "/WAVE/get")


class ChangedWhileRead(WorkstationCase):
    """The pieces of one read come from one resource: a resource replaced under its id, or grown, between
    two pieces fails the read, and a download leaves the file as it was."""

    SIZE = 1000000

    def setUp(self):
        super().setUp()
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def gets(self):
        return len([r for r in self.workstation.requests() if r["do"] == "/WAVE/get"])

    def test_a_read_never_joins_two_resources(self):
        client = self.client()
        client.set_request_timeout(LIMIT)
        target = pathlib.Path(self.folder.name) / "kept.bin"
        old = bytes(range(256)) * (self.SIZE // 256) + bytes(self.SIZE % 256)
        changes = {"replaced under its id by a smaller one": b"n" * 500000,
                   "replaced under its id by a larger one, or grown": old + b"g" * 100000}
        reads = {"retrieve_resource": lambda resource: client.retrieve_resource(resource),
                 "download_resource_to_file": lambda resource: client.download_resource_to_file(resource, target)}
        for change, content in changes.items():
            for read, call in reads.items():
                with self.subTest(change=change, read=read):
                    info = {"resource_id": "wave-1", "type": "WAVE", "name": "wave"}
                    companion.put_resource(self.workstation, info, old)
                    target.write_bytes(b"old content")
                    self.workstation.put_resource_at("/WAVE/get", self.gets() + 2, info, content)
                    error = bounded(lambda: call(vl.Resource.from_id(R.WAVE, "wave-1")), client)
                    self.assertIsInstance(error, vl.ErrorObject)
                    self.assertIs(error.get_error_code_enum(), Code.RESOURCE_CONTENT_INVALID, str(error))
                    self.assertIn("changed while it was read", str(error))
                    self.assertEqual(target.read_bytes(), b"old content")
                    self.assertEqual(os.listdir(self.folder.name), ["kept.bin"])


class LongList(WorkstationCase):
    def test_a_list_of_seventy_thousand_resources_is_read(self):
        # Some 18 MiB of text: more than the longest message the client read before. Building, sending,
        # parsing and converting it takes seconds under the sanitizers, more on a loaded machine.
        self.workstation.put_many_resources("WAVE", "wave-", 70000, 1)
        client = self.client()
        client.set_request_timeout(4 * LIMIT)
        listed = bounded(lambda: client.get_available_resources(R.WAVE), client, 4 * LIMIT)
        self.assertIsInstance(listed, list, str(listed))
        self.assertEqual(len(listed), 70000)
        self.assertEqual((listed[0].get_id(), listed[-1].get_id()),
                         ("wave-" + "0" * 30 + "0", "wave-" + "0" * 26 + "69999"))
        self.assertEqual(listed[-1].get_name(), "measurement 69999.dat")


class CutUpload(WorkstationCase):
    def test_an_upload_cut_by_a_lost_connection_names_the_partial_resource_it_leaves(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        source = pathlib.Path(folder.name) / "upload.bin"
        source.write_bytes(b"u" * 1200000)
        for cls in (vl.VorlanLink, vl.VorlanLinkExc):
            with self.subTest(cls=cls):
                appends = len([r for r in self.workstation.requests() if r["do"] == "/WAVE/append"])
                self.workstation.drop_connection_at("/WAVE/append", appends + 3)
                client = self.client(cls)
                client.set_request_timeout(LIMIT)
                if cls is vl.VorlanLink:
                    error = bounded(lambda: client.create_resource_from_file(R.WAVE, source), client)
                else:
                    with self.assertRaises(vl.VorlanLinkException) as raised:
                        bounded(lambda: client.create_resource_from_file(R.WAVE, source), client)
                    error = raised.exception.error
                self.assertIsInstance(error, vl.ErrorObject)
                self.assertIs(error.get_error_code_enum(), Code.CONNECTION_WAS_CLOSED)
                created = [r for r in self.workstation.requests() if r["do"] == "/WAVE/create"][-1]
                partial = [r["resource_id"] for r in self.workstation.requests() if r["do"] == "/WAVE/append"][-1]
                self.assertEqual(created["name"], "upload.bin")
                self.assertEqual(error.get_message_parameters()[1], partial)
                self.assertIn("'%s' remains on the workstation" % partial, str(error))
                self.assertEqual(companion.resource_content(self.workstation, partial),
                                 b"u" * (2 * vl.Resource.DATA_CHUNK_SIZE_LIMIT))


if __name__ == "__main__":
    unittest.main()
