"""The client among several Python threads: every call that waits for the workstation lets the others
run."""

import threading
import unittest

import _vorlan_link as vl
from client_helpers import LIMIT, WorkstationCase


class WaitsForReplies(WorkstationCase):
    def test_each_call_waiting_for_a_reply_lets_other_threads_run(self):
        def update_settings(client):
            settings = vl.SettingsSet([("level", 4)])
            client.update_settings(settings)
            return settings["level"].successfully_updated()

        cases = [
            ("update_settings", "/settings/set", {"settings": {"level": {"status": "SUCCESS"}}}, update_settings),
            ("get_settings", "/settings/get", {"settings": {"level": 3}},
             lambda client: client.get_settings()["level"].get_int_value() == 3),
            ("get_workstation_status", "/status",
             {"workstation_status": {"uptime": 1, "busy": True, "last_dc_calibration": ""}},
             lambda client: client.get_workstation_status().busy),
            ("check_job_parameters", "/job/check_parameters", {},
             lambda client: not client.check_job_parameters(vl.meas.OcvJob(1.0, 10.0))),
        ]
        for name, action, members, call in cases:
            with self.subTest(name):
                client = self.client()
                client.set_request_timeout(LIMIT)
                held = self.workstation.hold_replies(action, members, LIMIT)
                sent = len(self.workstation.requests())
                outcome = []
                caller = threading.Thread(target=lambda: outcome.append(call(client)))
                caller.start()
                self.assertTrue(self.workstation.wait_for_requests(sent + 1, LIMIT))
                # This thread runs Python code while the call waits, and only that lets the reply go.
                held.release()
                caller.join(LIMIT)
                self.assertEqual(outcome, [True])

    def test_the_outcome_lands_in_the_set_passed_also_when_it_changed_meanwhile(self):
        client = self.client()
        client.set_request_timeout(LIMIT)
        held = self.workstation.hold_replies("/settings/set", {"settings": {"level": {"status": "SUCCESS"}}}, LIMIT)
        settings = vl.SettingsSet([("level", 4)])
        level = settings["level"]
        sent = len(self.workstation.requests())
        caller = threading.Thread(target=lambda: client.update_settings(settings))
        caller.start()
        self.assertTrue(self.workstation.wait_for_requests(sent + 1, LIMIT))
        settings["added"] = 1
        held.release()
        caller.join(LIMIT)
        self.assertFalse(caller.is_alive())
        self.assertTrue(level.successfully_updated())
        self.assertFalse(settings["added"].successfully_updated())
        self.assertEqual(self.workstation.requests()[-1]["settings"], {"level": 4})


if __name__ == "__main__":
    unittest.main()
