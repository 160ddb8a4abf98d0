import pathlib
import tempfile
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion

xml = vl.xml


def dc_dataset(values=(1.0, 2.0)):
    return companion.make_dc_dataset("Ramp", "R", [("time", "s", ""), ("voltage", "V", "MAIN:1:U")],
                                     [[0.0, 1.0], list(values)])


class FormatVersion(unittest.TestCase):
    def test_range(self):
        self.assertEqual((xml.XmlFormatVersion.MINIMUM_SUPPORTED, xml.XmlFormatVersion.CURRENT), (1, 4))
        self.assertEqual(xml.XmlFormatVersion.supported_range(), "1..4")
        for version, readable in [(0, False), (1, True), (4, True), (5, False), (2**64 - 1, False)]:
            with self.subTest(version=version):
                self.assertIs(xml.XmlFormatVersion.is_supported(version), readable)

    def test_refused_values_and_read_only_constants(self):
        for version in [-1, 2.0, "2"]:
            with self.subTest(version=version):
                with self.assertRaises(TypeError):
                    xml.XmlFormatVersion.is_supported(version)
        with self.assertRaises(AttributeError):
            xml.XmlFormatVersion.CURRENT = 5
        self.assertEqual(xml.XmlFormatVersion.CURRENT, 4)
        for cls in [xml.XmlFormatVersion, xml.XmlSerializable, xml.ImportedFile]:
            with self.subTest(cls=cls.__name__):
                with self.assertRaisesRegex(TypeError, "No constructor defined"):
                    cls()

    def test_registration_order_and_bases(self):
        names = [n for n in vars(xml) if n in ("XmlFormatVersion", "XmlSerializable", "ImportedFile",
                                               "VorlanFileInfo", "Measurement")]
        self.assertEqual(names, ["XmlFormatVersion", "XmlSerializable", "ImportedFile", "VorlanFileInfo",
                                 "Measurement"])
        self.assertTrue(issubclass(xml.Measurement, xml.XmlSerializable))
        self.assertTrue(issubclass(xml.VorlanFileInfo, xml.XmlSerializable))
        self.assertTrue(xml.XmlSerializable.__doc__.strip())


class MeasurementModel(unittest.TestCase):
    def test_an_empty_measurement(self):
        measurement = xml.Measurement()
        self.assertEqual(measurement.get_datasets(), [])
        self.assertIsNone(measurement.get_hardware_info())

    def test_a_constructor_dataset_is_shared_and_an_appended_one_copied(self):
        dataset = dc_dataset()
        measurement = xml.Measurement(dataset)
        self.assertIs(measurement.get_datasets()[0], dataset)
        measurement.append_dataset(dataset)
        first, second = measurement.get_datasets()
        self.assertIs(first, dataset)
        self.assertIsNot(second, dataset)
        self.assertEqual(second.get_tracks(), dataset.get_tracks())
        dataset.append(dc_dataset((3.0, 4.0)))
        self.assertEqual(first.get_row_count(), 4)
        self.assertEqual(measurement.get_datasets()[1].get_row_count(), 2)

    def test_datasets_outlive_the_python_objects_passed_in(self):
        measurement = xml.Measurement(dc_dataset((5.0, 6.0)))
        measurement.append_dataset(dc_dataset((7.0, 8.0)))
        listed = measurement.get_datasets()
        listed.clear()
        self.assertEqual([d.get_tracks()[1] for d in measurement.get_datasets()], [[5.0, 6.0], [7.0, 8.0]])

    def test_none_is_refused(self):
        measurement = xml.Measurement()
        for call in [lambda: xml.Measurement(None), lambda: measurement.append_dataset(None),
                     lambda: measurement.set_hardware_info(None), lambda: xml.Measurement(3)]:
            with self.assertRaises(TypeError):
                call()
        self.assertEqual(measurement.get_datasets(), [])

    def test_hardware_information_is_copied(self):
        info = companion.hardware_info_from_json(
            '{"workstation": {"serial_number": "QN4-1"}, "paths": [], "potentiostats": [], "cards": []}')
        measurement = xml.Measurement(info, dc_dataset())
        self.assertIsNotNone(measurement.get_hardware_info())
        self.assertIsNot(measurement.get_hardware_info(), measurement.get_hardware_info())
        with self.assertRaises(TypeError):
            xml.Measurement(info, None)

    def test_a_measurement_file_reads_back(self):
        with tempfile.TemporaryDirectory() as directory:
            path = pathlib.Path(directory) / "measurement.xml"
            measurement = xml.Measurement(dc_dataset((9.0, 10.0)))
            error = xml.VXmlExporter().save_as_file_standalone(measurement, path, "a comment")
            self.assertFalse(error, str(error))
            imported = xml.VXmlImporter().import_from_file_as_measurement(path)
        self.assertIsInstance(imported, xml.ImportedFile)
        back = imported.object
        self.assertIsInstance(back, xml.Measurement)
        self.assertIs(imported.object, back)
        self.assertEqual([d.get_tracks()[1] for d in back.get_datasets()], [[9.0, 10.0]])
        info = imported.file_info
        self.assertEqual((info.file_version, info.comment), (xml.XmlFormatVersion.CURRENT, "a comment"))
        info.comment = "changed"
        self.assertEqual(imported.file_info.comment, "changed")
        del imported
        self.assertEqual(info.comment, "changed")


class FileInfo(unittest.TestCase):
    def test_a_new_block(self):
        info = xml.VorlanFileInfo()
        self.assertEqual(info.file_version, xml.VorlanFileInfo.INVALID_FILE_VERSION)
        self.assertEqual(xml.VorlanFileInfo.XML_ELEMENT_NAME, "vorlan-fileinfo")
        self.assertEqual((info.type, info.creation_timestamp, info.generator, info.generator_version, info.comment),
                         ("", "", "", "", ""))


if __name__ == "__main__":
    unittest.main()
