"""Every road by which a dataset reaches Python through a base class of its own (an imported object,
a dataset of a measurement, a ".vrb" import, a job's result data) hands it over as its most derived
class, and what reads it by its shared pointer (the views, a measurement made of it) reads the
dataset itself."""

import copy
import os
import tempfile
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion
from client_helpers import WorkstationCase, bounded
from test_eis_dataset import dataset as eis_sample

XML = vl.xml


def dc_sample():
    return companion.make_dc_dataset("Cyclic Voltammetry", "CV",
                                     [("Time", "s", "urn:time"), ("Potential", "V", "urn:pot")],
                                     [[0.0, 0.5, 1.0], [0.25, -2.0, 4.5]])


def tracks_of(views):
    return {key: view.get_tracks() for key, view in views.items()}


def readings(dataset):
    """What a script reads of a dataset, much of it through methods that take the dataset by its shared
    pointer, and the element a measurement made of it writes."""
    element = XML.VXmlExporter().serialize(XML.Measurement(dataset))
    if isinstance(dataset, vl.EisDataset):
        return (tracks_of(dataset.get_impedances_data()), tracks_of(dataset.get_paths_data()),
                tracks_of(dataset.get_potentiostats_data()), dataset.get_path_data("voltage").get_dc_track(),
                dataset.get_frequencies(), element)
    return dataset.get_tracks(), dataset.get_dc_dimensions(), element


class Imports(unittest.TestCase):
    def setUp(self):
        self.importer = XML.VXmlImporter()
        self.exporter = XML.VXmlExporter("lab", "1")
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.directory = directory.name

    def saved(self, name, serializable):
        path = os.path.join(self.directory, name)
        self.assertFalse(self.exporter.save_as_file_standalone(serializable, path))
        return path

    def assertReadsAs(self, got, cls, original):
        self.assertIs(type(got), cls)
        self.assertEqual(readings(got), readings(original))
        # The dataset's own copy reads alike.
        self.assertEqual(readings(got), readings(copy.copy(got)))

    def test_imported_files_bare_elements_and_measurements(self):
        importer = self.importer
        for cls, original, typed_memory, typed_file in (
                (vl.DcDataset, dc_sample(), importer.import_from_memory_as_dc_dataset,
                 importer.import_from_file_as_dc_dataset),
                (vl.EisDataset, eis_sample(), importer.import_from_memory_as_eis_dataset,
                 importer.import_from_file_as_eis_dataset)):
            text = self.exporter.serialize_as_file_standalone(original).encode()
            path = self.saved(cls.__name__ + ".xml", original)
            measurement = self.exporter.serialize_as_file_standalone(XML.Measurement(original)).encode()
            roads = [
                ("import_from_memory", lambda: importer.import_from_memory(text).object),
                ("import_from_file", lambda: importer.import_from_file(path).object),
                ("typed import from memory", lambda: typed_memory(text).object),
                ("typed import from file", lambda: typed_file(path).object),
                ("deserialize", lambda: importer.deserialize(self.exporter.serialize(original).encode())),
                ("dataset of an imported measurement",
                 lambda: importer.import_from_memory(measurement).object.get_datasets()[0]),
                ("dataset of a typed imported measurement",
                 lambda: importer.import_from_memory_as_measurement(measurement).object.get_datasets()[0]),
            ]
            for road, read in roads:
                with self.subTest(cls=cls.__name__, road=road):
                    self.assertReadsAs(read(), cls, original)

    def test_the_same_dataset_is_the_same_object(self):
        imported = self.importer.import_from_memory(self.exporter.serialize_as_file_standalone(eis_sample()).encode())
        self.assertIs(imported.object, imported.object)

    def test_vrb_imports(self):
        importer = vl.VrbImporter()
        for cls, content, typed in ((vl.DcDataset, companion.vrb_dc_file([0.0, 1.0], [0.5, 0.25]),
                                     importer.import_from_memory_as_dc_dataset),
                                    (vl.EisDataset, companion.vrb_eis_file(3), importer.import_from_memory_as_eis_dataset)):
            path = os.path.join(self.directory, cls.__name__ + ".vrb")
            with open(path, "wb") as file:
                file.write(content)
            for road, read in (("import_from_memory", lambda: importer.import_from_memory(content)),
                               ("import_from_file", lambda: importer.import_from_file(path)),
                               ("typed import", lambda: typed(content))):
                with self.subTest(cls=cls.__name__, road=road):
                    got = read()
                    self.assertIs(type(got), cls)
                    self.assertEqual(readings(got), readings(copy.copy(got)))


class ResultData(WorkstationCase):
    def test_result_data_of_both_kinds_on_both_clients(self):
        cv_rows = [[0.0, 0.0, 1.5e-6], [0.1, 0.005, 2.5e-6], [0.2, 0.01, 3.75e-6]]
        measured = eis_sample()
        cases = [
            (vl.DcDataset, lambda: companion.script_cv_run(self.workstation, "job-cv", cv_rows, job_type=""),
             lambda: vl.meas.OcvJob(1.0, 10.0)),
            (vl.EisDataset, lambda: companion.run_eis_jobs_with_result(self.workstation, [], measured, "job-eis"),
             lambda: vl.meas.OcvJob(1.0, 10.0)),
        ]
        for cls, script, make_job in cases:
            script()
            for client_class in (vl.VorlanLink, vl.VorlanLinkExc):
                with self.subTest(cls=cls.__name__, client=client_class.__name__):
                    client = self.client(client_class)
                    job = make_job()
                    self.assertFalse(bounded(lambda: client.do_job(job), client))
                    got = bounded(lambda: client.get_job_result_data(job), client)
                    self.assertIs(type(got), cls)
                    self.assertEqual(readings(got), readings(copy.copy(got)))
                    if cls is vl.EisDataset:
                        self.assertEqual(readings(got)[:4], readings(measured)[:4])


if __name__ == "__main__":
    unittest.main()
