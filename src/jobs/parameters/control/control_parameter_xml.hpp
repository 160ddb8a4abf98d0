#pragma once
// The member-wise "parameters" element of the control jobs' parameter structures: one child per
// member, named after it, in the order of the member list. Reading never fails: a member whose
// child is missing or unreadable keeps the start value of the value-initialised structure, and an
// unreadable count reads 0.

#include <tinyxml2.h>

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "jobs/model/described_parameter_xml.hpp"
#include "jobs/model/parameter_xml_form.hpp"
#include "jobs/parameters/control/hardware_property_value.hpp"
#include "xml/xml_number_text.hpp"
#include "xml/xml_serializer.hpp"

namespace control_xml_detail {

// Texts, real numbers and unsigned counts are the member texts every described parameter
// structure shares; the control structures add colour bytes, enumerations by name and hardware
// property values.
template <class M>
void writeText(tinyxml2::XMLElement* child, const M& value) {
    if constexpr (detail::isXmlParameterMember<M>) {
        detail::writeXmlMember(child, value);
    } else if constexpr (std::is_same_v<M, std::uint8_t>) {
        detail::writeXmlMember(child, static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_enum_v<M>) {
        // A value that is no enumerator has no name: the element stays empty.
        if (const char* name = boost::describe::enum_to_string(value, nullptr)) child->SetText(name);
    } else if constexpr (std::is_same_v<M, HardwarePropertyValue>) {
        const std::string text = VXml::to_string_xml(value);
        if (!text.empty()) child->SetText(text.c_str());
    } else {
        static_assert(sizeof(M) == 0, "this member type has no control-parameter XML text");
    }
}

template <class M>
void readText(const tinyxml2::XMLElement* parent, const char* name, M& field) {
    if constexpr (std::is_same_v<M, HardwarePropertyValue>) {
        VXml::value_from_xml_element(field, name, parent);
        return;
    } else {
        const tinyxml2::XMLElement* child = parent->FirstChildElement(name);
        if (child == nullptr) return;
        if constexpr (detail::isXmlParameterMember<M>) {
            detail::readXmlMember(child, field);
        } else if constexpr (std::is_same_v<M, std::uint8_t>) {
            // A colour keeps the low 8 bits of the count read.
            std::uint64_t value = 0;
            detail::readXmlMember(child, value);
            field = static_cast<M>(value);
        } else if constexpr (std::is_enum_v<M>) {
            const char* text = child->GetText();
            if (text == nullptr) return;
            bool found = false;
            boost::mp11::mp_for_each<boost::describe::describe_enumerators<M>>([&](auto e) {
                if (!found && std::strcmp(text, e.name) == 0) {
                    field = e.value;
                    found = true;
                }
            });
        } else {
            static_assert(sizeof(M) == 0, "this member type has no control-parameter XML text");
        }
    }
}

template <class P>
using Members = boost::describe::describe_members<P, boost::describe::mod_public>;

}  // namespace control_xml_detail

template <class P>
struct ControlParameterXmlForm {
    static void write(const P& parameters, VXml::XmlSerializer& serializer) {
        tinyxml2::XMLElement* element = serializer.document->NewElement("parameters");
        boost::mp11::mp_for_each<control_xml_detail::Members<P>>([&](auto member) {
            control_xml_detail::writeText(element->InsertNewChildElement(member.name), parameters.*member.pointer);
        });
        serializer.element = element;
    }

    static bool read(tinyxml2::XMLElement* element, P& parameters) {
        boost::mp11::mp_for_each<control_xml_detail::Members<P>>(
            [&](auto member) { control_xml_detail::readText(element, member.name, parameters.*member.pointer); });
        return true;
    }
};
