#pragma once
// Locale-independent number texts. Every number the library writes to JSON, XML, CSV or a message
// goes through here, so a host program that sets a comma-decimal locale changes nothing.

#include <charconv>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace NumberText {

// Shortest text that reads back to the same double ("1", "1e-04", "1e+05", "inf", "-nan").
std::string fromDouble(double value);
void appendDouble(std::string& out, double value);

std::string fromInt(std::int64_t value);
std::string fromUInt(std::uint64_t value);

// Whole-text parse: leading/trailing garbage fails with invalid_argument. Accepts "nan", "inf",
// "infinity" in any case and an optional leading '+'. A value beyond the double range fails with
// result_out_of_range (callers that want saturation decide themselves).
std::expected<double, std::errc> toDouble(std::string_view text);
// Reads the way the C library's string-to-double conversion does in the classic locale, whatever
// locale the host program set: leading white space skipped, an optional sign, then the longest
// prefix that forms a decimal number, a hexadecimal one ("0x1.8p3"), an infinity or a NaN; the
// rest of the text is ignored. invalid_argument when no number starts the text; result_out_of_range
// where that conversion reports a range error: beyond the double range, or a non-zero value below
// its normal range.
std::expected<double, std::errc> toDoubleLeading(std::string_view text);
std::optional<std::int64_t> toInt(std::string_view text);
std::optional<std::uint64_t> toUInt(std::string_view text);

}  // namespace NumberText
