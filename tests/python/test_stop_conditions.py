import gc
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion

stop = vl.meas.stop

# class, arguments in keyword order, the type name and the parameters sent.
CONDITIONS = [
    ("MinLimitStopCondition", [("for_dimension", "voltage"), ("minimum", 1)], "min"),
    ("MaxLimitStopCondition", [("for_dimension", "voltage"), ("maximum", 3.0)], "max"),
    ("MinMaxLimitStopCondition", [("for_dimension", "voltage"), ("minimum", 3.0), ("maximum", -2.0)], "min_max"),
    ("IntegratingLimitStopCondition", [("for_dimension", "current"), ("over_dimension", "time"), ("maximum", 10)],
     "integrating"),
    ("StabilityToleranceLimitStopCondition",
     [("for_dimension", "voltage"), ("stability_tolerance", 1e-4), ("minimum_duration", 3.0)], "stability_tolerance"),
    ("InRangeStopCondition", [("for_dimension", ""), ("minimum", 0.1), ("maximum", 0.5)], "in_range"),
]


def sent(*conditions):
    job = vl.meas.OcvJob(1.0, 10.0, stop_conditions=list(conditions))
    return companion.job_request_json(job)["job"]["stop_conditions"]


class StopConditions(unittest.TestCase):
    def test_each_condition_is_sent_as_built_by_position_or_keyword(self):
        for name, arguments, type_name in CONDITIONS:
            with self.subTest(condition=name):
                cls = getattr(stop, name)
                by_position = cls(*[value for _, value in arguments])
                by_keyword = cls(**dict(reversed(arguments)))
                self.assertIsInstance(by_position, stop.AbstractStopCondition)
                expected = {"type": type_name,
                            "parameters": {k: (float(v) if not isinstance(v, str) else v) for k, v in arguments}}
                self.assertEqual(sent(by_position, by_keyword), [expected, expected])
                self.assertEqual(list(sent(by_position)[0]["parameters"]), [k for k, _ in arguments])
                with self.assertRaises(TypeError):
                    cls(*[value for _, value in arguments][:-1])
                with self.assertRaises(AttributeError):
                    getattr(by_position, arguments[-1][0])
                self.assertIsNone(cls.__doc__)
                self.assertIn("WebSocket JSON Example", cls.__init__.__doc__)

    def test_wrong_kinds_and_the_abstract_base_are_refused(self):
        with self.assertRaisesRegex(TypeError, "No constructor defined"):
            stop.AbstractStopCondition()
        with self.assertRaises(TypeError):
            stop.MinLimitStopCondition(1.0, 1.0)
        with self.assertRaises(TypeError):
            stop.MinLimitStopCondition("voltage", "low")

    def test_one_condition_serves_two_jobs_after_its_names_are_gone(self):
        condition = stop.MaxLimitStopCondition("current", 0.25)
        first = vl.meas.OcvJob(1.0, 10.0, stop_conditions=[condition, None])
        second = vl.meas.TamoJob(1.0, 5.0, 25.0, True, 0.1, {}, (condition,))
        del condition
        gc.collect()
        expected = [{"type": "max", "parameters": {"for_dimension": "current", "maximum": 0.25}}]
        self.assertEqual(companion.job_request_json(first)["job"]["stop_conditions"], expected)
        self.assertEqual(companion.job_request_json(second)["job"]["stop_conditions"], expected)

    def test_conditions_reach_the_workstation_and_a_stop_by_them_is_reported(self):
        workstation = companion.ScriptedWorkstation()
        self.addCleanup(workstation.stop)
        workstation.run_jobs("", status="FINISHED", status_detail="FUNCTIONAL_LIMIT_OCCURRED")
        job = vl.meas.OcvJob(1.0, 10.0, stop_conditions=[stop.InRangeStopCondition("voltage", 0.1, 0.5)])
        error = companion.run_job(job, workstation.address, str(workstation.port))
        self.assertFalse(error, str(error))
        self.assertEqual(workstation.requests()[-1]["job"]["stop_conditions"],
                         [{"type": "in_range", "parameters": {"for_dimension": "voltage", "minimum": 0.1,
                                                               "maximum": 0.5}}])
        self.assertTrue(job.was_successful())


if __name__ == "__main__":
    unittest.main()
