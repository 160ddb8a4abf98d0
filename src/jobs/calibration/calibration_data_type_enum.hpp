#pragma once
// The kind of a value of calibration data. On the wire the value travels as {"type": kind text,
// "value": ...}; UNDEFINED has no text and means nothing was received yet.

#include <cstdint>
#include <optional>
#include <string_view>

enum class CalibrationDataTypeEnum : std::int32_t {
    UNDEFINED = 0,
    FLOAT = 1,         // "float": a number
    FLOAT_VECTOR = 2,  // "float_vector": an array of numbers
    SPECTRA = 3,       // "spectra": complex values keyed by frequency
    STRING = 4,        // "string": a text
};

namespace CalibrationDataKind {

inline constexpr std::string_view FLOAT = "float";
inline constexpr std::string_view FLOAT_VECTOR = "float_vector";
inline constexpr std::string_view SPECTRA = "spectra";
inline constexpr std::string_view STRING = "string";

// Exact and case-sensitive; empty for any other text.
inline std::optional<CalibrationDataTypeEnum> fromText(std::string_view text) {
    if (text == FLOAT) return CalibrationDataTypeEnum::FLOAT;
    if (text == FLOAT_VECTOR) return CalibrationDataTypeEnum::FLOAT_VECTOR;
    if (text == SPECTRA) return CalibrationDataTypeEnum::SPECTRA;
    if (text == STRING) return CalibrationDataTypeEnum::STRING;
    return std::nullopt;
}

}  // namespace CalibrationDataKind
