#pragma once
// The value of one hardware property: a flag, a 32-bit integer, a real number or a text. Which
// alternative a value takes is told by its form alone (JSON kind or XML text), never by the
// property it belongs to: the library does not know the workstation's properties.

#include <tinyxml2.h>

#include <boost/json/value.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "json_common/number_text.hpp"

using HardwarePropertyValue = std::variant<bool, int, double, std::string>;

// true/false give the flag; an integer, or a floating number with an integral value, within the
// 32-bit range gives the integer; any other number the nearest double; a string the text. Null,
// arrays and objects give nothing.
std::optional<HardwarePropertyValue> hardwarePropertyValueFromJson(const boost::json::value& v);

// The inverse of the text form: "true" and "false" give the flag, a whole text that is a 32-bit
// integer gives the integer, any other whole text that is a number (nan and inf included) gives
// the double, and everything else the text itself. A number followed by anything is a text, so a
// stored text such as "12 V" is never cut down to a number.
HardwarePropertyValue hardwarePropertyValueFromText(std::string_view text);

namespace VXml {

// The text of each alternative, carrying no marker of which one it is.
struct VariantSerializer {
    std::string operator()(bool value) const;
    std::string operator()(int value) const;
    std::string operator()(double value) const;
    std::string operator()(const std::string& value) const;
};

// "true"/"false", decimal digits, the shortest text that reads back to the same double (nan,
// inf), or the text itself.
std::string to_string_xml(const HardwarePropertyValue& value);

// Reads the first child element `name` of `parent` into `value`; a missing child, or one without
// text, leaves `value` unchanged.
void value_from_xml_element(HardwarePropertyValue& value, const char* name, const tinyxml2::XMLElement* parent);

}  // namespace VXml

namespace hardware_property_detail {

inline constexpr double INT_MIN_D = static_cast<double>(std::numeric_limits<int>::min());
inline constexpr double INT_MAX_D = static_cast<double>(std::numeric_limits<int>::max());

inline HardwarePropertyValue fromDouble(double d) {
    // -0.0, 3.0 and 1e3 are integers to the workstation.
    if (d >= INT_MIN_D && d <= INT_MAX_D && std::trunc(d) == d) return static_cast<int>(d);
    return d;
}

}  // namespace hardware_property_detail

inline std::optional<HardwarePropertyValue> hardwarePropertyValueFromJson(const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::bool_:
            return HardwarePropertyValue{v.get_bool()};
        case boost::json::kind::int64: {
            const std::int64_t i = v.get_int64();
            if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
                return HardwarePropertyValue{static_cast<int>(i)};
            return HardwarePropertyValue{static_cast<double>(i)};
        }
        case boost::json::kind::uint64: {
            const std::uint64_t u = v.get_uint64();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
                return HardwarePropertyValue{static_cast<int>(u)};
            return HardwarePropertyValue{static_cast<double>(u)};
        }
        case boost::json::kind::double_:
            return hardware_property_detail::fromDouble(v.get_double());
        case boost::json::kind::string:
            return HardwarePropertyValue{std::string(v.get_string())};
        default:
            return std::nullopt;
    }
}

inline HardwarePropertyValue hardwarePropertyValueFromText(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (!text.empty()) {
        int i = 0;
        auto [ptr, ec] = std::from_chars(first, last, i);
        if (ec == std::errc{} && ptr == last) return i;
        double d = 0.0;
        auto [dptr, dec] = std::from_chars(first, last, d, std::chars_format::general);
        // A number beyond the double range stays a text rather than becoming a guessed infinity.
        if (dec == std::errc{} && dptr == last) return d;
    }
    return std::string(text);
}

namespace VXml {

inline std::string VariantSerializer::operator()(bool value) const {
    return value ? "true" : "false";
}

inline std::string VariantSerializer::operator()(int value) const {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, end);
}

inline std::string VariantSerializer::operator()(double value) const {
    return NumberText::fromDouble(value);
}

inline std::string VariantSerializer::operator()(const std::string& value) const {
    return value;
}

inline std::string to_string_xml(const HardwarePropertyValue& value) {
    return std::visit(VariantSerializer{}, value);
}

inline void value_from_xml_element(HardwarePropertyValue& value, const char* name, const tinyxml2::XMLElement* parent) {
    if (parent == nullptr) return;
    const tinyxml2::XMLElement* child = parent->FirstChildElement(name);
    if (child == nullptr || child->GetText() == nullptr) return;
    value = hardwarePropertyValueFromText(child->GetText());
}

}  // namespace VXml
