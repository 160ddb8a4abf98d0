#include "xml/xml_number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

#include "json_common/number_text.hpp"

namespace VXml::XmlNumberText {

namespace {

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// from_chars leaves the value alone when the number does not fit; the C library would give an
// infinity on overflow and zero on underflow. The decimal order of magnitude of the matched text
// (position of its first significant digit plus the exponent) tells which of the two it was.
double outOfRangeValue(std::string_view number) {
    std::size_t i = 0;
    long long order = 0;
    bool seen_significant = false;
    long long int_digits = 0;
    long long leading_fraction_zeros = 0;
    while (i < number.size() && isDigit(number[i])) {
        if (number[i] != '0' || seen_significant) {
            seen_significant = true;
            ++int_digits;
        }
        ++i;
    }
    if (i < number.size() && number[i] == '.') {
        ++i;
        while (i < number.size() && isDigit(number[i])) {
            if (!seen_significant) {
                if (number[i] == '0') {
                    ++leading_fraction_zeros;
                } else {
                    seen_significant = true;
                }
            }
            ++i;
        }
    }
    order = int_digits > 0 ? int_digits : -leading_fraction_zeros;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        long long exponent = 0;
        std::string_view rest = number.substr(i + 1);
        bool negative = !rest.empty() && rest.front() == '-';
        if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
            rest.remove_prefix(1);
        }
        for (char c : rest) {
            if (!isDigit(c)) {
                break;
            }
            // Saturate: anything this large is far outside the double range either way.
            exponent = exponent > 100000000 ? exponent : exponent * 10 + (c - '0');
        }
        order += negative ? -exponent : exponent;
    }
    return order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// The number at the start of `text` and how many characters it took (leading white space
// included); no value when no number starts the text.
struct Prefix {
    std::optional<double> value;
    std::size_t length = 0;
};

Prefix parsePrefix(std::string_view text) {
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    while (p != end && isCSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars takes a minus sign of its own; the C library takes one sign only ("--1" is no
    // number).
    if (p == end || *p == '+' || *p == '-') {
        return {};
    }
    double value = 0.0;
    const char* stop = p;
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char* digits = p + 2;
        // A minus sign here is not part of the number for the C library either.
        std::from_chars_result hex{digits, std::errc::invalid_argument};
        if (digits != end && *digits != '-') {
            hex = std::from_chars(digits, end, value, std::chars_format::hex);
        }
        const auto [ptr, ec] = hex;
        if (ptr == digits) {
            // "0x" without hex digits: the C library reads the "0" and stops.
            value = 0.0;
            stop = p + 1;
        } else {
            stop = ptr;
            if (ec == std::errc::result_out_of_range) {
                // Hex exponents are binary; the sign of the exponent tells overflow from underflow.
                std::string_view number(digits, ptr);
                auto pos = number.find_first_of("pP");
                bool tiny = pos != std::string_view::npos && pos + 1 < number.size() && number[pos + 1] == '-';
                value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            }
        }
    } else {
        auto [ptr, ec] = std::from_chars(p, end, value, std::chars_format::general);
        if (ptr == p) {
            return {};
        }
        stop = ptr;
        if (ec == std::errc::result_out_of_range) {
            value = outOfRangeValue(std::string_view(p, ptr));
        }
    }
    return {negative ? -value : value, static_cast<std::size_t>(stop - text.data())};
}

void setElementText(tinyxml2::XMLElement* element, const std::string& text) {
    if (element != nullptr) {
        element->SetText(text.c_str());
    }
}

}  // namespace

std::string precise(double value) {
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, 17);
    return {buf.data(), end};
}

std::string shortest(double value) {
    return NumberText::fromDouble(value);
}

std::optional<double> parse(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return parsePrefix(text).value;
}

std::optional<double> parseWhole(std::string_view text) {
    const Prefix prefix = parsePrefix(text);
    if (!prefix.value) {
        return std::nullopt;
    }
    for (const char c : text.substr(prefix.length)) {
        if (!isCSpace(c)) {
            return std::nullopt;
        }
    }
    return prefix.value;
}

void setText(tinyxml2::XMLElement* element, double value) {
    setElementText(element, precise(value));
}

void setShortestText(tinyxml2::XMLElement* element, double value) {
    setElementText(element, shortest(value));
}

void setAttribute(tinyxml2::XMLElement* element, const char* name, double value) {
    if (element != nullptr && name != nullptr) {
        element->SetAttribute(name, precise(value).c_str());
    }
}

void setShortestAttribute(tinyxml2::XMLElement* element, const char* name, double value) {
    if (element != nullptr && name != nullptr) {
        element->SetAttribute(name, shortest(value).c_str());
    }
}

tinyxml2::XMLError queryText(const tinyxml2::XMLElement* element, double* value) {
    if (element == nullptr || element->FirstChild() == nullptr || element->FirstChild()->ToText() == nullptr) {
        return tinyxml2::XML_NO_TEXT_NODE;
    }
    auto parsed = parse(element->GetText());
    if (!parsed) {
        return tinyxml2::XML_CAN_NOT_CONVERT_TEXT;
    }
    if (value != nullptr) {
        *value = *parsed;
    }
    return tinyxml2::XML_SUCCESS;
}

tinyxml2::XMLError queryAttribute(const tinyxml2::XMLElement* element, const char* name, double* value) {
    const char* text = (element != nullptr && name != nullptr) ? element->Attribute(name) : nullptr;
    if (text == nullptr) {
        return tinyxml2::XML_NO_ATTRIBUTE;
    }
    auto parsed = parse(text);
    if (!parsed) {
        return tinyxml2::XML_WRONG_ATTRIBUTE_TYPE;
    }
    if (value != nullptr) {
        *value = *parsed;
    }
    return tinyxml2::XML_SUCCESS;
}

double textOr(const tinyxml2::XMLElement* element, double default_value) {
    double value = default_value;
    queryText(element, &value);
    return value;
}

double attributeOr(const tinyxml2::XMLElement* element, const char* name, double default_value) {
    double value = default_value;
    queryAttribute(element, name, &value);
    return value;
}

}  // namespace VXml::XmlNumberText
