import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion
from client_helpers import IDENTITY


class WorkstationId(unittest.TestCase):
    def setUp(self):
        self.workstation = companion.ScriptedWorkstation()
        self.addCleanup(self.workstation.stop)

    def test_the_real_client_reads_the_identity_over_a_real_socket(self):
        self.workstation.reply_to("/id", {"workstation": IDENTITY})
        info = companion.read_workstation_id(self.workstation.address, self.workstation.port)
        self.assertEqual(info, IDENTITY)
        requests = self.workstation.requests()
        self.assertEqual(self.workstation.actions(), ["/id"])
        self.assertEqual(requests[0]["do"], "/id")
        self.assertIn("request_id", requests[0])

    def test_a_refusal_comes_back_as_the_error_object(self):
        refusal = companion.make_error(vl.ErrorCodeEnum.UNAUTHORIZED, "unauthorized: {0}", ["no seat"])
        self.workstation.refuse("/id", refusal)
        result = companion.read_workstation_id(self.workstation.address, self.workstation.port)
        self.assertIsInstance(result, vl.ErrorObject)
        self.assertIs(result.get_error_code_enum(), vl.ErrorCodeEnum.UNAUTHORIZED)
        self.assertEqual(str(result), "unauthorized: no seat")


class JobForms(unittest.TestCase):
    def test_request_and_parameters_of_a_job(self):
        job = companion.CompanionOcvJob(2.5, 10.0, {"sample": "A1"})
        self.assertEqual(companion.job_parameter_json(job), {"duration": 2.5, "output_data_rate": 10.0})
        request = companion.job_request_json(job)
        self.assertEqual(request["do"], "/job/start")
        self.assertEqual(request["job"]["type"], "ocv")
        self.assertEqual(request["job"]["parameters"], {"duration": 2.5, "output_data_rate": 10.0})
        self.assertEqual(request["job"]["job_meta"], {"sample": "A1"})
        self.assertEqual(companion.job_request_json(job, "/job/check_parameters")["do"], "/job/check_parameters")


if __name__ == "__main__":
    unittest.main()
