"""Saving, downloading and uploading under file-system trouble: a file the caller may not write, a
FIFO that nobody reads or writes, a device that never runs dry and a dangling symbolic link, each made
by the test in a folder of its own."""

import os
import pathlib
import signal
import stat
import tempfile
import threading
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion
from client_helpers import LIMIT, WorkstationCase

Code = vl.ErrorCodeEnum
R = vl.ResourceTypeEnum

UNPRIVILEGED = 65534
NO_UNPRIVILEGED_USER = 77


def sample():
    return companion.make_dc_dataset("CV", "CV", [("Time", "s", "urn:time")], [[0.0, 0.5]])


def in_unprivileged_child(body):
    """Runs body() in a forked child as an unprivileged user (or as the caller, who is one already)
    and returns the child's exit code: 0 when body() returned true."""
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            signal.alarm(int(LIMIT))
            if os.geteuid() == 0:
                try:
                    os.setgroups([])
                    os.setresgid(UNPRIVILEGED, UNPRIVILEGED, UNPRIVILEGED)
                    os.setresuid(UNPRIVILEGED, UNPRIVILEGED, UNPRIVILEGED)
                except OSError:
                    code = NO_UNPRIVILEGED_USER
                    raise
            code = 0 if body() else 1
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


def returns_before_a_peer_turns_up(call, fifo, reader, client=None):
    """Runs call() on a thread and returns what it returned, or fails the test when it has not returned
    within LIMIT: then the FIFO gets the peer it waits for (a reader, or a writer) and the client's
    pending calls are cancelled, so the thread ends."""
    outcome = {}
    done = threading.Event()

    def run():
        outcome["value"] = call()
        done.set()

    threading.Thread(target=run, daemon=True).start()
    if done.wait(LIMIT):
        return outcome["value"]
    peer = os.open(fifo, (os.O_RDONLY if reader else os.O_WRONLY) | os.O_NONBLOCK)
    if client is not None:
        client.cancel_pending_operations()
    done.wait(LIMIT)
    os.close(peer)
    raise AssertionError("the call waited for a peer of the FIFO")


class Scratch(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.path = pathlib.Path(self.folder.name)

    def protected_file(self, content):
        """A read-only result of the unprivileged user in a folder anyone may write."""
        os.chmod(self.path, 0o777)
        target = self.path / "result.bin"
        target.write_bytes(content)
        os.chmod(target, 0o444)
        if os.geteuid() == 0:
            os.chown(target, UNPRIVILEGED, UNPRIVILEGED)
        return target


class SaveUnderTrouble(Scratch):
    def test_a_read_only_result_is_not_replaced(self):
        target = self.protected_file(b"protected result")
        code = in_unprivileged_child(lambda: vl.xml.VXmlExporter().save_as_file_standalone(sample(), target)
                                     .get_error_code_enum() is Code.FILE_COULD_NOT_BE_OPENED)
        if code == NO_UNPRIVILEGED_USER:
            self.skipTest("cannot switch to an unprivileged user here")
        self.assertEqual(code, 0)
        self.assertEqual(target.read_bytes(), b"protected result")
        self.assertEqual(os.listdir(self.path), ["result.bin"])

    def test_a_fifo_that_nobody_reads_gives_an_error_at_once(self):
        fifo = self.path / "pipe.xml"
        os.mkfifo(fifo)
        error = returns_before_a_peer_turns_up(
            lambda: vl.xml.VXmlExporter().save_as_file_standalone(sample(), fifo), fifo, reader=True)
        self.assertIs(error.get_error_code_enum(), Code.FILE_COULD_NOT_BE_OPENED)
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

    def test_a_dangling_link_gets_the_file_it_points_to(self):
        (self.path / "results").mkdir()
        os.symlink("results/today.xml", self.path / "latest.xml")
        self.assertFalse(vl.xml.VXmlExporter().save_as_file_standalone(sample(), self.path / "latest.xml"))
        self.assertTrue((self.path / "latest.xml").is_symlink())
        imported = vl.xml.VXmlImporter().import_from_file_as_dc_dataset(self.path / "results" / "today.xml")
        self.assertEqual(imported.object.get_tracks(), [[0.0, 0.5]])


class TransferUnderTrouble(WorkstationCase, Scratch):
    def setUp(self):
        WorkstationCase.setUp(self)
        Scratch.setUp(self)

    def sent(self):
        return [r["do"] for r in self.workstation.requests() if r["do"].startswith("/WAVE/")]

    def test_an_upload_from_a_file_without_an_end_is_refused_before_anything_is_sent(self):
        client = self.client()
        fifo = self.path / "pipe"
        os.mkfifo(fifo)
        for name, source in (("FIFO", fifo), ("device", "/dev/zero")):
            with self.subTest(name):
                error = returns_before_a_peer_turns_up(lambda: client.create_resource_from_file(R.WAVE, source),
                                                       fifo, reader=False, client=client)
                self.assertIsInstance(error, vl.ErrorObject)
                self.assertIs(error.get_error_code_enum(), Code.FILE_COULD_NOT_BE_OPENED)
                self.assertIn("not a regular file", error.get_message_formatted())
        self.assertEqual(self.sent(), [])

    def test_a_download_keeps_a_file_the_caller_may_not_write(self):
        companion.put_resource(self.workstation, {"resource_id": "r1", "type": "WAVE", "name": "w"}, b"new")
        client = self.client()
        target = self.protected_file(b"protected")
        switched = os.geteuid() == 0
        if switched:
            # The client has threads of its own: the whole process is unprivileged for the call.
            os.setresgid(-1, UNPRIVILEGED, -1)
            os.setresuid(-1, UNPRIVILEGED, -1)
        try:
            error = client.download_resource_to_file(vl.Resource.from_id(R.WAVE, "r1"), target)
        finally:
            if switched:
                os.setresuid(-1, 0, -1)
                os.setresgid(-1, 0, -1)
        self.assertIs(error.get_error_code_enum(), Code.FILE_COULD_NOT_BE_OPENED)
        self.assertEqual(target.read_bytes(), b"protected")

    def test_a_download_onto_a_fifo_that_nobody_reads_gives_an_error_at_once(self):
        companion.put_resource(self.workstation, {"resource_id": "r1", "type": "WAVE", "name": "w"}, b"abc")
        client = self.client()
        fifo = self.path / "pipe"
        os.mkfifo(fifo)
        error = returns_before_a_peer_turns_up(
            lambda: client.download_resource_to_file(vl.Resource.from_id(R.WAVE, "r1"), fifo), fifo, reader=True)
        self.assertIs(error.get_error_code_enum(), Code.FILE_COULD_NOT_BE_OPENED)

    def test_a_download_through_a_dangling_link_creates_the_linked_file(self):
        companion.put_resource(self.workstation, {"resource_id": "r1", "type": "WAVE", "name": "w"}, b"content")
        client = self.client()
        os.symlink("missing.bin", self.path / "link.bin")
        self.assertFalse(client.download_resource_to_file(vl.Resource.from_id(R.WAVE, "r1"), self.path / "link.bin"))
        self.assertEqual((self.path / "missing.bin").read_bytes(), b"content")
        self.assertTrue((self.path / "link.bin").is_symlink())


def own(path):
    """Gives `path` to the unprivileged user the refusals run as (it is the caller's already otherwise)."""
    if os.geteuid() == 0:
        os.chown(path, UNPRIVILEGED, UNPRIVILEGED, follow_symlinks=False)


def make_read_only_file(folder):
    own(folder)
    target = folder / "result.xml"
    target.write_bytes(b"kept")
    own(target)
    os.chmod(target, 0o444)
    return target


def make_others_file(folder_mode, file_mode):
    def prepare(folder):
        os.chmod(folder, folder_mode)
        target = folder / "result.xml"
        target.write_bytes(b"kept")
        os.chmod(target, file_mode)
        return target
    return prepare


def make_drop_box(below):
    def prepare(folder):
        own(folder)
        os.chmod(folder, 0o300)
        return folder.joinpath(*below)
    return prepare


def make_directory(folder):
    own(folder)
    (folder / "result.xml").mkdir()
    return folder / "result.xml"


def make_long_link_chain(folder):
    own(folder)
    for i in range(41):
        os.symlink("link%d" % (i + 1), folder / ("link%d" % i))
    return folder / "link0"


def make_file_below_a_file(folder):
    own(folder)
    (folder / "plain").write_bytes(b"kept")
    return folder / "plain" / "sub" / "result.xml"


def make_file_in_a_locked_folder(folder):
    target = folder / "result.xml"
    target.write_bytes(b"kept")
    own(target)
    os.chmod(target, 0o666)
    own(folder)
    os.chmod(folder, 0o555)
    return target


# (case, what it needs of the machine, how the folder is prepared, the save's code, the download's code)
REFUSALS = [
    ("a read-only file", None, make_read_only_file, Code.FILE_COULD_NOT_BE_OPENED, Code.FILE_COULD_NOT_BE_OPENED),
    ("another user's file in a shared folder", "root", make_others_file(0o777, 0o644),
     Code.FILE_COULD_NOT_BE_OPENED, Code.FILE_COULD_NOT_BE_OPENED),
    ("another user's file open to everyone in a folder with the sticky bit", "root", make_others_file(0o1777, 0o666),
     Code.FILE_COULD_NOT_BE_OPENED, Code.FILE_COULD_NOT_BE_OPENED),
    ("a name in a folder the caller may write but not read", None, make_drop_box(["result.xml"]),
     Code.FILE_COULD_NOT_BE_OPENED, Code.FILE_COULD_NOT_BE_OPENED),
    ("a name in folders to be made in a folder the caller may write but not read", None,
     make_drop_box(["new1", "new2", "result.xml"]), Code.FILE_COULD_NOT_BE_OPENED, Code.FILE_COULD_NOT_BE_OPENED),
    ("a file in a folder the caller may not write", None, make_file_in_a_locked_folder,
     Code.FILE_COULD_NOT_BE_OPENED, Code.FILE_COULD_NOT_BE_OPENED),
    ("a directory", None, make_directory, Code.FILE_COULD_NOT_BE_OPENED, Code.FILE_COULD_NOT_BE_OPENED),
    ("a chain of more than 40 links", None, make_long_link_chain,
     Code.FILE_COULD_NOT_BE_OPENED, Code.FILE_COULD_NOT_BE_OPENED),
    ("a folder to be made below a regular file", None, make_file_below_a_file,
     Code.FILE_COULD_NOT_BE_WRITTEN, Code.UNEXPECTED_EXCEPTION),
]


def tree_of(folder):
    """Every entry below `folder` with the content of each regular file, as the test (maybe root) sees it."""
    entries = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = pathlib.Path(root) / name
            entries[str(path.relative_to(folder))] = path.read_bytes() if path.is_file() and not path.is_symlink() \
                else None
    return entries


class SaveRefusals(WorkstationCase, Scratch):
    """Each refusal the README lists, with the code each call returns, as an unprivileged user: nothing is
    written or made, and what was there stays."""

    def setUp(self):
        WorkstationCase.setUp(self)
        Scratch.setUp(self)
        os.chmod(self.path, 0o711)  # the way to each case's folder, for the unprivileged user
        companion.put_resource(self.workstation, {"resource_id": "r1", "type": "WAVE", "name": "w"}, b"new")

    def cases(self):
        for index, (name, needs, prepare, saved, downloaded) in enumerate(REFUSALS):
            if needs == "root" and os.geteuid() != 0:
                continue  # there is no other user to own the file
            folder = self.path / str(index)
            folder.mkdir()
            target = prepare(folder)
            yield name, folder, target, saved, downloaded

    @staticmethod
    def snapshot(folder):
        """What `folder` holds, read with the folder opened to its owner for the moment."""
        mode = stat.S_IMODE(os.stat(folder).st_mode)
        os.chmod(folder, 0o700)
        try:
            return tree_of(folder)
        finally:
            os.chmod(folder, mode)

    def test_a_save_returns_the_code_of_each_refusal(self):
        for name, folder, target, saved, _ in self.cases():
            with self.subTest(name):
                before = self.snapshot(folder)
                code = in_unprivileged_child(
                    lambda: vl.xml.VXmlExporter().save_as_file_standalone(sample(), target).get_error_code_enum()
                    is saved)
                if code == NO_UNPRIVILEGED_USER:
                    self.skipTest("cannot switch to an unprivileged user here")
                self.assertEqual(code, 0, "another code than %s" % saved)
                self.assertEqual(self.snapshot(folder), before)

    def test_a_download_returns_the_code_of_each_refusal(self):
        client = self.client()
        resource = vl.Resource.from_id(R.WAVE, "r1")
        for name, folder, target, _, downloaded in self.cases():
            with self.subTest(name):
                before = self.snapshot(folder)
                switched = os.geteuid() == 0
                if switched:
                    # The client has threads of its own: the whole process is unprivileged for the call.
                    os.setresgid(-1, UNPRIVILEGED, -1)
                    os.setresuid(-1, UNPRIVILEGED, -1)
                try:
                    error = client.download_resource_to_file(resource, target)
                finally:
                    if switched:
                        os.setresuid(-1, 0, -1)
                        os.setresgid(-1, 0, -1)
                self.assertIs(error.get_error_code_enum(), downloaded, error.get_message_formatted())
                self.assertEqual(self.snapshot(folder), before)


class NamesWithAZeroCharacter(WorkstationCase, Scratch):
    """A name with a zero character would reach another file, cut short at the zero: each call that
    takes a file name refuses it as its C++ call does, with FILE_COULD_NOT_BE_OPENED (raised as
    VorlanLinkException by the raising client) and nothing read, written or asked of the workstation;
    only the .vrb importer's argument conversion refuses it, with TypeError."""

    def setUp(self):
        WorkstationCase.setUp(self)
        Scratch.setUp(self)
        companion.put_resource(self.workstation, {"resource_id": "r1", "type": "WAVE", "name": "w"}, b"new")
        self.kept = self.path / "keep.xml"
        self.assertFalse(vl.xml.VXmlExporter().save_as_file_standalone(sample(), self.kept))
        # Unlike anything a call here could write into it.
        self.content = self.kept.read_bytes() + b"<!-- kept -->\n"
        self.kept.write_bytes(self.content)

    def calls(self, client, raising):
        resource = vl.Resource.from_id(R.WAVE, "r1")
        importer = vl.xml.VXmlImporter()
        vrb = vl.VrbImporter()
        returned = [
            ("save_as_file_standalone", lambda name: vl.xml.VXmlExporter().save_as_file_standalone(sample(), name)),
            ("VXmlImporter.import_from_file", importer.import_from_file),
            ("VXmlImporter.import_from_file_as_measurement", importer.import_from_file_as_measurement),
            ("VXmlImporter.import_from_file_as_dc_dataset", importer.import_from_file_as_dc_dataset),
            ("VXmlImporter.import_from_file_as_eis_dataset", importer.import_from_file_as_eis_dataset),
            ("VXmlImporter.read_file_info", importer.read_file_info),
            ("create_resource_from_file", lambda name: client.create_resource_from_file(R.WAVE, name, "up")),
            ("download_resource_to_file", lambda name: client.download_resource_to_file(resource, name)),
        ]
        raised = [
            ("VorlanLinkExc.create_resource_from_file",
             lambda name: raising.create_resource_from_file(R.WAVE, name, "up")),
            ("VorlanLinkExc.download_resource_to_file",
             lambda name: raising.download_resource_to_file(resource, name)),
        ]
        converted = [
            ("VrbImporter.import_from_file", vrb.import_from_file),
            ("VrbImporter.import_from_file_as_dc_dataset", vrb.import_from_file_as_dc_dataset),
            ("VrbImporter.import_from_file_as_eis_dataset", vrb.import_from_file_as_eis_dataset),
        ]
        return returned, raised, converted

    def names(self):
        text = str(self.kept) + "\0.txt"
        return [("str", text), ("bytes", os.fsencode(text)), ("str cut at the name", str(self.kept) + "\0")]

    def assertRefusal(self, error):
        self.assertIsInstance(error, vl.ErrorObject)
        self.assertIs(error.get_error_code_enum(), Code.FILE_COULD_NOT_BE_OPENED)
        self.assertIn("a file name must not contain a zero character", error.get_message_formatted())

    def test_every_call_that_takes_a_file_name_refuses_it_as_its_cpp_call_does(self):
        client, raising = self.client(), self.client(vl.VorlanLinkExc)
        asked = len(self.workstation.requests())
        returned, raised, converted = self.calls(client, raising)
        for kind, name in self.names():
            for call_name, call in returned:
                with self.subTest(call=call_name, name=kind):
                    self.assertRefusal(call(name))
            for call_name, call in raised:
                with self.subTest(call=call_name, name=kind):
                    with self.assertRaises(vl.VorlanLinkException) as refused:
                        call(name)
                    self.assertRefusal(refused.exception.error)
            for call_name, call in converted:
                with self.subTest(call=call_name, name=kind):
                    with self.assertRaisesRegex(TypeError, "a file name must not contain a zero character"):
                        call(name)
        self.assertEqual(len(self.workstation.requests()), asked)
        self.assertEqual(os.listdir(self.path), ["keep.xml"])
        self.assertEqual(self.kept.read_bytes(), self.content)

    def test_a_ca_file_name_is_kept_as_given_for_the_tls_setup_to_refuse(self):
        configuration = vl.TlsConfiguration(trusted_ca_files=[str(self.kept) + "\0.pem"])
        self.assertEqual(configuration.trusted_ca_files, [str(self.kept) + "\0.pem"])
        vl.VorlanLink("127.0.0.1", "9").ssl_set_tls_configuration(configuration)


if __name__ == "__main__":
    unittest.main()
