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


class ExporterOptions(unittest.TestCase):
    def test_options_are_copies(self):
        options = vl.xml.ExportOptions()
        self.assertEqual((options.generator, options.generator_version, options.compact_xml),
                         ("lib_vorlan_link", "0.1", False))
        options.generator = "mine"
        exporter = vl.xml.VXmlExporter(options)
        options.generator = "changed later"
        exporter.get_options().generator = "changed copy"
        self.assertEqual(exporter.get_generator(), "mine")

    def test_constructor_by_keywords(self):
        exporter = vl.xml.VXmlExporter(generator="lab", generator_version="2", compact_xml=True)
        self.assertTrue(exporter.produces_compact_xml())
        self.assertEqual(exporter.get_generator_version(), "2")
        self.assertEqual(vl.xml.VXmlExporter.get_file_version(), 4)


class ExporterOutput(unittest.TestCase):
    def test_generator_reaches_the_file(self):
        exporter = vl.xml.VXmlExporter("lab-app", "9.9")
        text = exporter.serialize_as_file_standalone(sample(), "a comment")
        self.assertIsInstance(text, str)
        self.assertIn("lab-app", text)
        self.assertIn("a comment", text)
        root = exporter.get_xml_element_tree(sample())
        self.assertEqual(root.tag, "dataset")
        self.assertIsNotNone(root.find("vorlan-fileinfo"))

    def test_save_with_each_path_type(self):
        exporter = vl.xml.VXmlExporter()
        expected = exporter.serialize(sample())
        self.assertIsInstance(expected, str)
        with tempfile.TemporaryDirectory() as directory:
            cases = {
                "str": os.path.join(directory, "a", "s.xml"),
                "bytes": os.fsencode(os.path.join(directory, "b", "b.xml")),
                "PathLike": pathlib.Path(directory) / "c" / "p.xml",
            }
            for name, path in cases.items():
                with self.subTest(name):
                    error = exporter.save_as_file_standalone(sample(), path)
                    self.assertFalse(error)
                    written = pathlib.Path(os.fsdecode(path)).read_text(encoding="utf-8")
                    self.assertIn("Voltage", written)

    def test_unwritable_path_gives_error_value(self):
        exporter = vl.xml.VXmlExporter()
        with tempfile.TemporaryDirectory() as directory:
            blocker = pathlib.Path(directory) / "file"
            blocker.write_text("x")
            error = exporter.save_as_file_standalone(sample(), blocker / "below" / "x.xml")
            self.assertTrue(error)

    def test_a_name_with_a_zero_character_raises_and_writes_nothing(self):
        exporter = vl.xml.VXmlExporter()
        with tempfile.TemporaryDirectory() as directory:
            written = os.path.join(directory, "written.xml")
            for name in (written + "\0.txt", os.fsencode(written) + b"\0.txt"):
                with self.subTest(type(name).__name__), \
                        self.assertRaisesRegex(TypeError, "must not contain a zero character"):
                    exporter.save_as_file_standalone(sample(), name)
            self.assertEqual(os.listdir(directory), [])

    def test_wrong_types_raise(self):
        exporter = vl.xml.VXmlExporter()
        for bad in (vl.DatasetInfo(), "text"):
            with self.subTest(type(bad).__name__), self.assertRaises(TypeError):
                exporter.serialize(bad)
        with self.assertRaises(TypeError):
            exporter.save_as_file_standalone(sample(), 42)


if __name__ == "__main__":
    unittest.main()
