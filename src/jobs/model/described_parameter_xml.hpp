#pragma once
// The member-wise "parameters" element of a described parameter structure: one child element per
// member, named after it, in the order of the member list. Numbers are written in the shortest
// text that reads back to the same value, so a file holds exactly what was sent to the
// workstation; both directions are independent of the C library's locale.

#include <tinyxml2.h>

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include "jobs/model/parameter_xml_form.hpp"
#include "xml/xml_number_text.hpp"
#include "xml/xml_serializer.hpp"

namespace detail {

template <class P>
using ParameterMembers = boost::describe::describe_members<P, boost::describe::mod_public>;

template <class M>
constexpr bool isXmlParameterMember = std::is_same_v<M, double> || std::is_same_v<M, bool> ||
                                      std::is_same_v<M, std::uint64_t> || std::is_same_v<M, std::string>;

// An unsigned count as the C library's "%llu" would read it (leading blanks, an optional "+",
// decimal or "0x" hexadecimal digits, text after the number ignored), except that a minus sign or
// a number beyond 64 bits does not convert: "%llu" turns "-1" into 2^64 - 1 repetitions.
inline std::optional<std::uint64_t> parseUnsignedText(const char* text) {
    if (text == nullptr) return std::nullopt;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+') ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    const char* end = p;
    while (*end != '\0') ++end;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(p, end, value, base);
    if (ptr == p || ec != std::errc{}) {
        // "0x" without hex digits reads as the "0" before it.
        if (base == 16 && ptr == p) return 0;
        return std::nullopt;
    }
    return value;
}

// Sets one member's child text.
template <class M>
void writeXmlMember(tinyxml2::XMLElement* child, const M& value) {
    static_assert(isXmlParameterMember<M>, "this member type has no member-wise XML text");
    if constexpr (std::is_same_v<M, bool>) {
        child->SetText(value ? "true" : "false");
    } else if constexpr (std::is_same_v<M, std::uint64_t>) {
        child->SetText(value);
    } else if constexpr (std::is_same_v<M, std::string>) {
        // An empty text leaves the element empty rather than holding an empty text node.
        if (!value.empty()) child->SetText(value.c_str());
    } else {
        VXml::XmlNumberText::setShortestText(child, value);
    }
}

// Reads one member from its child. A double or bool whose text is missing or does not convert
// keeps the value it had; so does a text member without text. A count is stored whenever its
// element exists, 0 when its text is missing or not an unsigned number.
template <class M>
void readXmlMember(const tinyxml2::XMLElement* child, M& field) {
    static_assert(isXmlParameterMember<M>, "this member type has no member-wise XML text");
    if constexpr (std::is_same_v<M, bool>) {
        // Integers (non-zero is true) and true/True/TRUE/false/False/FALSE; no decimals involved.
        bool value = false;
        if (child->QueryBoolText(&value) == tinyxml2::XML_SUCCESS) field = value;
    } else if constexpr (std::is_same_v<M, std::uint64_t>) {
        field = parseUnsignedText(child->GetText()).value_or(0);
    } else if constexpr (std::is_same_v<M, std::string>) {
        if (const char* text = child->GetText()) field = text;
    } else {
        double value = 0.0;
        if (VXml::XmlNumberText::queryText(child, &value) == tinyxml2::XML_SUCCESS) field = value;
    }
}

// Reads the first child of `parent` named `name` into `field` as above; without such a child the
// field keeps its value. The job parameter readers take their numbers and counts through
// readXmlMember, most of them through here, so a text reads alike whatever job it belongs to.
template <class M>
void readXmlChild(const tinyxml2::XMLElement* parent, const char* name, M& field) {
    if (const tinyxml2::XMLElement* child = parent->FirstChildElement(name)) readXmlMember(child, field);
}

}  // namespace detail

// Makes the unattached "parameters" element with the serializer's document and leaves it in
// serializer.element; the caller decides where it goes.
template <class P>
void parameter_element_to_xml(const P& parameters, VXml::XmlSerializer& serializer) {
    tinyxml2::XMLElement* element = serializer.document->NewElement("parameters");
    boost::mp11::mp_for_each<detail::ParameterMembers<P>>([&](auto member) {
        detail::writeXmlMember(element->InsertNewChildElement(member.name), parameters.*member.pointer);
    });
    serializer.element = element;
}

// Fills `parameters` from the children of a "parameters" element, looked up by member name (the
// first child of a name counts; order and other children do not matter). A member whose child is
// missing keeps the value it had, so callers start from a value-initialised structure (which
// holds the structure's own defaults where it declares any).
template <class P>
void parameter_element_from_xml(const tinyxml2::XMLElement* element, P& parameters) {
    if (element == nullptr) return;
    boost::mp11::mp_for_each<detail::ParameterMembers<P>>(
        [&](auto member) { detail::readXmlChild(element, member.name, parameters.*member.pointer); });
}

// The XML form of a described parameter structure, for ParameterXmlForm specialisations.
template <class P>
struct DescribedParameterXmlForm {
    static void write(const P& parameters, VXml::XmlSerializer& serializer) {
        parameter_element_to_xml(parameters, serializer);
    }
    static bool read(tinyxml2::XMLElement* element, P& parameters) {
        parameter_element_from_xml(element, parameters);
        return true;
    }
};
