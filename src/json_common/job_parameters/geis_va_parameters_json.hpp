#pragma once
// Parameters of the galvanostatic impedance jobs "geis_va" (generated frequency range) and
// "geis_va_table" (table of frequency points).

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "json_common/job_parameters/drift_correction_json.hpp"
#include "json_common/job_parameters/eis_table_entries_json.hpp"

struct GeisVaParametersGenerate {
    double bias = 0.0;  // DC current bias
    double min_frequency = 0.0;
    double max_frequency = 0.0;
    double start_frequency = 0.0;
    std::uint64_t points_per_decade_upper = 0;
    std::uint64_t points_per_decade_lower = 0;
    double pre_duration = 0.0;
    std::uint64_t pre_waves = 0;
    double meas_duration = 0.0;
    std::uint64_t meas_waves = 0;
    double amplitude = 0.0;  // AC voltage peak amplitude
    double minimum_current_amplitude = 0.0;
    double maximum_current_amplitude = 0.0;
    std::optional<DriftCorrection> drift_correction;

    friend bool operator==(const GeisVaParametersGenerate&, const GeisVaParametersGenerate&) = default;
};

struct GeisVaParametersFrequencyTable {
    double bias = 0.0;  // DC current bias
    double minimum_current_amplitude = 0.0;
    double maximum_current_amplitude = 0.0;
    std::vector<EisParametersFrequencyTableEntry> spectrum;  // in measuring order
    std::optional<DriftCorrection> drift_correction;

    friend bool operator==(const GeisVaParametersFrequencyTable&, const GeisVaParametersFrequencyTable&) = default;
};

// {"bias", "minimum_current_amplitude", "maximum_current_amplitude", "frequency_range": {...},
// ["drift_correction"]}
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const GeisVaParametersGenerate& parameters);
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const GeisVaParametersFrequencyTable& parameters);

// Readers as for the other impedance parameters.
GeisVaParametersGenerate tag_invoke(boost::json::value_to_tag<GeisVaParametersGenerate>, const boost::json::value& in);
GeisVaParametersFrequencyTable tag_invoke(boost::json::value_to_tag<GeisVaParametersFrequencyTable>,
                                          const boost::json::value& in);
