import gc
import json
import re
import threading
import time
import unittest

import _vorlan_link as vl
import vorlan_test_companion as companion
from client_helpers import LIMIT, WorkstationCase

control = vl.control
Coupling = vl.PotentiostatCoupling

# One row per control job: the job class, its parameter class (None: the job has none), the job
# type, and its fields in constructor order, each with a value, a second value of the same kind and
# the JSON the first value travels as (None: the value itself); then whether it has a typed result.
JOBS = [
    ("GetHardwareInfoJob", "GetHardwareInfoParametersPy", "get_hardware_info", [], True),
    ("GetPotentiostatStateJob", "GetPotentiostatStateParametersPy", "get_potentiostat_state",
     [("potentiostat", "MAIN:1:POT", "XBC:1:EXT2:POT", None)], True),
    ("GetAdcStateJob", "GetAdcStateParametersPy", "get_adc_state", [("adc", "TBX:1:TBX_U", "MAIN:1:ADC", None)], True),
    ("GetHardwareSettingsJob", "GetHardwareSettingsParametersPy", "get_hardware_settings", [], True),
    ("ReenumerateHardwareJob", None, "reenumerate_hardware", [], False),
    ("SetFirmwareUpdateJob", "SetFirmwareUpdateParametersPy", "set_firmware_update",
     [("resource_id", "vfu-resource-uuid", "", None)], False),
    ("RebootJob", None, "reboot", [], False),
    ("SetLedColorJob", "SetLedColorParametersPy", "set_led_color",
     [("red", 255, 0, None), ("green", 128, 7, None), ("blue", 0, 255, None)], False),
    ("SwitchOnJob", "SwitchOnParametersPy", "switch_on",
     [("potentiostat", "MAIN:1:POT", "100042:POT", None), ("coupling", Coupling.GALVANOSTATIC, Coupling.FRA_PROBE,
                                                          "GALVANOSTATIC"),
      ("bias", 1.5, -0.25, None), ("voltage_range_index", 2, 2**64 - 1, None), ("compliance_range_index", 1, 0, None)],
     True),
    ("SwitchOnQuickJob", "SwitchOnQuickParametersPy", "switch_on_quick",
     [("potentiostat", "MAIN:1:POT", "100042:POT", None), ("coupling", Coupling.FRA_PROBE, Coupling.POTENTIOSTATIC,
                                                          "FRA_PROBE"),
      ("bias", 0.0, 2.5, None), ("voltage_range_index", 0, 3, None), ("compliance_range_index", 4, 1, None)], False),
    ("SwitchOffJob", "SwitchOffParametersPy", "switch_off", [("potentiostat", "MAIN:1:POT", "", None)], False),
    ("SwitchAllOffJob", None, "switch_all_off", [], False),
    ("SetActiveCurrentRangesJob", "SetActiveCurrentRangesParametersPy", "set_active_current_ranges",
     [("potentiostat", "MAIN:1:POT", "XBC:1:EXT2:POT", None), ("indexes", [2, 0, 2], [], None)], False),
    ("SetVoltageRangeJob", "SetVoltageRangeParametersPy", "set_voltage_range",
     [("potentiostat", "MAIN:1:POT", "XBC:1:EXT2:POT", None), ("index", 0, 2**64 - 1, None)], False),
    ("SetActiveGainsJob", "SetActiveGainsParametersPy", "set_active_gains",
     [("adc", "MAIN:1:ADC", "TBX:1:TBX_U", None), ("indexes", [], [5, 1], None)], False),
    ("SetBiasJob", "SetBiasParametersPy", "set_bias",
     [("potentiostat", "MAIN:1:POT", "XBC:1:EXT2:POT", None), ("bias", 1.5, 0.25, None)], False),
    ("SetCableOptionsJob", "SetCableOptionsParametersPy", "set_cable_options",
     [("potentiostat", "MAIN:1:POT", "XBC:1:EXT2:POT", None), ("additional_ce_capacitance", 105e-12, 2.1e-10, None)],
     False),
    ("MeasureIntegralJob", "MeasureIntegralParametersPy", "measure_integral",
     [("channel", "MAIN:1:POT:U", "current", None), ("duration", 0.3, 1.0, None)], True),
    ("BeepJob", "BeepParametersPy", "beep", [("frequency", 1000.0, 440.0, None), ("duration", 0.5, 1.0, None)], False),
    ("SleepJob", "SleepParametersPy", "sleep", [("duration", 2.0, -1.0, None)], False),
    ("InitializeRtcJob", None, "initialize_rtc", [], False),
    ("SetHardwarePropertyJob", "SetHardwarePropertyParametersPy", "set_hardware_property",
     [("uri", "XSWT32:1", "GPX:1", None), ("key", "MUX_CHANNEL", "DIGITAL_OUT", None), ("value", 3, "high", None)],
     False),
    ("GetHardwarePropertyJob", "GetHardwarePropertyParametersPy", "get_hardware_property",
     [("uri", "GPX:1", "XSWT32:1", None), ("key", "DIGITAL_OUT", "MUX_CHANNEL", None)], True),
    ("SetDateTimeJob", "SetDateTimeParametersPy", "set_date_time",
     [("datetime", "2025-01-01T00:00:00", "2026-12-17T21:05:00.5+01:00", None)], False),
    ("GetDateTimeJob", "GetDateTimeParametersPy", "get_date_time", [], True),
]


def wire(field):
    name, value, _, sent = field
    return sent if sent is not None else value


# Jobs whose last fields have defaults, and how many.
DEFAULTED = {"MeasureIntegralJob": 1, "SetActiveCurrentRangesJob": 1, "SetActiveGainsJob": 1, "SwitchOnJob": 2,
             "SwitchOnQuickJob": 2}


def example_request(doc):
    """The JSON example of a job's docstring (its first, where overloads have several), parsed."""
    start = doc.index(".. code-block:: json") + len(".. code-block:: json")
    return json.JSONDecoder().raw_decode(doc[start:].lstrip())[0]


def build(row, values=None):
    job_name, _, _, fields, _ = row
    return getattr(control, job_name)(*(values if values is not None else [f[1] for f in fields]))


def read_back(parameters, fields):
    return [getattr(parameters, name) for name, *_ in fields]


class EveryControlJob(unittest.TestCase):
    def each(self):
        for row in JOBS:
            with self.subTest(job=row[0]):
                yield row

    def test_positional_and_keyword_forms_build_the_same_job(self):
        for row in self.each():
            job_name, parameters_name, _, fields, _ = row
            by_position = build(row)
            by_keyword = getattr(control, job_name)(**{name: value for name, value, *_ in reversed(fields)})
            self.assertIsInstance(by_position, vl.AbstractMeasurementJob)
            if parameters_name is None:
                self.assertFalse(hasattr(by_position, "parameters"))
                continue
            self.assertIs(type(by_position.parameters), getattr(control, parameters_name))
            for parameters in (by_position.parameters, by_keyword.parameters):
                for (name, value, *_), got in zip(fields, read_back(parameters, fields)):
                    self.assertEqual(got, value, name)
                    self.assertIs(type(got), type(value), name)

    def test_the_request_carries_the_type_and_the_fields_in_order(self):
        for row in self.each():
            job_name, _, job_type, fields, _ = row
            request = companion.job_request_json(build(row))
            self.assertEqual(request["job"]["type"], job_type)
            self.assertEqual(list(request["job"]["parameters"].items()), [(f[0], wire(f)) for f in fields])

    def test_changes_through_the_parameters_view_reach_the_job_and_its_request(self):
        for row in self.each():
            job_name, parameters_name, _, fields, _ = row
            if not fields:
                continue
            job = build(row)
            view = job.parameters
            for name, _, second, _ in fields:
                setattr(view, name, second)
            self.assertIs(job.parameters, view)
            del job
            gc.collect()
            # The view keeps its job alive.
            self.assertEqual(read_back(view, fields), [second for _, _, second, _ in fields])

    def test_assigning_parameters_copies_the_fields_of_the_same_class_only(self):
        for row in self.each():
            job_name, parameters_name, _, fields, _ = row
            if parameters_name is None:
                continue
            target, source = build(row), build(row)
            for name, _, second, _ in fields:
                setattr(source.parameters, name, second)
            target.parameters = source.parameters
            self.assertEqual(read_back(target.parameters, fields), read_back(source.parameters, fields))
            if fields:
                name, first, *_ = fields[-1]
                setattr(source.parameters, name, first)
                self.assertNotEqual(getattr(target.parameters, name), first)
            before = companion.job_parameter_json(target)
            stranger = control.SleepJob(1.0) if job_name != "SleepJob" else control.BeepJob(1.0, 1.0)
            for wrong in (None, stranger.parameters):
                with self.assertRaises(TypeError):
                    target.parameters = wrong
            self.assertEqual(companion.job_parameter_json(target), before)

    def test_the_classes_have_no_other_members(self):
        for row in self.each():
            job_name, parameters_name, _, fields, has_result = row
            job = build(row)
            self.assertEqual(hasattr(job, "get_job_result"), has_result)
            with self.assertRaises(AttributeError):
                job.colour = "blue"
            if parameters_name is not None:
                with self.assertRaises(TypeError):
                    getattr(control, parameters_name)()
                with self.assertRaises(AttributeError):
                    job.parameters.colour = "blue"

    def test_wrong_argument_counts_are_refused(self):
        for row in self.each():
            job_name, _, _, fields, _ = row
            values = [f[1] for f in fields]
            with self.assertRaises(TypeError):
                build(row, values + [values[-1] if values else 1, 1])
            required = len(fields) - DEFAULTED.get(job_name, 0)
            if required:
                with self.assertRaises(TypeError):
                    build(row, values[:required - 1])
            with self.assertRaises(TypeError):
                getattr(control, job_name)(*values, unknown=1)

    def test_the_docstring_example_is_a_request_of_the_job(self):
        for row in self.each():
            job_name, _, job_type, fields, _ = row
            example = example_request(getattr(control, job_name).__init__.__doc__)
            self.assertEqual(example["do"], "/job/start")
            self.assertEqual(example["job"]["type"], job_type)
            self.assertEqual(list(example["job"]["parameters"]), [f[0] for f in fields])
            # The quick switch-on example keeps the checked one's request id.
            expected_id = "switch-on" if job_type == "switch_on_quick" else job_type.replace("_", "-")
            self.assertEqual(example["request_id"], expected_id + "-job-uuid-example")


class Arguments(unittest.TestCase):
    # Calls that convert, and what the job then holds: (call, field, value read back).
    ACCEPTED = [
        ("int_for_a_double", lambda: control.BeepJob(1000, 1), "frequency", 1000.0),
        ("bool_index", lambda: control.SetVoltageRangeJob("MAIN:1:POT", True), "index", 1),
        ("bytes_text", lambda: control.SwitchOffJob(b"MAIN:1:POT"), "potentiostat", "MAIN:1:POT"),
        ("indexes_from_range", lambda: control.SetActiveGainsJob("MAIN:1:ADC", range(3)), "indexes", [0, 1, 2]),
        ("indexes_from_generator", lambda: control.SetActiveGainsJob("A", (i for i in (4, 0))), "indexes", [4, 0]),
        ("indexes_from_frozenset", lambda: control.SetActiveCurrentRangesJob("P", frozenset([3])), "indexes", [3]),
        ("indexes_default", lambda: control.SetActiveCurrentRangesJob("MAIN:1:POT"), "indexes", []),
        ("largest_index", lambda: control.SetActiveGainsJob("A", [2**64 - 1]), "indexes", [2**64 - 1]),
        ("switch_on_defaults", lambda: control.SwitchOnJob("MAIN:1:POT", Coupling.POTENTIOSTATIC, 1.5),
         "compliance_range_index", 0),
        ("integral_default", lambda: control.MeasureIntegralJob("voltage"), "duration", 0.3),
        ("text_that_is_no_date", lambda: control.SetDateTimeJob("no date"), "datetime", "no date"),
    ]

    def test_accepted(self):
        for label, call, field, expected in self.ACCEPTED:
            with self.subTest(label):
                got = getattr(call().parameters, field)
                self.assertEqual(got, expected)
                self.assertIs(type(got), type(expected))

    def test_the_default_list_is_never_shared(self):
        first, second = control.SetActiveGainsJob("A"), control.SetActiveGainsJob("B")
        first.parameters.indexes = [1]
        self.assertEqual(second.parameters.indexes, [])
        listed = first.parameters.indexes
        listed.append(9)
        self.assertEqual(first.parameters.indexes, [1])

    REFUSED = [
        ("plain_int_coupling", lambda: control.SwitchOnJob("MAIN:1:POT", 0, 1.5)),
        ("text_coupling", lambda: control.SwitchOnQuickJob("MAIN:1:POT", "POTENTIOSTATIC", 1.5)),
        ("negative_index", lambda: control.SwitchOnJob("MAIN:1:POT", Coupling.FRA_PROBE, 1.5, -1)),
        ("float_index", lambda: control.SwitchOnJob("MAIN:1:POT", Coupling.FRA_PROBE, 1.5, 2.0)),
        ("index_too_large", lambda: control.SetVoltageRangeJob("MAIN:1:POT", 2**64)),
        ("text_for_a_double", lambda: control.SleepJob("1")),
        ("number_for_text", lambda: control.GetAdcStateJob(5)),
        ("none_for_text", lambda: control.SetDateTimeJob(None)),
        ("text_indexes", lambda: control.SetActiveGainsJob("A", "12")),
        ("bytes_indexes", lambda: control.SetActiveGainsJob("A", b"12")),
        ("float_in_indexes", lambda: control.SetActiveCurrentRangesJob("P", [1.0])),
        ("negative_in_indexes", lambda: control.SetActiveCurrentRangesJob("P", [-1])),
        ("colour_above_a_byte", lambda: control.SetLedColorJob(256, 0, 0)),
        ("packed_colour_too_large", lambda: control.SetLedColorJob(2**32)),
        ("packed_colour_negative", lambda: control.SetLedColorJob(-1)),
        ("float_colour", lambda: control.SetLedColorJob(1.0)),
        ("red_alone", lambda: control.SetLedColorJob(red=1)),
    ]

    def test_refused(self):
        for label, call in self.REFUSED:
            with self.subTest(label):
                with self.assertRaises(TypeError):
                    call()

    def test_a_refused_property_value_leaves_the_field(self):
        job = control.SetLedColorJob(1, 2, 3)
        for value in (300, -1, 1.0, "1", None):
            with self.subTest(value=value):
                with self.assertRaises(TypeError):
                    job.parameters.red = value
        self.assertEqual(job.parameters.red, 1)
        on = control.SwitchOnJob("MAIN:1:POT", Coupling.POTENTIOSTATIC, 1.5)
        with self.assertRaises(TypeError):
            on.parameters.coupling = 1
        self.assertIs(on.parameters.coupling, Coupling.POTENTIOSTATIC)

    # The packed colour 0xRRGGBB, and the three values it gives.
    PACKED = [(0xFF8000, (255, 128, 0)), (0x0000FF, (0, 0, 255)), (0xFFFFFFFF, (255, 255, 255)),
              (0xFF000000, (0, 0, 0))]

    def test_a_packed_colour_splits_into_its_bytes(self):
        for led, colour in self.PACKED:
            with self.subTest(led=hex(led)):
                for job in (control.SetLedColorJob(led), control.SetLedColorJob(led=led)):
                    p = job.parameters
                    self.assertEqual((p.red, p.green, p.blue), colour)


class HardwarePropertyValue(unittest.TestCase):
    # The value given, the value read back and how it travels in the request.
    VALUES = [
        ("int", 3, 3, "3"),
        ("bool_not_int", True, True, "true"),
        ("float", 1.0, 1.0, "1.0"),
        ("text", "3", "3", '"3"'),
        ("int32_max", 2**31 - 1, 2**31 - 1, str(2**31 - 1)),
        ("wide_int_as_double", 2**31, float(2**31), "2147483648.0"),
    ]

    def test_the_value_keeps_its_kind_on_the_way_to_the_workstation(self):
        for label, value, expected, sent in self.VALUES:
            with self.subTest(label):
                job = control.SetHardwarePropertyJob("GPX:1", "DIGITAL_OUT", value)
                got = job.parameters.value
                self.assertEqual(got, expected)
                self.assertIs(type(got), type(expected))
                self.assertEqual(companion.job_parameter_json(job)["value"], json.loads(sent))
                self.assertIs(type(companion.job_parameter_json(job)["value"]), type(json.loads(sent)))

    def test_none_and_other_objects_are_refused_and_leave_the_value(self):
        job = control.SetHardwarePropertyJob("GPX:1", "DIGITAL_OUT", 3)
        for value in (None, [1], {}, b"on"):
            with self.subTest(value=value):
                with self.assertRaises(TypeError):
                    control.SetHardwarePropertyJob("GPX:1", "DIGITAL_OUT", value)
                with self.assertRaises(TypeError):
                    job.parameters.value = value
        self.assertEqual(job.parameters.value, 3)

    def test_assigning_replaces_the_alternative(self):
        view = control.SetHardwarePropertyJob("GPX:1", "DIGITAL_OUT", 3).parameters
        view.value = "high"
        self.assertEqual(view.value, "high")


class ResultValues(unittest.TestCase):
    def test_a_new_job_has_value_initialised_results(self):
        self.assertEqual(control.GetDateTimeJob().get_job_result(), "")
        integral = control.MeasureIntegralJob("current").get_job_result()
        self.assertEqual(integral, 0.0)
        self.assertIs(type(integral), float)
        self.assertIs(control.GetHardwarePropertyJob("GPX:1", "DIGITAL_OUT").get_job_result(), False)
        self.assertEqual(control.GetAdcStateJob("TBX:1:TBX_U").get_job_result().active_gain_indexes, [])
        state = control.GetPotentiostatStateJob("MAIN:1:POT").get_job_result()
        self.assertEqual(
            [getattr(state, name) for name in POTENTIOSTAT_STATE],
            [False, False, 0.0, Coupling.POTENTIOSTATIC, 0, 0, 0, 0, 0.0, 0.0, [], []])

    def test_results_are_independent_copies(self):
        job = control.GetAdcStateJob("TBX:1:TBX_U")
        first = job.get_job_result()
        first.active_gain_indexes = [1]
        self.assertIsNot(first, job.get_job_result())
        self.assertEqual(job.get_job_result().active_gain_indexes, [])

    def test_potentiostat_state_fields_convert_by_their_types(self):
        s = control.PotentiostatState()
        s.switched_on = None
        self.assertIs(s.switched_on, False)
        s.switched_on = 2
        self.assertIs(s.switched_on, True)
        s.coupling = Coupling.GALVANOSTATIC
        self.assertIs(s.coupling, Coupling.GALVANOSTATIC)
        s.active_current_range_indexes = (0, 2, 5)
        s.active_current_range_indexes.append(7)
        self.assertEqual(s.active_current_range_indexes, [0, 2, 5])
        s.voltage_range_index = -1
        self.assertEqual(s.voltage_range_index, -1)
        for name, value in (("switched_on", "yes"), ("coupling", 1), ("voltage_range_index", 2**31),
                            ("bandwidth_index", 1.0), ("active_bandwidth_indexes", "12"),
                            ("active_bandwidth_indexes", [1.5])):
            with self.subTest(name=name, value=value):
                with self.assertRaises(TypeError):
                    setattr(s, name, value)
        info = control.AdcStateInfo()
        info.active_gain_indexes = (0, 2)
        self.assertEqual(info.active_gain_indexes, [0, 2])
        with self.assertRaises(TypeError):
            info.active_gain_indexes = [2**31]
        with self.assertRaises(TypeError):
            control.AdcStateInfo([1])

    @unittest.skipUnless(hasattr(vl, "SwitchOnInfo"), "SwitchOnInfo is not registered in this module yet")
    def test_a_new_switch_on_job_reports_zeros(self):
        info = control.SwitchOnJob("MAIN:1:POT", Coupling.POTENTIOSTATIC, 1.5).get_job_result()
        self.assertIsInstance(info, vl.SwitchOnInfo)
        self.assertEqual((info.applied_bias, info.voltage, info.current), (0.0, 0.0, 0.0))

    @unittest.skipUnless(hasattr(vl, "HardwareSettings"), "HardwareSettings is not registered in this module yet")
    def test_a_new_settings_query_reports_empty_lists(self):
        settings = control.GetHardwareSettingsJob().get_job_result()
        self.assertIsInstance(settings, vl.HardwareSettings)
        self.assertEqual([settings.sync_channels, settings.impedance_configurations, settings.async_channels,
                          settings.output_potentiostats], [[], [], [], []])


POTENTIOSTAT_STATE = ["switched_on", "autocompensation_on", "bias", "coupling", "voltage_range_index",
                      "compliance_range_index", "current_range_index", "bandwidth_index",
                      "current_range_integration_time", "current_range_relaxation_time",
                      "active_current_range_indexes", "active_bandwidth_indexes"]

HAS_HARDWARE_SETTINGS = all(hasattr(vl, name) for name in
                            ("Channel", "ImpedanceConfiguration", "PotentiostatConfiguration", "UserHardwareSettings"))


@unittest.skipUnless(HAS_HARDWARE_SETTINGS, "the hardware settings classes are not registered in this module yet")
class HardwareSettingsJob(unittest.TestCase):
    def test_output_potentiostats_from_uris_pass_values_through(self):
        job = control.SetHardwareSettingsJob([], [], ["MAIN:1:POT", "XBC:1:EXT2:POT"])
        self.assertEqual(companion.job_parameter_json(job)["output_potentiostats"], [
            {"uri": "MAIN:1:POT", "potentiostatic_polynomial": [0.0, 1.0], "galvanostatic_polynomial": [0.0, 1.0]},
            {"uri": "XBC:1:EXT2:POT", "potentiostatic_polynomial": [0.0, 1.0], "galvanostatic_polynomial": [0.0, 1.0]},
        ])
        keyword = control.SetHardwareSettingsJob(output_potentiostats=["MAIN:1:POT", "XBC:1:EXT2:POT"],
                                                 impedance_configurations=[], channels=[])
        self.assertEqual(companion.job_parameter_json(keyword), companion.job_parameter_json(job))

    def test_every_overload_makes_an_independent_job(self):
        first = control.SetHardwareSettingsJob([], [], ["MAIN:1:POT"])
        copy = control.SetHardwareSettingsJob(first.parameters)
        first.parameters.output_potentiostats = []
        self.assertEqual(len(copy.parameters.output_potentiostats), 1)
        config = vl.UserHardwareSettings([], [], [])
        from_config = control.SetHardwareSettingsJob(config=config)
        self.assertEqual(companion.job_parameter_json(from_config),
                         {"output_potentiostats": [], "channels": [], "impedance_configurations": []})

    def test_mixed_or_wrong_arguments_are_refused(self):
        for arguments in ((), (None,), ([], [], "MAIN:1:POT"), ([], [], ["MAIN:1:POT", 1])):
            with self.subTest(arguments=arguments):
                with self.assertRaises(TypeError):
                    control.SetHardwareSettingsJob(*arguments)
        with self.assertRaises(TypeError):
            control.SetHardwareSettingsJob(settings=vl.UserHardwareSettings([], [], []))

    def test_list_properties_are_copies(self):
        job = control.SetHardwareSettingsJob([], [], ["MAIN:1:POT"])
        listed = job.parameters.output_potentiostats
        listed[0].uri = "changed"
        listed.append(listed[0])
        self.assertEqual([p.uri for p in job.parameters.output_potentiostats], ["MAIN:1:POT"])


HARDWARE_INFO = {
    "workstation": {"protocol_version": 12, "serial_number": "QN4-0042", "model_name": "QN4",
                    "firmware_version": "1.2.3", "firmware_build_id": "abc123", "cpu_card_uuid": "0000-1111",
                    "system_mac": "00:11:22:33:44:55", "system_name": "bench-4", "mode": "EMULATION"},
    "paths": [], "potentiostats": [],
    "cards": [{"name": "CPU", "symbol": "C", "serialnumber": "7", "firmware": "1.0", "hardware": "2"}],
}


class Runs(unittest.TestCase):
    """Typed results read back from a run against the loopback workstation."""

    def setUp(self):
        self.workstation = companion.ScriptedWorkstation()
        self.addCleanup(self.workstation.stop)

    def run_with(self, job, job_type, result):
        self.workstation.run_jobs(job_type, result=result)
        error = companion.run_job(job, self.workstation.address, str(self.workstation.port))
        self.assertFalse(error, str(error))
        self.assertTrue(job.was_successful())
        self.assertEqual(self.workstation.requests()[-1]["job"]["type"], job_type)

    def test_the_query_results(self):
        state = {"switched_on": True, "autocompensation_on": True, "bias": 0.5, "coupling": "GALVANOSTATIC",
                 "voltage_range_index": 2, "compliance_range_index": 1, "current_range_index": 3,
                 "bandwidth_index": 4, "current_range_integration_time": 0.25, "current_range_relaxation_time": 0.125,
                 "active_current_range_indexes": [1, 2], "active_bandwidth_indexes": [0]}
        cases = [
            (control.GetPotentiostatStateJob("MAIN:1:POT"), "get_potentiostat_state", state,
             lambda r: {name: getattr(r, name) for name in POTENTIOSTAT_STATE},
             dict(state, coupling=Coupling.GALVANOSTATIC)),
            (control.GetAdcStateJob("TBX:1:TBX_U"), "get_adc_state", {"active_gain_indexes": [3, 1]},
             lambda r: r.active_gain_indexes, [3, 1]),
            (control.GetDateTimeJob(), "get_date_time", {"datetime": "2025-01-01T00:00:00"}, lambda r: r,
             "2025-01-01T00:00:00"),
            (control.MeasureIntegralJob("MAIN:1:POT:U"), "measure_integral", {"value": 0.125}, lambda r: r, 0.125),
        ]
        for job, job_type, result, read, expected in cases:
            with self.subTest(job_type):
                self.run_with(job, job_type, result)
                self.assertEqual(read(job.get_job_result()), expected)

    def test_a_run_without_a_result_has_none(self):
        cases = [
            (control.MeasureIntegralJob("MAIN:1:POT:U"), "measure_integral", {"value": 0.5}, 0.0),
            (control.GetDateTimeJob(), "get_date_time", {"datetime": "2025-01-01T00:00:00"}, ""),
            (control.GetAdcStateJob("TBX:1:TBX_U"), "get_adc_state", {"active_gain_indexes": [3, 1]}, None),
        ]
        for job, job_type, result, initial in cases:
            with self.subTest(job_type):
                self.assertFalse(job.has_job_result())
                self.run_with(job, job_type, result)
                self.assertTrue(job.has_job_result())
                # The run succeeds: only its result is absent, which the job says.
                self.run_with(job, job_type, None)
                self.assertFalse(job.has_job_result())
                if initial is not None:
                    self.assertEqual(job.get_job_result(), initial)

    # The property value the workstation sends, and what the script reads.
    PROPERTY_VALUES = [(3.0, 3), (2.5, 2.5), (3000000000, 3000000000.0), (-2147483648, -2147483648),
                       (2147483648, 2147483648.0), (True, True), ("on", "on")]

    def test_hardware_property_results_keep_their_kind(self):
        job = control.GetHardwarePropertyJob("GPX:1", "DIGITAL_OUT")
        for sent, expected in self.PROPERTY_VALUES:
            with self.subTest(sent=sent):
                self.run_with(job, "get_hardware_property", {"value": sent})
                got = job.get_job_result()
                self.assertEqual(got, expected)
                self.assertIs(type(got), type(expected))
        # A run without a usable value has none: the value a new job holds, not the last run's.
        self.run_with(job, "get_hardware_property", {"value": None})
        self.assertIs(job.get_job_result(), False)

    def test_switch_on_information(self):
        job = control.SwitchOnJob("MAIN:1:POT", Coupling.POTENTIOSTATIC, 1.5, 2, 1)
        self.run_with(job, "switch_on", {"applied_bias": 1.25, "voltage": 1.5, "current": 0.001})
        self.assertEqual(self.workstation.requests()[-1]["job"]["parameters"]["coupling"], "POTENTIOSTATIC")
        if not hasattr(vl, "SwitchOnInfo"):
            self.skipTest("SwitchOnInfo is not registered in this module yet")
        info = job.get_job_result()
        self.assertEqual((info.applied_bias, info.voltage, info.current), (1.25, 1.5, 0.001))

    def test_hardware_information(self):
        job = control.GetHardwareInfoJob()
        self.run_with(job, "get_hardware_info", HARDWARE_INFO)
        if not hasattr(vl, "HardwareInfo"):
            self.skipTest("HardwareInfo is not registered in this module yet")
        self.assertIsInstance(job.get_job_result(), vl.HardwareInfo)
        self.assertIsNot(job.get_job_result(), job.get_job_result())


class ReadWhileRunning(WorkstationCase):
    RUNS = 200

    def test_a_job_run_by_another_thread_reads_whole_at_any_moment(self):
        # The run writes the job's result and job information from the client's threads while this
        # thread reads them.
        self.workstation.run_jobs("get_date_time", result={"datetime": "2025-01-01T00:00:00.000000"})
        client = self.client()
        job = control.GetDateTimeJob()
        errors = []

        def run():
            for _ in range(self.RUNS):
                errors.append(client.do_job(job))

        runner = threading.Thread(target=run)
        runner.start()
        seen = set()
        deadline = time.monotonic() + LIMIT
        while runner.is_alive() and time.monotonic() < deadline:
            seen.add((job.get_job_result(), job.get_last_job_info().get_job_id(), job.get_last_job_status()))
        runner.join(LIMIT)
        self.assertFalse(runner.is_alive())
        self.assertEqual([str(error) for error in errors if error], [])
        self.assertLessEqual({result for result, _, _ in seen}, {"", "2025-01-01T00:00:00.000000"})
        self.assertEqual(job.get_job_result(), "2025-01-01T00:00:00.000000")


if __name__ == "__main__":
    unittest.main()
