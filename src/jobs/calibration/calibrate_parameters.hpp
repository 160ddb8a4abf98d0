#pragma once
// What a calibration job is given: the kind of calibration and the path and indexes it applies
// to. The client gives the path, indexes and paths no meaning and checks none of them; empty
// values are legal and sent as they are.

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/calibration/calibration_types_enum.hpp"

// The form a program fills in, with the kind as an enumerator.
struct CalibrateParameters {
    CalibrationTypesEnum calibration_type{};
    std::string calibration_path;
    std::vector<std::uint64_t> indexes;
    std::vector<std::string> paths;
};

// The form the job carries and sends: the kind as its wire text, or any text.
struct CalibrateParametersString {
    std::string calibration_type;
    std::string calibration_path;
    std::vector<std::uint64_t> indexes;
    std::vector<std::string> paths;

    friend bool operator==(const CalibrateParametersString&, const CalibrateParametersString&) = default;
};

// The kind's wire text (a value outside the enumeration gives "dc") and copies of the rest.
CalibrateParametersString toCalibrateParametersString(const CalibrateParameters& parameters);
