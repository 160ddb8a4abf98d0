#pragma once
// How the workstation treats drift of the DC operating point during an impedance measurement.
// Every impedance parameter structure carries it as an optional; an empty one is not sent and the
// workstation uses its own default.

#include <boost/describe/enum.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

enum class DriftCorrection : std::int32_t {
    // A point measured with one period is corrected spectrally, every point above it from the
    // period means.
    FULL = 0,
    // No spectral estimate: a point measured with one period stays uncorrected.
    DC_ONLY = 1,
    // Nothing is subtracted; only the estimated drift per path is reported.
    OFF = 2,
};
BOOST_DESCRIBE_ENUM(DriftCorrection, FULL, DC_ONLY, OFF)

inline constexpr std::string_view DRIFT_CORRECTION_KEY = "drift_correction";

// Empty unless "drift_correction" is a string naming an enumerator exactly; never throws.
std::optional<DriftCorrection> readOptionalDriftCorrection(const boost::json::object& object);

// Writes (or replaces) "drift_correction" with the enumerator's name when the optional is set; an
// unknown value is written as "FULL".
void writeOptionalDriftCorrection(boost::json::object& object, const std::optional<DriftCorrection>& drift);
