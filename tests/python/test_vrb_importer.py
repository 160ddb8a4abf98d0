import json
import os
import pathlib
import tempfile
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion

TIME = [0.0, 0.5, 1.0]
VOLTAGE = [0.25, -1.5, 3.0]
Code = vl.ErrorCodeEnum


def dc_file(**kwargs):
    return companion.vrb_dc_file(TIME, VOLTAGE, **kwargs)


class Importer(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.directory = pathlib.Path(directory.name)

    def write(self, name, data):
        path = self.directory / name
        path.write_bytes(data)
        return path

    def assertError(self, result, code):
        self.assertIsInstance(result, vl.ErrorObject)
        self.assertIs(result.get_error_code_enum(), code, str(result))

    def test_the_option(self):
        self.assertFalse(vl.VrbImporter().get_ignore_protocol_version_mismatch())
        self.assertTrue(vl.VrbImporter(True).get_ignore_protocol_version_mismatch())
        importer = vl.VrbImporter(ignore_protocol_version_mismatch=True)
        self.assertTrue(importer.get_ignore_protocol_version_mismatch())
        importer.set_ignore_protocol_version_mismatch(False)
        self.assertFalse(importer.get_ignore_protocol_version_mismatch())
        with self.assertRaises(TypeError):
            vl.VrbImporter("yes")

    def test_a_dc_file_from_memory_and_from_every_path_type(self):
        data = dc_file()
        path = self.write("dc.vrb", data)
        importer = vl.VrbImporter()
        results = [importer.import_from_memory(data), importer.import_from_memory_as_dc_dataset(data)]
        for name in [path, str(path), os.fsencode(path)]:
            results.append(importer.import_from_file(name))
            results.append(importer.import_from_file_as_dc_dataset(name))
        for result in results:
            with self.subTest(result=type(result).__name__):
                self.assertIsInstance(result, vl.DcDataset)
                self.assertEqual(result.get_tracks(), [TIME, VOLTAGE])
                self.assertEqual(result.get_job_info().get_job_id(), "vrb-dc")
        # Every import is a dataset of its own.
        results[0].append(results[1])
        self.assertEqual(results[1].get_row_count(), 3)
        self.assertEqual(results[0].get_row_count(), 6)

    def test_kind_mismatch_is_an_error_value(self):
        importer = vl.VrbImporter()
        dc, eis = dc_file(), companion.vrb_eis_file(3)
        dc_path, eis_path = self.write("dc.vrb", dc), self.write("eis.vrb", eis)
        for result in [importer.import_from_memory_as_eis_dataset(dc), importer.import_from_file_as_eis_dataset(dc_path),
                       importer.import_from_memory_as_dc_dataset(eis),
                       importer.import_from_file_as_dc_dataset(eis_path)]:
            self.assertError(result, Code.RESOURCE_CONTENT_INVALID)
            self.assertEqual(str(result),
                             "resource content invalid: imported dataset type does not match the requested type")
        for result in [importer.import_from_memory(eis), importer.import_from_file(eis_path),
                       importer.import_from_memory_as_eis_dataset(eis),
                       importer.import_from_file_as_eis_dataset(eis_path)]:
            self.assertIsInstance(result, vl.DataSet)
            self.assertNotIsInstance(result, vl.DcDataset)
            if hasattr(vl, "EisDataset"):
                self.assertIsInstance(result, vl.EisDataset)

    def test_import_failures_are_values(self):
        importer = vl.VrbImporter()
        self.assertError(importer.import_from_memory(b""), Code.RESOURCE_CONTENT_INVALID)
        self.assertError(importer.import_from_memory(b"{\"a\":\x00"), Code.JSON_MALFORMED)
        self.assertError(importer.import_from_file(self.directory / "missing.vrb"), Code.FILE_NOT_FOUND)
        self.assertError(importer.import_from_file_as_dc_dataset(str(self.directory / "missing.vrb")),
                         Code.FILE_NOT_FOUND)
        self.assertError(importer.import_from_file(self.write("empty.vrb", b"")), Code.FILE_IS_EMPTY)
        # A cut-off payload no longer matches the size its metadata declares.
        self.assertError(importer.import_from_memory(dc_file()[:-8]), Code.RESOURCE_CONTENT_INVALID)
        self.assertIsInstance(importer.import_from_memory(dc_file()), vl.DcDataset)

    def test_a_dc_payload_that_does_not_fill_its_declared_rows_is_refused(self):
        time, voltage = [0.0, 1.0, 2.0, 3.0], [10.0, 11.0, 12.0, 13.0]
        metadata, payload = companion.vrb_dc_file(time, voltage).split(b"\0", 1)
        declared = json.loads(metadata)
        declared["header"]["number_of_rows"] = 4
        for cut in (0, 8):
            declared["size"] = len(payload) - cut
            data = json.dumps(declared).encode() + b"\0" + payload[:len(payload) - cut]
            with self.subTest(cut=cut):
                result = vl.VrbImporter().import_from_memory(data)
                if cut == 0:
                    self.assertEqual(result.get_tracks(), [time, voltage])
                else:
                    self.assertError(result, Code.RESOURCE_CONTENT_INVALID)
                    self.assertIn("does not hold the declared 4 rows of 2 columns", str(result))

    def test_a_newer_protocol_version(self):
        newer = dc_file(protocol_version=13)
        importer = vl.VrbImporter()
        self.assertError(importer.import_from_memory(newer), Code.PROTOCOL_VERSION_MISMATCH)
        importer.set_ignore_protocol_version_mismatch(True)
        self.assertIsInstance(importer.import_from_memory(newer), vl.DcDataset)
        self.assertIsInstance(vl.VrbImporter().import_from_memory(dc_file(protocol_version=11)), vl.DcDataset)

    def test_arguments_of_the_wrong_type_raise(self):
        importer = vl.VrbImporter()
        data = dc_file()
        for call in [lambda: importer.import_from_memory(bytearray(data)),
                     lambda: importer.import_from_memory(memoryview(data)),
                     lambda: importer.import_from_memory("text"),
                     lambda: importer.import_from_file(3),
                     lambda: importer.import_from_file("a\0b"),
                     lambda: importer.import_from_file_as_eis_dataset(None)]:
            with self.assertRaises(TypeError):
                call()


if __name__ == "__main__":
    unittest.main()
