#pragma once

#include <cmath>
#include <cstdint>

// Wave ids and wave sizes travel as doubles in meta columns. These turn them into indexes and
// sample counts the same way everywhere, so that a value no wave can have (NaN, an infinity, a
// negative size, a number beyond the 64-bit range) never becomes an index or an allocation size.
namespace EisWaveKey {

// Nearest integer, halves away from zero; -1 (no wave) for NaN, infinities and values beyond the
// signed 64-bit range.
inline std::int64_t roundWaveKey(double value) noexcept {
    const double rounded = std::round(value);
    // Both bounds are exact powers of two; NaN fails every comparison.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return -1;
    return static_cast<std::int64_t>(rounded);
}

// Truncated toward zero; 0 for NaN, infinities, negative values and values of 2^64 or more.
inline std::uint64_t truncateWaveSize(double value) noexcept {
    if (!(value >= 0.0 && value < 18446744073709551616.0)) return 0;
    return static_cast<std::uint64_t>(value);
}

}  // namespace EisWaveKey
