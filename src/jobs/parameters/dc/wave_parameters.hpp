#pragma once

#include <tinyxml2.h>

#include <boost/describe.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/model/described_parameter_xml.hpp"
#include "jobs/model/parameter_xml_form.hpp"
#include "xml/xml_number_text.hpp"
#include "xml/xml_serializer.hpp"

// An arbitrary sequence of current or voltage values, output one after the other at `value_rate`,
// the whole list `repetitions` times, each with `bias` added, while DC data are measured. All
// values of one job are voltages or all are currents. Meant for fast waveforms; the values go to
// the workstation unchecked.
struct WaveParameters {
    double output_data_rate;  // the workstation oversamples internally
    double value_rate;        // values per second
    std::uint64_t repetitions;
    double current_range;        // maximum absolute current
    std::vector<double> values;  // output in list order
    double bias;                 // added to every value

    friend bool operator==(const WaveParameters&, const WaveParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(WaveParameters, (), (output_data_rate, value_rate, repetitions, current_range, values, bias))

// The wave job's own "parameters" element, which measurement files of other programs share: the
// numbers with 17 significant digits, "bias" before the list, and the list as one "value" element
// whose CDATA holds the entries joined by ";".
template <>
struct ParameterXmlForm<WaveParameters> {
    static void write(const WaveParameters& parameters, VXml::XmlSerializer& serializer) {
        tinyxml2::XMLElement* element = serializer.document->NewElement("parameters");
        VXml::XmlNumberText::setText(element->InsertNewChildElement("output_data_rate"), parameters.output_data_rate);
        VXml::XmlNumberText::setText(element->InsertNewChildElement("value_rate"), parameters.value_rate);
        element->InsertNewChildElement("repetitions")->SetText(parameters.repetitions);
        VXml::XmlNumberText::setText(element->InsertNewChildElement("current_range"), parameters.current_range);
        VXml::XmlNumberText::setText(element->InsertNewChildElement("bias"), parameters.bias);
        tinyxml2::XMLText* list = serializer.document->NewText(joinValues(parameters.values).c_str());
        list->SetCData(true);
        element->InsertNewChildElement("value")->InsertEndChild(list);
        serializer.element = element;
    }

    // Reads what the writer writes, so a wave measurement read from a file keeps its parameters.
    // Missing or unreadable numbers keep their value, as in the member-wise form. A list that does
    // not read whole refuses the element: a job rebuilt with an entry dropped, cut short or
    // replaced would output another waveform, so such a file gives no job at all.
    static bool read(tinyxml2::XMLElement* element, WaveParameters& parameters) {
        detail::readXmlChild(element, "output_data_rate", parameters.output_data_rate);
        detail::readXmlChild(element, "value_rate", parameters.value_rate);
        detail::readXmlChild(element, "repetitions", parameters.repetitions);
        detail::readXmlChild(element, "current_range", parameters.current_range);
        detail::readXmlChild(element, "bias", parameters.bias);
        if (const tinyxml2::XMLElement* value = element->FirstChildElement("value")) {
            std::optional<std::vector<double>> list;
            if (const std::optional<std::string> text = listText(value)) list = splitValues(*text);
            if (!list) return false;
            parameters.values = std::move(*list);
        }
        return true;
    }

    // "%.17g" for each entry, ";" between two entries; the empty list gives the empty text.
    static std::string joinValues(const std::vector<double>& values) {
        std::string text;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i != 0) text += ';';
            text += VXml::XmlNumberText::precise(values[i]);
        }
        return text;
    }

    // The entries of a ";"-joined list; empty and blank pieces are skipped, so the empty text is the
    // empty list. Empty when another piece is not one number as a whole (white space around it
    // aside): "1,5" is no entry 1 and "abc" no entry at all.
    static std::optional<std::vector<double>> splitValues(std::string_view text) {
        std::vector<double> values;
        while (!text.empty()) {
            const std::size_t end = text.find(';');
            const std::string_view piece = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (piece.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos) continue;
            const std::optional<double> number = VXml::XmlNumberText::parseWhole(piece);
            if (!number) return std::nullopt;
            values.push_back(*number);
        }
        return values;
    }

private:
    // The character data of "value": its text and CDATA sections in document order (comments
    // between them do not count). Empty when an element sits inside, which no list holds.
    static std::optional<std::string> listText(const tinyxml2::XMLElement* value) {
        std::string text;
        for (const tinyxml2::XMLNode* node = value->FirstChild(); node != nullptr; node = node->NextSibling()) {
            if (const tinyxml2::XMLText* piece = node->ToText()) {
                text += piece->Value();
            } else if (node->ToComment() == nullptr) {
                return std::nullopt;
            }
        }
        return text;
    }
};
