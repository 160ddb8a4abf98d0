#pragma once
// The field texts that several impedance techniques share word for word, each written once so that
// the docstrings of one field cannot drift apart between techniques. A field's first line says what
// it is; the sweeps of a generated spectrum add a line of advice to each of their fields, and a
// technique whose field differs (the multisine's single sine steps) keeps its own text.

#include <vector>

#include "common/ac_job_binding.hpp"

namespace vorlan_python {

inline constexpr const char* EIS_TITLE = "Electrochemical Impedance Spectroscopy job";
inline constexpr const char* EIS_TABLE_TITLE =
    "Electrochemical Impedance Spectroscopy job with self-specified frequency points.";

inline constexpr const char* BIAS_TEXT = "DC bias for defining the operating point of the object";
inline constexpr const char* MIN_FREQUENCY_TEXT = "lower frequency limit of the impedance spectrum";
inline constexpr const char* MAX_FREQUENCY_TEXT = "upper frequency limit of the impedance spectrum";
inline constexpr const char* START_FREQUENCY_TEXT = "starting frequency of the impedance spectrum";
inline constexpr const char* POINTS_PER_DECADE_UPPER_TEXT =
    "number of frequency steps per decade between 66 Hz and max_frequency";
inline constexpr const char* POINTS_PER_DECADE_LOWER_TEXT = "number of frequency steps per decade at min_frequency";
inline constexpr const char* PRE_DURATION_TEXT = "minimum pre-conditioning time for each frequency step";
inline constexpr const char* PRE_WAVES_TEXT = "number of pre-conditioning sine waves before each frequency step";
inline constexpr const char* MEAS_DURATION_TEXT = "minimum recording time for each frequency step";
inline constexpr const char* MEAS_WAVES_TEXT = "minimum number of sine waves for each frequency step";
inline constexpr const char* AMPLITUDE_TEXT = "corresponding AC peak amplitude";
inline constexpr const char* SPECTRUM_TEXT = "spectrum measurement settings";
inline constexpr const char* DICTIONARY_TEXT = "a dictionary with values like the following example";
// The attribute text of the single sine techniques; the multisine's names the point it acts on.
inline constexpr const char* DRIFT_CORRECTION_TEXT =
    "how much of the drift correction is applied, DriftCorrection.FULL by default. DC_ONLY drops the spectral "
    "single period estimator, OFF subtracts nothing and only reports the drift.";

// The frequency range of a generated single sine spectrum and its steps, min_frequency to meas_waves,
// each with its advice.
inline std::vector<FieldText> generatedSweepFields() {
    return {
        FieldText{"min_frequency", {MIN_FREQUENCY_TEXT}, ""},
        FieldText{"max_frequency", {MAX_FREQUENCY_TEXT}, ""},
        FieldText{"start_frequency", {START_FREQUENCY_TEXT}, ""},
        FieldText{"points_per_decade_upper",
                  {POINTS_PER_DECADE_UPPER_TEXT, "frequency steps are logarithmic equidistant"},
                  ""},
        FieldText{"points_per_decade_lower",
                  {POINTS_PER_DECADE_LOWER_TEXT, "logarithmic linear density from min_frequency to 66 Hz"},
                  ""},
        FieldText{"pre_duration", {PRE_DURATION_TEXT, "allow longer pre-conditioning at higher frequencies"}, ""},
        FieldText{"pre_waves", {PRE_WAVES_TEXT, "more waves for better pre-conditioning"}, ""},
        FieldText{"meas_duration", {MEAS_DURATION_TEXT, "allow more averages at higher frequencies"}, ""},
        FieldText{"meas_waves", {MEAS_WAVES_TEXT, "more averages for higher SNR"}, ""},
    };
}

}  // namespace vorlan_python
