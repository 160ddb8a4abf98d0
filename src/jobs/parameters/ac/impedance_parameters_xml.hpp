#pragma once
// The "parameters" elements of the six impedance job types. They mirror the JSON form of the same
// structures: a few numbers at the top, the optional members only when set, then
// "frequency_range" with the attribute "type" ("generate" or "table") holding the spectrum: the
// ten generated-range numbers, or one "entry" element per table row. The readers never refuse
// anything: what is missing keeps its start value, so they read whatever an older or foreign file
// holds.

#include <tinyxml2.h>

#include "jobs/model/parameter_xml_form.hpp"
#include "jobs/parameters/ac/frequency_range_xml.hpp"
#include "json_common/job_parameters/eis_multisine_parameters_json.hpp"
#include "json_common/job_parameters/eis_parameters_json.hpp"
#include "json_common/job_parameters/geis_va_parameters_json.hpp"
#include "xml/xml_serializer.hpp"

namespace ImpedanceParameterXml {

template <class P>
concept Galvanostatic = requires(P p) {
    p.minimum_current_amplitude;
};

template <class P>
concept Multisine = requires(P p) {
    p.multisine_wave_in_result;
};

// "parameters" with everything that precedes "frequency_range": the bias, the current amplitudes
// of the galvanostatic forms, the multisine flag and the drift correction.
template <class P>
tinyxml2::XMLElement* writeHead(const P& p, VXml::XmlSerializer& serializer) {
    tinyxml2::XMLElement* parameters = serializer.document->NewElement("parameters");
    appendNumber(parameters, "bias", p.bias);
    if constexpr (Galvanostatic<P>) {
        appendNumber(parameters, "minimum_current_amplitude", p.minimum_current_amplitude);
        appendNumber(parameters, "maximum_current_amplitude", p.maximum_current_amplitude);
    }
    if constexpr (Multisine<P>) appendMultisineWaveInResult(parameters, p.multisine_wave_in_result);
    appendDriftCorrection(parameters, p.drift_correction);
    return parameters;
}

template <class P>
void readHead(const tinyxml2::XMLElement* parameters, P& p) {
    readXmlChild(parameters, "bias", p.bias);
    if constexpr (Galvanostatic<P>) {
        readXmlChild(parameters, "minimum_current_amplitude", p.minimum_current_amplitude);
        readXmlChild(parameters, "maximum_current_amplitude", p.maximum_current_amplitude);
    }
    if constexpr (Multisine<P>) p.multisine_wave_in_result = readMultisineWaveInResult(parameters);
    p.drift_correction = readDriftCorrection(parameters);
}

// The forms over a generated range; the multisine form adds its four counts inside the range.
template <class P>
struct GenerateForm {
    static void write(const P& p, VXml::XmlSerializer& serializer) {
        tinyxml2::XMLElement* parameters = writeHead(p, serializer);
        [[maybe_unused]] tinyxml2::XMLElement* range = add_frequency_range_generate_element(p, parameters);
        if constexpr (Multisine<P>) {
            appendNumber(range, "multisine_pre_waves", p.multisine_pre_waves);
            appendNumber(range, "multisine_meas_waves", p.multisine_meas_waves);
            appendNumber(range, "multisine_decades", p.multisine_decades);
            appendNumber(range, "multisine_starting_harmonic", p.multisine_starting_harmonic);
        }
        serializer.element = parameters;
    }
    static bool read(tinyxml2::XMLElement* parameters, P& p) {
        readHead(parameters, p);
        [[maybe_unused]] tinyxml2::XMLElement* range = read_frequency_range_generate_element(p, parameters);
        if constexpr (Multisine<P>) {
            if (range != nullptr) {
                readXmlChild(range, "multisine_pre_waves", p.multisine_pre_waves);
                readXmlChild(range, "multisine_meas_waves", p.multisine_meas_waves);
                readXmlChild(range, "multisine_decades", p.multisine_decades);
                readXmlChild(range, "multisine_starting_harmonic", p.multisine_starting_harmonic);
            }
        }
        return true;
    }
};

// The forms over a frequency table: one "entry" per spectrum row, in spectrum order.
template <class P>
struct SpectrumTableForm {
    static void write(const P& p, VXml::XmlSerializer& serializer) {
        tinyxml2::XMLElement* parameters = writeHead(p, serializer);
        appendEntries(appendFrequencyRange(parameters, "table"), p.spectrum);
        serializer.element = parameters;
    }
    static bool read(tinyxml2::XMLElement* parameters, P& p) {
        readHead(parameters, p);
        if (const tinyxml2::XMLElement* range = parameters->FirstChildElement(FREQUENCY_RANGE)) {
            p.spectrum = readEntries<EisParametersFrequencyTableEntry>(range);
        }
        return true;
    }
};

// The multisine table: the signal's scalars first, then one "entry" per harmonic, in list order.
struct MultisineTableForm {
    static void write(const EisMultiSineTable& p, VXml::XmlSerializer& serializer) {
        tinyxml2::XMLElement* parameters = writeHead(p, serializer);
        tinyxml2::XMLElement* range = appendFrequencyRange(parameters, "table");
        appendNumber(range, "fundamental_frequency", p.fundamental_frequency);
        appendNumber(range, "pre_duration", p.pre_duration);
        appendNumber(range, "pre_waves", p.pre_waves);
        appendNumber(range, "meas_duration", p.meas_duration);
        appendNumber(range, "meas_waves", p.meas_waves);
        appendNumber(range, "amplitude", p.amplitude);
        appendEntries(range, p.harmonics);
        serializer.element = parameters;
    }
    static bool read(tinyxml2::XMLElement* parameters, EisMultiSineTable& p) {
        readHead(parameters, p);
        const tinyxml2::XMLElement* range = parameters->FirstChildElement(FREQUENCY_RANGE);
        if (range == nullptr) return true;
        readXmlChild(range, "fundamental_frequency", p.fundamental_frequency);
        readXmlChild(range, "pre_duration", p.pre_duration);
        readXmlChild(range, "pre_waves", p.pre_waves);
        readXmlChild(range, "meas_duration", p.meas_duration);
        readXmlChild(range, "meas_waves", p.meas_waves);
        readXmlChild(range, "amplitude", p.amplitude);
        p.harmonics = readEntries<EisMultiSineTableEntry>(range);
        return true;
    }
};

}  // namespace ImpedanceParameterXml

template <>
struct ParameterXmlForm<EisParametersGenerate> : ImpedanceParameterXml::GenerateForm<EisParametersGenerate> {};
template <>
struct ParameterXmlForm<EisMultisineParametersGenerate>
    : ImpedanceParameterXml::GenerateForm<EisMultisineParametersGenerate> {};
template <>
struct ParameterXmlForm<GeisVaParametersGenerate> : ImpedanceParameterXml::GenerateForm<GeisVaParametersGenerate> {};
template <>
struct ParameterXmlForm<EisParametersFrequencyTable>
    : ImpedanceParameterXml::SpectrumTableForm<EisParametersFrequencyTable> {};
template <>
struct ParameterXmlForm<GeisVaParametersFrequencyTable>
    : ImpedanceParameterXml::SpectrumTableForm<GeisVaParametersFrequencyTable> {};
template <>
struct ParameterXmlForm<EisMultiSineTable> : ImpedanceParameterXml::MultisineTableForm {};
