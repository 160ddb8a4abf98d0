#include "json_common/number_text.hpp"

#include <array>

namespace NumberText {

void appendDouble(std::string& out, double value) {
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
    if (text.empty() || ptr != text.data() + text.size()) {
        return std::unexpected(std::errc::invalid_argument);
    }
    if (ec != std::errc{}) {
        return std::unexpected(ec);
    }
    return value;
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
