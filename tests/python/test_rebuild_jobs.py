import pathlib
import tempfile
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion
import test_ac_jobs as ac
import test_dc_jobs as dc
from client_helpers import WorkstationCase, bounded

stop = vl.meas.stop
ROWS = [[0.0, 0.1, 1e-6], [0.5, 0.2, 2e-6], [1.0, 0.3, 3e-6]]


class DcJobsFromTheirData(WorkstationCase):
    """A measurement reopened from its file rebuilds the job that made it, ready to run again."""

    def test_every_technique_round_trips_through_a_file(self):
        companion.script_cv_run(self.workstation, "job-rebuild", ROWS, job_type="")
        client = self.client()
        for job_class, _, job_type, fields, _ in dc.TECHNIQUES:
            job_class = getattr(vl.meas, job_class)
            with self.subTest(job=job_class.__name__):
                job = job_class(*[value for _, value in fields], {"cell": "B2", "operator": "kim"},
                                [stop.MinLimitStopCondition("voltage", 1), stop.MaxLimitStopCondition("current", 0.5)])
                error = bounded(lambda: client.do_job(job), client)
                self.assertFalse(error, str(error))
                dataset = bounded(lambda: client.get_job_result_data(job), client)
                self.assertIsInstance(dataset, vl.DcDataset, str(dataset))
                with tempfile.TemporaryDirectory() as directory:
                    path = pathlib.Path(directory) / "measurement.xml"
                    error = vl.xml.VXmlExporter().save_as_file_standalone(dataset, path)
                    self.assertFalse(error, str(error))
                    reopened = vl.xml.VXmlImporter().import_from_file(path).object
                rebuilt = reopened.recreate_original_job()
                self.assertIs(type(rebuilt), job_class)
                self.assertEqual(companion.job_request_json(rebuilt), companion.job_request_json(job))
                self.assertFalse(rebuilt.was_successful())
                # The rebuilt job is the job's own: changing it leaves the file's record alone.
                name, value = fields[0]
                setattr(rebuilt.parameters, name, dc.changed(value))
                self.assertEqual(companion.job_request_json(reopened.recreate_original_job()),
                                 companion.job_request_json(job))

    def test_a_wave_list_that_does_not_read_whole_rebuilds_no_job(self):
        companion.script_cv_run(self.workstation, "job-wave-list", ROWS, job_type="")
        client = self.client()
        job = vl.meas.WaveJob(1000.0, 100.0, 2, 0.01, [1.0, 2.0, 3.0])
        error = bounded(lambda: client.do_job(job), client)
        self.assertFalse(error, str(error))
        dataset = bounded(lambda: client.get_job_result_data(job), client)
        with tempfile.TemporaryDirectory() as directory:
            path = pathlib.Path(directory) / "measurement.xml"
            error = vl.xml.VXmlExporter().save_as_file_standalone(dataset, path)
            self.assertFalse(error, str(error))
            saved = path.read_text()
            written = "<![CDATA[1;2;3]]>"
            self.assertEqual(saved.count(written), 1)
            for name, values in (("as written", written), ("one piece not a number", "<![CDATA[1;abc;3]]>"),
                                 ("decimal commas", "<![CDATA[1,5;2,5]]>")):
                with self.subTest(values=name):
                    path.write_text(saved.replace(written, values))
                    rebuilt = vl.xml.VXmlImporter().import_from_file(path).object.recreate_original_job()
                    if values == written:
                        self.assertEqual(companion.job_request_json(rebuilt), companion.job_request_json(job))
                    else:
                        self.assertIsNone(rebuilt)

    def test_no_job_without_usable_job_information(self):
        self.assertIsNone(companion.make_dc_dataset("CV", "CV", [("Time", "s", "urn:t")], [[0.0]]).recreate_original_job())


def reopened(dataset):
    """The dataset as a file gives it back."""
    with tempfile.TemporaryDirectory() as directory:
        path = pathlib.Path(directory) / "measurement.xml"
        error = vl.xml.VXmlExporter().save_as_file_standalone(dataset, path)
        if error:
            raise AssertionError(str(error))
        return vl.xml.VXmlImporter().import_from_file(path).object


class AcJobsFromTheirData(unittest.TestCase):
    def test_every_impedance_type_round_trips_through_a_file(self):
        runs = ac.Runs
        measured = companion.make_eis_dataset(
            runs.HEADER["header"], impedances=[[[10.0, 11.0], [0.5, 0.4]]], paths=[[[1.0, 1.0]], [[0.1, 0.1]]],
            paths_waves=[[[1.0, 2.0]], [[0.1, 0.2]]],
            meta=[[1000.0, 100.0], [5.0, 5.0], [0.0, 1.0], [0.0, 0.0], [2.0, 2.0]])
        workstation = companion.ScriptedWorkstation()
        self.addCleanup(workstation.stop)
        companion.run_eis_jobs_with_result(workstation, [runs.HEADER] + runs.ROWS + [runs.FINISHED], measured,
                                           "job-eis-rebuild")
        for t in ac.each():
            with self.subTest(job=t.job.__name__):
                job = t.make({"cell": "C3"})
                error, result = companion.run_job_and_fetch_result(job, workstation.address, str(workstation.port))
                self.assertFalse(error, str(error))
                self.assertIsInstance(result, vl.EisDataset, str(result))
                rebuilt = reopened(result).recreate_original_job()
                self.assertIs(type(rebuilt), t.job)
                self.assertEqual(companion.job_request_json(rebuilt), companion.job_request_json(job))


if __name__ == "__main__":
    unittest.main()
