#pragma once
// The member-wise "parameters" element of a described parameter structure: one child element per
// member, named after it, in the order of the member list. Numbers are written in the shortest
// text that reads back to the same value, so a file holds exactly what was sent to the
// workstation; both directions are independent of the C library's locale.

#include <tinyxml2.h>

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <string>
#include <type_traits>

#include "jobs/parameter_xml_form.hpp"
#include "xml/xml_number_text.hpp"
#include "xml/xml_serializer.hpp"

namespace detail {

template <class P>
using ParameterMembers = boost::describe::describe_members<P, boost::describe::mod_public>;

template <class M>
constexpr bool isXmlParameterMember = std::is_same_v<M, double> || std::is_same_v<M, bool>;

}  // namespace detail

// Makes the unattached "parameters" element with the serializer's document and leaves it in
// serializer.element; the caller decides where it goes.
template <class P>
void parameter_element_to_xml(const P& parameters, VXml::XmlSerializer& serializer) {
    tinyxml2::XMLElement* element = serializer.document->NewElement("parameters");
    boost::mp11::mp_for_each<detail::ParameterMembers<P>>([&](auto member) {
        using M = std::remove_cvref_t<decltype(parameters.*member.pointer)>;
        static_assert(detail::isXmlParameterMember<M>, "this member type has no member-wise XML text");
        tinyxml2::XMLElement* child = element->InsertNewChildElement(member.name);
        const M& value = parameters.*member.pointer;
        if constexpr (std::is_same_v<M, bool>) {
            child->SetText(value ? "true" : "false");
        } else {
            VXml::XmlNumberText::setShortestText(child, value);
        }
    });
    serializer.element = element;
}

// Fills `parameters` from the children of a "parameters" element, looked up by member name (the
// first child of a name counts; order and other children do not matter). A member whose child is
// missing, holds no text or does not convert keeps the value it had, so callers start from a
// value-initialised structure.
template <class P>
void parameter_element_from_xml(const tinyxml2::XMLElement* element, P& parameters) {
    if (element == nullptr) return;
    boost::mp11::mp_for_each<detail::ParameterMembers<P>>([&](auto member) {
        using M = std::remove_cvref_t<decltype(parameters.*member.pointer)>;
        static_assert(detail::isXmlParameterMember<M>, "this member type has no member-wise XML text");
        const tinyxml2::XMLElement* child = element->FirstChildElement(member.name);
        if (child == nullptr) return;
        M& field = parameters.*member.pointer;
        if constexpr (std::is_same_v<M, bool>) {
            // Integers (non-zero is true) and true/True/TRUE/false/False/FALSE; no decimals involved.
            bool value = false;
            if (child->QueryBoolText(&value) == tinyxml2::XML_SUCCESS) field = value;
        } else {
            double value = 0.0;
            if (VXml::XmlNumberText::queryText(child, &value) == tinyxml2::XML_SUCCESS) field = value;
        }
    });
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
