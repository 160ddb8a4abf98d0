#pragma once
// Parameters of the potentiostatic impedance jobs "eis" (generated frequency range) and
// "eis_table" (table of frequency points). The client checks no ranges and no relations between
// values: the workstation does.

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "json_common/job_parameters/drift_correction_json.hpp"
#include "json_common/job_parameters/eis_table_entries_json.hpp"

struct EisParametersGenerate {
    double bias = 0.0;  // DC bias of the operating point
    double min_frequency = 0.0;
    double max_frequency = 0.0;
    double start_frequency = 0.0;  // first frequency of the sweep
    std::uint64_t points_per_decade_upper = 0;
    std::uint64_t points_per_decade_lower = 0;  // steps per decade at the minimum frequency
    // Durations and wave counts hold for every point of the sweep, as in a table row.
    double pre_duration = 0.0;
    std::uint64_t pre_waves = 0;
    double meas_duration = 0.0;
    std::uint64_t meas_waves = 0;
    double amplitude = 0.0;  // AC peak amplitude
    std::optional<DriftCorrection> drift_correction;

    friend bool operator==(const EisParametersGenerate&, const EisParametersGenerate&) = default;
};

struct EisParametersFrequencyTable {
    double bias = 0.0;
    std::vector<EisParametersFrequencyTableEntry> spectrum;
    std::optional<DriftCorrection> drift_correction;

    friend bool operator==(const EisParametersFrequencyTable&, const EisParametersFrequencyTable&) = default;
};

// {"bias", "frequency_range": {"type": "generate", ...the ten sweep members}, ["drift_correction"]}
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const EisParametersGenerate& parameters);
// {"bias", "frequency_range": {"type": "table", "spectrum": [...]}, ["drift_correction"]}
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const EisParametersFrequencyTable& parameters);

// Not an object: system_error not_object. A required member missing or of the wrong kind: the
// value-initialised structure, no error. An unsigned member that is negative, fractional or too
// large, or any defect inside a table row: system_error. "type" is never read.
EisParametersGenerate tag_invoke(boost::json::value_to_tag<EisParametersGenerate>, const boost::json::value& in);
EisParametersFrequencyTable tag_invoke(boost::json::value_to_tag<EisParametersFrequencyTable>,
                                       const boost::json::value& in);
