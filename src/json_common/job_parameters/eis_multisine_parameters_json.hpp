#pragma once
// Parameters of the multisine impedance jobs: "eis_multisine_table" (the harmonics are given) and
// "eis_multisine" (a generated spectrum whose lowest decades are measured by one multisine point).

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "json_common/job_parameters/drift_correction_json.hpp"
#include "json_common/job_parameters/eis_table_entries_json.hpp"

struct EisMultiSineTable {
    double bias = 0.0;
    double pre_duration = 0.0;
    std::uint64_t pre_waves = 0;
    double meas_duration = 0.0;
    std::uint64_t meas_waves = 0;
    double amplitude = 0.0;
    double fundamental_frequency = 0.0;  // fundamental of the multisine signal
    std::vector<EisMultiSineTableEntry> harmonics;
    // Whether the full multisine wave goes into the job's result; false keeps it out.
    std::optional<bool> multisine_wave_in_result;
    std::optional<DriftCorrection> drift_correction;

    friend bool operator==(const EisMultiSineTable&, const EisMultiSineTable&) = default;
};

struct EisMultisineParametersGenerate {
    double bias = 0.0;
    double min_frequency = 0.0;
    double max_frequency = 0.0;
    double start_frequency = 0.0;
    std::uint64_t points_per_decade_upper = 0;
    std::uint64_t points_per_decade_lower = 0;
    double pre_duration = 0.0;
    std::uint64_t pre_waves = 0;
    double amplitude = 0.0;  // peak of the summed wave; note its place before meas_duration
    double meas_duration = 0.0;
    std::uint64_t meas_waves = 0;
    std::uint64_t multisine_pre_waves = 0;          // pre-conditioning multisine periods
    std::uint64_t multisine_meas_waves = 0;         // recorded multisine periods
    std::uint64_t multisine_decades = 0;            // decades above the minimum covered; 0 turns the multisine off
    std::uint64_t multisine_starting_harmonic = 0;  // lowest excited bin
    std::optional<bool> multisine_wave_in_result;
    std::optional<DriftCorrection> drift_correction;

    friend bool operator==(const EisMultisineParametersGenerate&, const EisMultisineParametersGenerate&) = default;
};

// {"bias", "frequency_range": {"type": "table", ..., "harmonics"}, ["multisine_wave_in_result"],
// ["drift_correction"]}
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const EisMultiSineTable& parameters);
// {"bias", "frequency_range": {"type": "generate", ...}, ["multisine_wave_in_result"],
// ["drift_correction"]}
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const EisMultisineParametersGenerate& parameters);

// Readers as for the other impedance parameters; "multisine_wave_in_result" counts only as a bool.
EisMultiSineTable tag_invoke(boost::json::value_to_tag<EisMultiSineTable>, const boost::json::value& in);
EisMultisineParametersGenerate tag_invoke(boost::json::value_to_tag<EisMultisineParametersGenerate>,
                                          const boost::json::value& in);
