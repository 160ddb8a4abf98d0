#pragma once
// The pieces the XML forms of the impedance parameters are made of: one number per child
// element, the "frequency_range" element of a generated spectrum, the "entry" rows of the tables,
// and the two optional members. Doubles are written in the "%.17g" form, so a file reads back bit
// for bit; both directions are independent of the C library's locale.

#include <tinyxml2.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "jobs/model/described_parameter_xml.hpp"
#include "json_common/job_parameters/drift_correction_json.hpp"
#include "json_common/job_parameters/eis_table_entries_json.hpp"
#include "xml/xml_number_text.hpp"

namespace ImpedanceParameterXml {

inline constexpr const char* FREQUENCY_RANGE = "frequency_range";
inline constexpr const char* ENTRY = "entry";

inline void appendNumber(tinyxml2::XMLElement* parent, const char* name, double value) {
    VXml::XmlNumberText::setText(parent->InsertNewChildElement(name), value);
}

inline void appendNumber(tinyxml2::XMLElement* parent, const char* name, std::uint64_t value) {
    parent->InsertNewChildElement(name)->SetText(value);
}

// Numbers and counts read as in the member-wise form of the other job types: an absent element
// leaves the member as it was, a number that does not read keeps its value, and a count that is
// no unsigned 64-bit number (negative, too large, not a number) reads 0, not the wrapped value
// the XML library would give.
using detail::readXmlChild;

inline tinyxml2::XMLElement* appendFrequencyRange(tinyxml2::XMLElement* parent, const char* type) {
    tinyxml2::XMLElement* range = parent->InsertNewChildElement(FREQUENCY_RANGE);
    range->SetAttribute("type", type);
    return range;
}

// "FULL", "DC_ONLY" or "OFF", only when set; a value outside the enumeration is written "FULL", as
// in the JSON form.
inline void appendDriftCorrection(tinyxml2::XMLElement* parent, const std::optional<DriftCorrection>& drift) {
    if (!drift) return;
    const char* text = "FULL";
    if (*drift == DriftCorrection::DC_ONLY) text = "DC_ONLY";
    if (*drift == DriftCorrection::OFF) text = "OFF";
    parent->InsertNewChildElement(DRIFT_CORRECTION_KEY.data())->SetText(text);
}

// Exact, case-sensitive names only; anything else leaves the drift correction unset.
inline std::optional<DriftCorrection> readDriftCorrection(const tinyxml2::XMLElement* parent) {
    const tinyxml2::XMLElement* child = parent->FirstChildElement(DRIFT_CORRECTION_KEY.data());
    const char* text = child ? child->GetText() : nullptr;
    if (text == nullptr) return std::nullopt;
    const std::string_view name(text);
    if (name == "FULL") return DriftCorrection::FULL;
    if (name == "DC_ONLY") return DriftCorrection::DC_ONLY;
    if (name == "OFF") return DriftCorrection::OFF;
    return std::nullopt;
}

inline constexpr const char* MULTISINE_WAVE_IN_RESULT = "multisine_wave_in_result";

inline void appendMultisineWaveInResult(tinyxml2::XMLElement* parent, const std::optional<bool>& flag) {
    if (flag) parent->InsertNewChildElement(MULTISINE_WAVE_IN_RESULT)->SetText(*flag);
}

// A whole number (non-zero is true) or true/True/TRUE/false/False/FALSE; anything else: unset.
inline std::optional<bool> readMultisineWaveInResult(const tinyxml2::XMLElement* parent) {
    const tinyxml2::XMLElement* child = parent->FirstChildElement(MULTISINE_WAVE_IN_RESULT);
    bool value = false;
    if (child == nullptr || child->QueryBoolText(&value) != tinyxml2::XML_SUCCESS) return std::nullopt;
    return value;
}

// A table row's children are in the order the workstation's own files use, which is not the
// member order of the row.
inline void appendEntry(tinyxml2::XMLElement* range, const EisParametersFrequencyTableEntry& row) {
    tinyxml2::XMLElement* entry = range->InsertNewChildElement(ENTRY);
    appendNumber(entry, "frequency", row.frequency);
    appendNumber(entry, "amplitude", row.amplitude);
    appendNumber(entry, "meas_waves", row.meas_waves);
    appendNumber(entry, "meas_duration", row.meas_duration);
    appendNumber(entry, "pre_waves", row.pre_waves);
    appendNumber(entry, "pre_duration", row.pre_duration);
}

inline void appendEntry(tinyxml2::XMLElement* range, const EisMultiSineTableEntry& row) {
    tinyxml2::XMLElement* entry = range->InsertNewChildElement(ENTRY);
    appendNumber(entry, "harmonic", row.harmonic);
    appendNumber(entry, "weight", row.weight);
}

inline void readEntry(const tinyxml2::XMLElement* entry, EisParametersFrequencyTableEntry& row) {
    readXmlChild(entry, "frequency", row.frequency);
    readXmlChild(entry, "amplitude", row.amplitude);
    readXmlChild(entry, "meas_waves", row.meas_waves);
    readXmlChild(entry, "meas_duration", row.meas_duration);
    readXmlChild(entry, "pre_waves", row.pre_waves);
    readXmlChild(entry, "pre_duration", row.pre_duration);
}

inline void readEntry(const tinyxml2::XMLElement* entry, EisMultiSineTableEntry& row) {
    readXmlChild(entry, "harmonic", row.harmonic);
    readXmlChild(entry, "weight", row.weight);
}

template <class Row>
void appendEntries(tinyxml2::XMLElement* range, const std::vector<Row>& rows) {
    for (const Row& row : rows) appendEntry(range, row);
}

// Every "entry" child in document order, each starting from an all-zero row; other children are
// skipped.
template <class Row>
std::vector<Row> readEntries(const tinyxml2::XMLElement* range) {
    std::vector<Row> rows;
    for (const tinyxml2::XMLElement* entry = range->FirstChildElement(ENTRY); entry != nullptr;
         entry = entry->NextSiblingElement(ENTRY)) {
        Row row{};
        readEntry(entry, row);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace ImpedanceParameterXml

// Appends "frequency_range" with type "generate" and the ten members of a generated spectrum to
// `parent` and returns it, so a caller can append more.
template <class P>
tinyxml2::XMLElement* add_frequency_range_generate_element(const P& p, tinyxml2::XMLElement* parent) {
    using ImpedanceParameterXml::appendNumber;
    tinyxml2::XMLElement* range = ImpedanceParameterXml::appendFrequencyRange(parent, "generate");
    appendNumber(range, "min_frequency", p.min_frequency);
    appendNumber(range, "max_frequency", p.max_frequency);
    appendNumber(range, "start_frequency", p.start_frequency);
    appendNumber(range, "points_per_decade_upper", p.points_per_decade_upper);
    appendNumber(range, "points_per_decade_lower", p.points_per_decade_lower);
    appendNumber(range, "pre_duration", p.pre_duration);
    appendNumber(range, "pre_waves", p.pre_waves);
    appendNumber(range, "meas_duration", p.meas_duration);
    appendNumber(range, "meas_waves", p.meas_waves);
    appendNumber(range, "amplitude", p.amplitude);
    return range;
}

// Reads the ten members of a generated spectrum from the first "frequency_range" child of
// `parent` (its "type" is not looked at) and returns that element; null, reading nothing, when
// there is none.
template <class P>
tinyxml2::XMLElement* read_frequency_range_generate_element(P& p, tinyxml2::XMLElement* parent) {
    using ImpedanceParameterXml::readXmlChild;
    tinyxml2::XMLElement* range = parent->FirstChildElement(ImpedanceParameterXml::FREQUENCY_RANGE);
    if (range == nullptr) return nullptr;
    readXmlChild(range, "min_frequency", p.min_frequency);
    readXmlChild(range, "max_frequency", p.max_frequency);
    readXmlChild(range, "start_frequency", p.start_frequency);
    readXmlChild(range, "points_per_decade_upper", p.points_per_decade_upper);
    readXmlChild(range, "points_per_decade_lower", p.points_per_decade_lower);
    readXmlChild(range, "pre_duration", p.pre_duration);
    readXmlChild(range, "pre_waves", p.pre_waves);
    readXmlChild(range, "meas_duration", p.meas_duration);
    readXmlChild(range, "meas_waves", p.meas_waves);
    readXmlChild(range, "amplitude", p.amplitude);
    return range;
}
