import enum
import sys
import unittest

import _vorlan_link as vl


class NativeEnums(unittest.TestCase):
    # Members in their iteration order, with the values the library gives them.
    ENUMS = {
        "SettingType": [("UNINITIALIZED", 0), ("BOOL", 1), ("INT", 2), ("DOUBLE", 3), ("STRING", 4)],
        "JobStatusEnum": [
            ("UNKNOWN", 0), ("PENDING", 1), ("RUNNING", 2), ("FINISHED", 3), ("FAILED", 4), ("DELETED", 5),
        ],
        "VorlanLinkConnectionStatusEnum": [("DISCONNECTED", 0), ("CONNECTED", 1)],
        "JobStatusDetailEnum": [
            ("NOT_FINISHED", 0), ("RUN_TO_COMPLETION", 1), ("NOT_CONNECTED", 2), ("FAILED_TO_CREATE", 3),
            ("CANCELLED_BEFORE_RUN", 4), ("STOPPED_BY_USER", 5), ("FUNCTIONAL_LIMIT_OCCURRED", 6),
            ("SAFETY_LIMIT_OCCURRED", 7), ("CONNECTION_LOSS", 8), ("RUNTIME_ERROR", 9),
        ],
        "QueueStopModeEnum": [("QUEUE_STOP_MODE_FLUSH", 0), ("QUEUE_STOP_MODE_CONTINUE", 1)],
        "PotentiostatCoupling": [("POTENTIOSTATIC", 0), ("GALVANOSTATIC", 1), ("FRA_PROBE", 2)],
        "DriftCorrection": [("FULL", 0), ("DC_ONLY", 1), ("OFF", 2)],
        "CalibrationTypesEnum": [
            ("DC", 2), ("MAIN_SHUNTS_DC", 3), ("EXTERNAL_POTENTIOSTAT_DC", 4), ("DUMP", 0), ("LOAD", 1),
            ("FILTER", 5), ("GAIN", 6), ("TBX_FILTER", 7), ("TBX_GAIN", 8), ("TBX8_FILTER", 9), ("TBX8_GAIN", 10),
            ("TBX8_DC_GAIN", 11), ("VOLTAGE_RANGE", 12), ("SHUNT_OPEN", 13), ("SHUNT_LOAD", 14),
            ("SHUNT_SHORT", 15), ("SHUNT_REFERENCE", 16), ("MAIN_VOLTAGE_RANGE", 17), ("MAIN_SHUNT_OPEN", 18),
            ("MAIN_SHUNT_LOAD", 19), ("MAIN_SHUNT_SHORT", 20), ("REFERENCE_ADC", 21),
        ],
        "CalibrationDataTypeEnum": [("UNDEFINED", 0), ("FLOAT", 1), ("FLOAT_VECTOR", 2), ("SPECTRA", 3), ("STRING", 4)],
        "ResourceTypeEnum": [
            ("UNDEFINED", 0), ("FIRMWARE_UPDATE", 1), ("WAVE", 2), ("CALIB_MESH", 3), ("VORLAN_BINARY", 4),
            ("DEBUG_INFO", 5), ("JOB_RESULT", 6),
        ],
        "WorkstationModeEnum": [("NORMAL", 0), ("RECOVERY", 1), ("FAILSAFE", 2), ("EMULATION", 1000)],
        "LogSeverityEnum": [("DEBUG", 0), ("MESSAGE", 1), ("WARNING", 2), ("CRITICAL_ERROR", 3)],
        "EventTypeEnum": [
            ("UNKNOWN", 0), ("JOB_STATUS_UPDATE", 1), ("MESSAGE_FROM_JOB", 2), ("MESSAGE_FROM_SERVER", 3),
            ("JOB_DONE", 4), ("LIVE_DATA_HEADER", 5), ("LIVE_DATA_HEADER_EIS", 6), ("LIVE_DATA_ROWS", 7),
            ("LIVE_DATA_ROW_EIS", 8), ("LIVE_DATA_WAVES", 9), ("LIVE_DATA_FINISHED", 10),
        ],
    }

    def test_members_in_order_with_their_values(self):
        for name, members in self.ENUMS.items():
            with self.subTest(enum=name):
                cls = getattr(vl, name)
                self.assertTrue(issubclass(cls, enum.Enum))
                self.assertFalse(issubclass(cls, int))
                self.assertEqual(cls.__module__, "_vorlan_link")
                self.assertTrue(cls.__doc__)
                self.assertEqual([(m.name, m.value) for m in cls], members)

    def test_registration_order_of_the_enums_in_the_module(self):
        # Later registration steps add enumerations of their own families after these.
        expected = [
            "SettingType", "JobStatusEnum", "VorlanLinkConnectionStatusEnum", "JobStatusDetailEnum",
            "QueueStopModeEnum", "PotentiostatCoupling", "DriftCorrection", "CalibrationTypesEnum",
            "CalibrationDataTypeEnum", "ResourceTypeEnum", "ErrorCodeEnum",
            "WorkstationModeEnum", "LogSeverityEnum", "EventTypeEnum",
        ]
        names = [n for n, v in vars(vl).items() if isinstance(v, enum.EnumMeta)]
        self.assertEqual(names[: len(expected)], expected)

    def test_members_are_not_integers_and_not_exported(self):
        self.assertNotEqual(vl.ErrorCodeEnum.NONE, 0)
        self.assertEqual(vl.ErrorCodeEnum.NONE.value, 0)
        self.assertNotEqual(vl.WorkstationModeEnum.EMULATION, 1000)
        for name in ["NONE", "DC", "UNKNOWN", "FINISHED", "EMULATION"]:
            with self.subTest(name=name):
                self.assertFalse(hasattr(vl, name))

    def test_lookup_by_value(self):
        self.assertIs(vl.ErrorCodeEnum(4096), vl.ErrorCodeEnum.CONNECTION_NOT_ESTABLISHED)
        self.assertIs(vl.WorkstationModeEnum(1000), vl.WorkstationModeEnum.EMULATION)
        with self.assertRaises(ValueError):
            vl.ErrorCodeEnum(3)

    def test_member_docstrings(self):
        documented = [
            (vl.SettingType.DOUBLE, "floating-point"),
            (vl.QueueStopModeEnum.QUEUE_STOP_MODE_FLUSH, "flush all the following jobs"),
            (vl.QueueStopModeEnum.QUEUE_STOP_MODE_CONTINUE, "continue with the following job"),
            (vl.DriftCorrection.OFF, "nothing is subtracted"),
            (vl.CalibrationTypesEnum.DC, "full dc calibration"),
            (vl.CalibrationTypesEnum.MAIN_SHUNTS_DC, '"main_shunts_dc"'),
            (vl.CalibrationDataTypeEnum.SPECTRA, '"spectra"'),
        ]
        for member, text in documented:
            with self.subTest(member=member):
                self.assertIn(text, member.__doc__.lower())


class ErrorCodes(unittest.TestCase):
    GROUPS = [
        (0x1000, ["CONNECTION_NOT_ESTABLISHED", "ALREADY_CONNECTED", "CONNECTION_FAILED", "CONNECTION_BROKEN",
                  "CONNECTION_WAS_CLOSED", "FAILED_TO_WRITE_TO_SOCKET", "FAILED_TO_READ_FROM_SOCKET",
                  "OPERATION_TIMED_OUT", "CONNECTION_DNS_ERROR", "CONNECTION_HTTP_ERROR", "UNAUTHORIZED",
                  "FAILED_TO_ESTABLISH_WEBSOCKET_CONNECTION", "PROTOCOL_VERSION_MISMATCH"]),
        (0x2000, ["JSON_MALFORMED", "JSON_OBJECT_EXPECTED", "ENDPOINT_NOT_FOUND", "TYPE_NAME_UNKNOWN"]),
        (0x4000, ["PARAMETER_MISSING", "PARAMETER_FORMAT_INVALID", "PARAMETER_FORMAT_INVALID_HINT",
                  "PARAMETER_IS_NOT_A_NUMBER", "PARAMETER_VALUE_TOO_HIGH", "PARAMETER_VALUE_TOO_LOW",
                  "PARAMETER_RELATIVE_CONSTRAINT_VIOLATED", "PARAMETER_CONSTRAINT_VIOLATED",
                  "RAMP_ODR_CONSTRAINT_VIOLATED", "PARAMETER_COMBINATION_INVALID", "PARAMETER_VALUES_TOO_CLOSE",
                  "PARAMETER_STRING_LENGTH_INVALID", "PARAMETER_VECTOR_SIZE_INVALID",
                  "PARAMETER_SYMBOLIC_PATH_INVALID", "PROPERTY_OBJECT_MISSING", "INVALID_PARAMETER",
                  "ID_NOT_FOUND"]),
        (0x8000, ["SETTINGS_NOT_APPLIED", "SETTING_OK_BUT_NOT_COMMITTED", "TLS_NOT_SUPPORTED_BY_LIBRARY",
                  "TLS_SETUP_FAILED", "TLS_HANDSHAKE_FAILED", "TLS_CERTIFICATE_INVALID", "TLS_PRIVATE_KEY_INVALID",
                  "TLS_KEY_CERTIFICATE_MISMATCH", "TLS_CERTIFICATE_EXPIRED"]),
        (0x10000, ["STOP_CONDITION_MISCONFIGURED", "STOP_CONDITION_TRIGGERED", "STOPPED_MANUALLY_BEFORE_RUN",
                   "STOPPED_MANUALLY"]),
        (0x20000, ["RESOURCE_CREATION_FAILED", "RESOURCE_TYPE_MISMATCH", "RESOURCE_CONTENT_INVALID",
                   "RESOURCE_NOT_WRITABLE"]),
        (0x40000, ["QUEUE_BYPASS_NOT_ALLOWED", "QUEUE_FULL", "RESULT_DATA_DISCARDED"]),
        (0x80000, ["FILE_NOT_FOUND", "FILE_COULD_NOT_BE_OPENED", "FILE_COULD_NOT_BE_CLOSED", "FILE_COULD_NOT_BE_READ",
                   "FILE_COULD_NOT_BE_WRITTEN", "FILE_IS_EMPTY", "FILE_VERSION_NOT_SUPPORTED"]),
        (0x100000, ["POT_STATUS_MISMATCH", "PSEUDO_GAL_NEEDS_GAL", "POTENTIOSTAT_COUPLING_MISMATCH",
                    "HARDWARE_CONFIGURATION_ISSUE", "POTENTIOSTAT_SWITCH_ON_ISSUE"]),
        (0x200000, ["CALIBRATION_TYPE_UNKNOWN", "CALIBRATION_GAIN_CALIB_ERROR", "CALIBRATION_NO_SETTINGS",
                    "CALIBRATION_ERROR", "PREMATURELY_STOPPED"]),
        (0x400000, ["OUT_OF_MEMORY"]),
        (0x800000, ["UNEXPECTED_EXCEPTION"]),
    ]

    def test_every_code_in_registration_order(self):
        expected = [("NONE", 0)]
        for base, names in self.GROUPS:
            expected += [(name, base + offset) for offset, name in enumerate(names)]
        expected.append(("UNKNOWN_ERR", 195948557))
        self.assertEqual([(m.name, m.value) for m in vl.ErrorCodeEnum], expected)


class ConstantClasses(unittest.TestCase):
    def test_track_names(self):
        self.assertEqual(vl.TrackNames.TIME, "time")
        self.assertEqual(vl.TrackNames.IMPEDANCE_ABSOLUTE, "|impedance|")
        self.assertEqual(vl.TrackNames.IMPEDANCE_ERROR, "impedance error")
        self.assertEqual(vl.TrackNames.BANDWITH, "bandwith")
        self.assertEqual(vl.TrackNames.WAVE_SIZE, "wave_size")

    def test_unit_names(self):
        self.assertEqual(vl.UnitNames.IMPEDANCE_ABSOLUTE, "\u2126")
        self.assertEqual(vl.UnitNames.IMPEDANCE_ABSOLUTE.encode("utf-8"), b"\xe2\x84\xa6")
        self.assertEqual(vl.UnitNames.PERIODS, "")
        self.assertEqual(vl.UnitNames.DRIFT, "1/period")
        self.assertEqual(vl.UnitNames.FILTER_HZ, "Hz")
        self.assertEqual(vl.UnitNames.THD, "%")
        self.assertFalse(hasattr(vl.UnitNames, "DC"))
        self.assertFalse(hasattr(vl.UnitNames, "PHASE"))

    def test_connection_flags_combine_as_integers(self):
        flags = vl.VorlanLinkConnectionFlags
        self.assertEqual(flags.USE_SSL | flags.SKIP_SSL_HOSTNAME_MATCHING, 5)
        self.assertEqual(flags.NONE, 0)
        self.assertEqual(flags.SSL_VERIFY_CUSTOM_HOSTNAME, 32)
        self.assertIs(type(flags.IGNORE_PROTOCOL_MISMATCH), int)

    def test_constants_are_read_only_and_classes_cannot_be_called(self):
        cases = [
            (vl.TrackNames, "TIME", "time"),
            (vl.UnitNames, "VOLTAGE", "V"),
            (vl.VorlanLinkConnectionFlags, "USE_SSL", 1),
        ]
        for cls, attribute, value in cases:
            with self.subTest(cls=cls.__name__):
                with self.assertRaises(AttributeError):
                    setattr(cls, attribute, "changed")
                self.assertEqual(getattr(cls, attribute), value)
                with self.assertRaises(TypeError) as raised:
                    cls()
                self.assertIn(cls.__name__ + ": No constructor defined!", str(raised.exception))

    # Before 3.12 the interpreter drops the docstring of a property whose class keeps no
    # instance dictionary, as the module's static properties are made.
    @unittest.skipIf(sys.version_info < (3, 12), "this interpreter drops static property docstrings")
    def test_flag_docstrings(self):
        flags = vl.VorlanLinkConnectionFlags
        self.assertIn("certificate_hostname", vars(flags)["SSL_VERIFY_CUSTOM_HOSTNAME"].__doc__)
        self.assertIn("every", vars(flags)["SKIP_SSL_CERT_VALIDATION"].__doc__)

if __name__ == "__main__":
    unittest.main()
