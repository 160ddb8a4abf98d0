import os
import pathlib
import tempfile
import threading
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion
from client_helpers import LIMIT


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

    def test_a_name_with_a_zero_character_is_refused_and_nothing_is_written(self):
        exporter = vl.xml.VXmlExporter()
        with tempfile.TemporaryDirectory() as directory:
            written = os.path.join(directory, "written.xml")
            for name in (written + "\0.txt", os.fsencode(written) + b"\0.txt"):
                with self.subTest(type(name).__name__):
                    error = exporter.save_as_file_standalone(sample(), name)
                    self.assertIs(error.get_error_code_enum(), vl.ErrorCodeEnum.FILE_COULD_NOT_BE_OPENED)
                    self.assertIn("must not contain a zero character", error.get_message_formatted())
            self.assertEqual(os.listdir(directory), [])

    def test_wrong_types_raise(self):
        exporter = vl.xml.VXmlExporter()
        for bad in (vl.DatasetInfo(), "text"):
            with self.subTest(type(bad).__name__), self.assertRaises(TypeError):
                exporter.serialize(bad)
        with self.assertRaises(TypeError):
            exporter.save_as_file_standalone(sample(), 42)


class SavedWhileExtended(unittest.TestCase):
    COLUMNS = [("Time", "s", "urn:time"), ("Potential", "V", "urn:pot"), ("Current", "A", "urn:cur")]
    ROWS = 1536
    APPENDS = 24

    def part(self):
        rows = range(self.ROWS)
        return companion.make_dc_dataset("CV", "CV", self.COLUMNS, [[0.01 * r for r in rows],
                                                                    [0.5 - 1e-4 * r for r in rows],
                                                                    [1e-6 * (r + 1) for r in rows]])

    def test_a_dataset_saved_while_another_thread_extends_it_is_saved_as_it_was_at_one_moment(self):
        dataset, part = self.part(), self.part()
        exporter = vl.xml.VXmlExporter()
        with tempfile.TemporaryDirectory() as directory:
            appended = threading.Event()
            saving = threading.Semaphore(0)
            saved = []

            def save_in_a_loop():
                while not appended.is_set():
                    path = os.path.join(directory, "%d.xml" % len(saved))
                    saving.release()
                    saved.append((path, exporter.save_as_file_standalone(dataset, path)))

            worker = threading.Thread(target=save_in_a_loop)
            worker.start()
            try:
                for _ in range(self.APPENDS):
                    # Each append comes while a save has just begun.
                    self.assertTrue(saving.acquire(timeout=LIMIT))
                    dataset.append(part)
            finally:
                appended.set()
                worker.join(LIMIT)
            self.assertFalse(worker.is_alive())
            self.assertEqual([str(error) for _, error in saved if error], [])
            final = dataset.get_tracks()
            self.assertEqual(len(final[0]), self.ROWS * (self.APPENDS + 1))
            importer = vl.xml.VXmlImporter()
            for path, _ in saved:
                tracks = importer.import_from_file_as_dc_dataset(path).object.get_tracks()
                rows = len(tracks[0])
                # Whole parts only, and exactly the rows the dataset had at that moment.
                self.assertEqual(rows % self.ROWS, 0)
                self.assertEqual(tracks, [track[:rows] for track in final])


if __name__ == "__main__":
    unittest.main()
