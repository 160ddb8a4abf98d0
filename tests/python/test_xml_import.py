import os
import pathlib
import tempfile
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion


def sample():
    return companion.make_dc_dataset(
        "CV", "CV", [("Time", "s", "urn:time"), ("Voltage", "V", "urn:volt")], [[0.0, 0.5], [1.25, -2.0]]
    )


class RoundTrip(unittest.TestCase):
    def setUp(self):
        self.exporter = vl.xml.VXmlExporter("lab", "1")
        self.importer = vl.xml.VXmlImporter()
        self.original = sample()

    def assertSameDc(self, got):
        self.assertIsInstance(got, vl.DcDataset)
        self.assertEqual(got.get_tracks(), self.original.get_tracks())
        self.assertTrue(got.get_header() == self.original.get_header())

    def test_from_memory(self):
        text = self.exporter.serialize_as_file_standalone(self.original, "note")
        for name, method in (("untyped", self.importer.import_from_memory),
                             ("dc", self.importer.import_from_memory_as_dc_dataset)):
            with self.subTest(name):
                imported = method(text.encode())
                self.assertSameDc(imported.object)
                self.assertEqual((imported.file_info.generator, imported.file_info.comment), ("lab", "note"))

    def test_from_file_each_path_type(self):
        with tempfile.TemporaryDirectory() as directory:
            base = os.path.join(directory, "m.xml")
            self.assertFalse(self.exporter.save_as_file_standalone(self.original, base))
            for path in (base, os.fsencode(base), pathlib.Path(base)):
                with self.subTest(type(path).__name__):
                    self.assertSameDc(self.importer.import_from_file(path).object)
                    self.assertSameDc(self.importer.import_from_file_as_dc_dataset(path).object)
                    self.assertEqual(self.importer.read_file_info(path).generator, "lab")

    def test_bare_element(self):
        self.assertSameDc(self.importer.deserialize(self.exporter.serialize(self.original).encode()))

    def test_file_info_outlives_import(self):
        text = self.exporter.serialize_as_file_standalone(self.original).encode()
        imported = self.importer.import_from_memory(text)
        info = imported.file_info
        info.comment = "changed"
        self.assertEqual(imported.file_info.comment, "changed")
        del imported
        self.assertEqual(info.generator, "lab")


class ImportErrors(unittest.TestCase):
    def test_error_values(self):
        importer = vl.xml.VXmlImporter()
        dc_text = vl.xml.VXmlExporter().serialize_as_file_standalone(sample()).encode()
        cases = {
            "wrong type": importer.import_from_memory_as_eis_dataset(dc_text),
            "not xml": importer.import_from_memory(b"<<<"),
            "empty": importer.import_from_memory(b""),
            "truncated": importer.import_from_memory(dc_text[: len(dc_text) // 2]),
            "missing file": importer.import_from_file(os.path.join(tempfile.gettempdir(), "no", "such.xml")),
            "bad element": importer.deserialize(b"<nothing/>"),
        }
        for name, result in cases.items():
            with self.subTest(name):
                self.assertIsInstance(result, vl.ErrorObject)
                self.assertTrue(result)
        self.assertEqual(cases["wrong type"].get_error_code_enum(), vl.ErrorCodeEnum.RESOURCE_CONTENT_INVALID)

    def test_data_must_be_bytes(self):
        with self.assertRaises(TypeError):
            vl.xml.VXmlImporter().import_from_memory("<text/>")

    def test_a_name_with_a_zero_character_is_refused_and_reads_nothing(self):
        importer = vl.xml.VXmlImporter()
        with tempfile.TemporaryDirectory() as directory:
            ok = os.path.join(directory, "ok.xml")
            self.assertFalse(vl.xml.VXmlExporter().save_as_file_standalone(sample(), ok))
            methods = (importer.import_from_file, importer.import_from_file_as_measurement,
                       importer.import_from_file_as_dc_dataset, importer.import_from_file_as_eis_dataset,
                       importer.read_file_info)
            for name in (ok + "\0.x", os.fsencode(ok) + b"\0.x"):
                for method in methods:
                    with self.subTest(method=method.__name__, name=type(name).__name__):
                        error = method(name)
                        self.assertIsInstance(error, vl.ErrorObject)
                        self.assertIs(error.get_error_code_enum(), vl.ErrorCodeEnum.FILE_COULD_NOT_BE_OPENED)
                        self.assertIn("must not contain a zero character", error.get_message_formatted())

    def test_names_that_are_not_utf8_are_refused_at_import(self):
        importer = vl.xml.VXmlImporter()
        exporter = vl.xml.VXmlExporter()
        text = exporter.serialize_as_file_standalone(sample()).encode()
        bare = exporter.serialize(sample()).encode()
        self.assertIn(b"Voltage", text)
        for result in (importer.import_from_memory(text.replace(b"Voltage", b"Volt\xffage")),
                       importer.import_from_memory_as_dc_dataset(text.replace(b"Voltage", b"Volt\xffage")),
                       importer.deserialize(bare.replace(b"Voltage", b"Volt\xffage"))):
            self.assertIsInstance(result, vl.ErrorObject)
            self.assertIs(result.get_error_code_enum(), vl.ErrorCodeEnum.RESOURCE_CONTENT_INVALID)
            self.assertIn("is not valid UTF-8", str(result))
        # A reference to the zero character would have cut the name short at it.
        cut = importer.import_from_memory(text.replace(b"Voltage", b"Volt&#0;age"))
        self.assertIsInstance(cut, vl.ErrorObject)
        self.assertIn("a reference to the zero character", str(cut))
        # A name that is UTF-8 comes back as it was.
        imported = importer.import_from_memory_as_dc_dataset(text.replace(b"Voltage", "\u00b5Volt \u2126".encode()))
        self.assertEqual(imported.object.get_dc_dimensions()[1], "\u00b5Volt \u2126")

if __name__ == "__main__":
    unittest.main()
