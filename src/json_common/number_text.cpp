/*
 * Numbers become text, and text becomes numbers, through the standard to_chars and from_chars,
 * which never consult the locale. Writers format into a stack buffer and copy out just the
 * characters produced. The strict readers drop one leading plus, parse, and accept the result only
 * if the parse ended at the end of the text. The lenient double reader handles white space, sign
 * and hexadecimal prefix itself, since from_chars takes none of them in the form the C library
 * does.
 */
#include "json_common/number_text.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace NumberText {

void appendDouble(std::string& out, double value) {
    // No precision is passed, so the shortest exact form is written; its longest texts, such as
    // "-2.2250738585072014e-308", have 24 characters and fit easily.
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    out.append(buf.data(), end);
}

std::string fromDouble(double value) {
    std::string s;
    appendDouble(s, value);
    return s;
}

std::string fromInt(std::int64_t value) {
    // The longest result is the 20 characters of -9223372036854775808.
    std::array<char, 32> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return {buf.data(), end};
}

std::string fromUInt(std::uint64_t value) {
    std::array<char, 32> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return {buf.data(), end};
}

namespace {
// from_chars refuses a leading plus, so one is removed here: "+5" is read as "5", while "++5"
// still fails.
std::string_view stripPlus(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    return text;
}
}  // namespace

std::expected<double, std::errc> toDouble(std::string_view text) {
    text = stripPlus(text);
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Tested before the range error, so "1e999x" is invalid_argument and only a clean "1e999"
    // reports result_out_of_range.
    if (text.empty() || ptr != text.data() + text.size()) {
        return std::unexpected(std::errc::invalid_argument);
    }
    if (ec != std::errc{}) {
        return std::unexpected(ec);
    }
    return value;
}

std::expected<double, std::errc> toDoubleLeading(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\n\v\f\r");
    // Text of nothing but white space becomes empty here and is refused below.
    text.remove_prefix(start == std::string_view::npos ? text.size() : start);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The sign is taken above, so a second one ends the number before it starts.
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return std::unexpected(std::errc::invalid_argument);
    }
    const char* const end = text.data() + text.size();
    const auto isHexDigit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    double value = 0.0;
    // Starts as invalid_argument so that text without a hexadecimal prefix falls through to the
    // decimal read.
    std::from_chars_result read{text.data(), std::errc::invalid_argument};
    // "0x" counts only with hexadecimal digits after it; otherwise the number is the "0" alone.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
        (isHexDigit(text[2]) || text[2] == '.')) {
        // The prefix is skipped because from_chars does not accept it: "0x1.8p3" is read from
        // "1.8p3" as 1.5 * 8 = 12. The digit test above also keeps "0xinf" from being read as
        // infinity.
        read = std::from_chars(text.data() + 2, end, value, std::chars_format::hex);
    }
    // Also reached by "0x.z", where no hexadecimal digit follows the point; the decimal read then
    // yields the leading 0.
    if (read.ec == std::errc::invalid_argument) {
        read = std::from_chars(text.data(), end, value, std::chars_format::general);
    }
    if (read.ec == std::errc::invalid_argument) {
        return std::unexpected(std::errc::invalid_argument);
    }
    // from_chars may return a subnormal such as 1e-310 without an error, so the magnitude is
    // checked as well; a true zero passes.
    if (read.ec != std::errc{} ||
        (value != 0.0 && std::fabs(value) < std::numeric_limits<double>::min() && !std::isnan(value))) {
        return std::unexpected(std::errc::result_out_of_range);
    }
    // Negating last keeps the sign of zero: "-0" gives -0.0.
    return negative ? -value : value;
}

std::optional<std::int64_t> toInt(std::string_view text) {
    text = stripPlus(text);
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// from_chars takes no minus sign for an unsigned type, so "-1" gives nullopt instead of wrapping
// round.
std::optional<std::uint64_t> toUInt(std::string_view text) {
    text = stripPlus(text);
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace NumberText
