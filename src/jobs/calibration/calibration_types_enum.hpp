#pragma once
// The kinds of calibration the workstation performs, and the lower-case text by which a
// calibration job names its kind on the wire.

#include <cstdint>
#include <string>

enum class CalibrationTypesEnum : std::int32_t {
    DUMP = 0,
    LOAD = 1,
    DC = 2,
    MAIN_SHUNTS_DC = 3,
    EXTERNAL_POTENTIOSTAT_DC = 4,
    FILTER = 5,
    GAIN = 6,
    TBX_FILTER = 7,
    TBX_GAIN = 8,
    TBX8_FILTER = 9,
    TBX8_GAIN = 10,
    TBX8_DC_GAIN = 11,
    VOLTAGE_RANGE = 12,
    SHUNT_OPEN = 13,
    SHUNT_LOAD = 14,
    SHUNT_SHORT = 15,
    SHUNT_REFERENCE = 16,
    MAIN_VOLTAGE_RANGE = 17,
    MAIN_SHUNT_OPEN = 18,
    MAIN_SHUNT_LOAD = 19,
    MAIN_SHUNT_SHORT = 20,
    REFERENCE_ADC = 21,
};

// The wire text of a calibration type ("dump", "dc", "tbx8_dc_gain", ...). A value outside the
// enumeration gives "dc": the DC calibration is the one kind offered to every user, and the
// scripting layer's enumeration cannot carry other values anyway. Never fails.
std::string calibrationTypesEnumToString(CalibrationTypesEnum type);
