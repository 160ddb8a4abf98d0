// The "parameters" of every impedance job type: the JSON object of its start request, the XML
// element of a measurement file, reading that element back, and rebuilding the parameters by type
// name through the parameter factory.

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <boost/json.hpp>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "jobs/ac/jobs/impedance_jobs.hpp"
#include "jobs/model/job_parameter_factory.hpp"
#include "support/naming/case_name.hpp"
#include "xml/xml_serializer.hpp"

namespace {

namespace json = boost::json;

// Gives the element as one line of text, so that it can be compared with a literal.
std::string compactXml(const tinyxml2::XMLElement* element) {
    // The null file makes the printer write to memory, and `true` selects compact mode, without
    // line breaks or indentation.
    tinyxml2::XMLPrinter printer(nullptr, true);
    element->Accept(&printer);
    // The returned std::string copies the text, which belongs to the printer and would vanish with
    // it.
    return printer.CStr();
}

// What one job type makes of its parameters.
struct Outcome {
    std::string name;
    JobTypeEnum type;
    std::string json;
    std::string xml;
    // The three flags keep the ways back apart: the type's own XML reader, the factory from JSON
    // and the factory from XML. A failure thus shows which of them lost something.
    bool xmlReadsBackEqual;
    bool factoryJsonEqual;
    bool factoryXmlEqual;
};

// Takes one set of parameters through each form. The job supplies the JSON, the serializable
// wrapper S writes the XML, and both results are then fed back to the readers and compared with
// the parameters that went in. Texts are returned rather than elements, because the document that
// owns the elements ends with this function.
template <class Job>
Outcome outcomeOf(const typename Job::ParameterType& parameters) {
    using S = typename Job::SerializableParameters;
    using P = typename Job::ParameterType;
    const Job job(parameters);
    tinyxml2::XMLDocument doc;
    VXml::XmlSerializer serializer{&doc, nullptr};
    // The serializer leaves the finished tree in its `element` member, which the printing and both
    // XML readers below use.
    S(parameters).acceptSerializer(serializer);
    doc.InsertEndChild(serializer.element);

    // A null pointer and an object of another parameter type both make the cast yield null, so
    // they count as unequal instead of crashing. The comparison is made on the plain parameter
    // type P, the type of what was passed in.
    auto equalTo = [&](const std::shared_ptr<MeasurementParameters>& built) {
        const auto* typed = dynamic_cast<const S*>(built.get());
        return typed != nullptr && static_cast<const P&>(*typed) == parameters;
    };
    const JobParameterFactory& factory = JobParameterFactory::getInstance();
    // Both factory calls look the builder up by the static Job::name, while the name stored first
    // comes from the job object; the test compares that one with the type text of the row.
    return Outcome{job.getName(),
                   job.getType(),
                   json::serialize(job.getParameterObject()),
                   compactXml(serializer.element),
                   equalTo(S::fromXmlElement(serializer.element)),
                   equalTo(factory.buildFromJson(Job::name, job.getParameterObject())),
                   equalTo(factory.buildFromXml(Job::name, serializer.element))};
}

struct AcTypeCase {
    const char* type;
    // A function rather than a finished Outcome, so that the job and the factory are first used
    // when the test runs and not while the table is being initialised.
    std::function<Outcome()> outcome;
    // Both expected texts are compared character by character, so the order of the members and the
    // number format are part of what is fixed here. A changed order in a writer fails the row even
    // if the readers would accept it.
    const char* json;
    const char* xml;
};

void PrintTo(const AcTypeCase& c, std::ostream* os) {
    *os << c.type;
}

// Members go by position: frequency 1000, amplitude 0.01, pre-duration 0.5, pre-waves 2, measuring
// duration 1, measuring waves 4. The JSON form keeps this order, but the XML form puts the
// measuring waves and duration before the pre-waves and pre-duration.
const EisParametersFrequencyTableEntry ROW_1{1000.0, 0.01, 0.5, 2, 1.0, 4};
// Covers values with no exact binary form and zeros. The XML shows 0.005 with 17 significant
// digits as 0.0050000000000000001 where the JSON has 5E-3, and the zero pre-duration and pre-waves
// are written out, not left away.
const EisParametersFrequencyTableEntry ROW_2{0.1, 0.005, 0.0, 0, 20.0, 1};

// clang-format off
const AcTypeCase AC_TYPES[] = {
    {"eis",
     [] { return outcomeOf<EisGenerateJob>({0.25, 0.1, 1e5, 1000.0, 10, 5, 0.5, 2, 1.0, 4, 0.01, DriftCorrection::DC_ONLY}); },
     R"({"bias":2.5E-1,"frequency_range":{"type":"generate","min_frequency":1E-1,"max_frequency":1E5,"start_frequency":1E3,)"
     R"("points_per_decade_upper":10,"points_per_decade_lower":5,"pre_duration":5E-1,"pre_waves":2,"meas_duration":1E0,)"
     R"("meas_waves":4,"amplitude":1E-2},"drift_correction":"DC_ONLY"})",
     "<parameters><bias>0.25</bias><drift_correction>DC_ONLY</drift_correction><frequency_range type=\"generate\">"
     "<min_frequency>0.10000000000000001</min_frequency><max_frequency>100000</max_frequency>"
     "<start_frequency>1000</start_frequency><points_per_decade_upper>10</points_per_decade_upper>"
     "<points_per_decade_lower>5</points_per_decade_lower><pre_duration>0.5</pre_duration><pre_waves>2</pre_waves>"
     "<meas_duration>1</meas_duration><meas_waves>4</meas_waves><amplitude>0.01</amplitude></frequency_range>"
     "</parameters>"},
    {"eis_table",
     [] { return outcomeOf<EisFrequencyTableJob>({-0.5, {ROW_1, ROW_2}, std::nullopt}); },
     R"({"bias":-5E-1,"frequency_range":{"type":"table","spectrum":[)"
     R"({"frequency":1E3,"amplitude":1E-2,"pre_duration":5E-1,"pre_waves":2,"meas_duration":1E0,"meas_waves":4},)"
     R"({"frequency":1E-1,"amplitude":5E-3,"pre_duration":0E0,"pre_waves":0,"meas_duration":2E1,"meas_waves":1}]}})",
     "<parameters><bias>-0.5</bias><frequency_range type=\"table\">"
     "<entry><frequency>1000</frequency><amplitude>0.01</amplitude><meas_waves>4</meas_waves>"
     "<meas_duration>1</meas_duration><pre_waves>2</pre_waves><pre_duration>0.5</pre_duration></entry>"
     "<entry><frequency>0.10000000000000001</frequency><amplitude>0.0050000000000000001</amplitude>"
     "<meas_waves>1</meas_waves><meas_duration>20</meas_duration><pre_waves>0</pre_waves>"
     "<pre_duration>0</pre_duration></entry></frequency_range></parameters>"},
    {"eis_multisine_table",
     [] { return outcomeOf<EisMultisineTableJob>({0.0, 1.0, 3, 2.0, 5, 0.02, 0.5, {{1, 1.0}, {3, 0.5}}, true, DriftCorrection::OFF}); },
     R"({"bias":0E0,"frequency_range":{"type":"table","fundamental_frequency":5E-1,"pre_duration":1E0,"pre_waves":3,)"
     R"("meas_duration":2E0,"meas_waves":5,"amplitude":2E-2,"harmonics":[{"harmonic":1,"weight":1E0},)"
     R"({"harmonic":3,"weight":5E-1}]},"multisine_wave_in_result":true,"drift_correction":"OFF"})",
     "<parameters><bias>0</bias><multisine_wave_in_result>true</multisine_wave_in_result>"
     "<drift_correction>OFF</drift_correction><frequency_range type=\"table\">"
     "<fundamental_frequency>0.5</fundamental_frequency><pre_duration>1</pre_duration><pre_waves>3</pre_waves>"
     "<meas_duration>2</meas_duration><meas_waves>5</meas_waves><amplitude>0.02</amplitude>"
     "<entry><harmonic>1</harmonic><weight>1</weight></entry><entry><harmonic>3</harmonic><weight>0.5</weight></entry>"
     "</frequency_range></parameters>"},
    {"eis_multisine",
     [] { return outcomeOf<EisMultisineGenerateJob>({0.1, 0.01, 1e4, 1e4, 10, 2, 0.0, 1, 0.01, 0.5, 3, 2, 4, 1, 7, false, std::nullopt}); },
     R"({"bias":1E-1,"frequency_range":{"type":"generate","min_frequency":1E-2,"max_frequency":1E4,"start_frequency":1E4,)"
     R"("points_per_decade_upper":10,"points_per_decade_lower":2,"pre_duration":0E0,"pre_waves":1,"amplitude":1E-2,)"
     R"("meas_duration":5E-1,"meas_waves":3,"multisine_pre_waves":2,"multisine_meas_waves":4,"multisine_decades":1,)"
     R"("multisine_starting_harmonic":7},"multisine_wave_in_result":false})",
     "<parameters><bias>0.10000000000000001</bias><multisine_wave_in_result>false</multisine_wave_in_result>"
     "<frequency_range type=\"generate\"><min_frequency>0.01</min_frequency><max_frequency>10000</max_frequency>"
     "<start_frequency>10000</start_frequency><points_per_decade_upper>10</points_per_decade_upper>"
     "<points_per_decade_lower>2</points_per_decade_lower><pre_duration>0</pre_duration><pre_waves>1</pre_waves>"
     "<meas_duration>0.5</meas_duration><meas_waves>3</meas_waves><amplitude>0.01</amplitude>"
     "<multisine_pre_waves>2</multisine_pre_waves><multisine_meas_waves>4</multisine_meas_waves>"
     "<multisine_decades>1</multisine_decades><multisine_starting_harmonic>7</multisine_starting_harmonic>"
     "</frequency_range></parameters>"},
    {"geis_va",
     [] { return outcomeOf<GeisVaGenerateJob>({1e-3, 1.0, 1e3, 1e3, 5, 5, 0.0, 0, 0.0, std::numeric_limits<std::uint64_t>::max(), 0.005, 1e-6, 1e-3, DriftCorrection::FULL}); },
     R"({"bias":1E-3,"minimum_current_amplitude":1E-6,"maximum_current_amplitude":1E-3,"frequency_range":{"type":"generate",)"
     R"("min_frequency":1E0,"max_frequency":1E3,"start_frequency":1E3,"points_per_decade_upper":5,"points_per_decade_lower":5,)"
     R"("pre_duration":0E0,"pre_waves":0,"meas_duration":0E0,"meas_waves":18446744073709551615,"amplitude":5E-3},)"
     R"("drift_correction":"FULL"})",
     "<parameters><bias>0.001</bias><minimum_current_amplitude>9.9999999999999995e-07</minimum_current_amplitude>"
     "<maximum_current_amplitude>0.001</maximum_current_amplitude><drift_correction>FULL</drift_correction>"
     "<frequency_range type=\"generate\"><min_frequency>1</min_frequency><max_frequency>1000</max_frequency>"
     "<start_frequency>1000</start_frequency><points_per_decade_upper>5</points_per_decade_upper>"
     "<points_per_decade_lower>5</points_per_decade_lower><pre_duration>0</pre_duration><pre_waves>0</pre_waves>"
     "<meas_duration>0</meas_duration><meas_waves>18446744073709551615</meas_waves><amplitude>0.0050000000000000001</amplitude>"
     "</frequency_range></parameters>"},
    {"geis_va_table",
     [] { return outcomeOf<GeisVaFrequencyTableJob>({0.0, 1e-6, 1e-3, {}, std::nullopt}); },
     R"({"bias":0E0,"minimum_current_amplitude":1E-6,"maximum_current_amplitude":1E-3,)"
     R"("frequency_range":{"type":"table","spectrum":[]}})",
     "<parameters><bias>0</bias><minimum_current_amplitude>9.9999999999999995e-07</minimum_current_amplitude>"
     "<maximum_current_amplitude>0.001</maximum_current_amplitude><frequency_range type=\"table\"/></parameters>"},
};
// clang-format on

class AcParameterForms : public ::testing::TestWithParam<AcTypeCase> {};

// The texts are checked before the flags, and none of the checks stops the test, so one run
// reports a wrong text together with a failed way back.
TEST_P(AcParameterForms, JsonAndXmlFormsReadBackEqual) {
    const AcTypeCase& c = GetParam();
    const Outcome outcome = c.outcome();
    EXPECT_EQ(outcome.name, c.type);
    EXPECT_EQ(outcome.type, JobTypeEnum::AC_MEASUREMENT);
    EXPECT_EQ(outcome.json, c.json);
    EXPECT_EQ(outcome.xml, c.xml);
    EXPECT_TRUE(outcome.xmlReadsBackEqual);
    EXPECT_TRUE(outcome.factoryJsonEqual) << "the factory rebuilds the type from JSON";
    EXPECT_TRUE(outcome.factoryXmlEqual) << "the factory rebuilds the type from XML";
}

// The type text serves as the test name; it fits because gtest allows letters, digits and
// underscores there, and because no type occurs twice in the table.
INSTANTIATE_TEST_SUITE_P(EveryAcType, AcParameterForms, ::testing::ValuesIn(AC_TYPES),
                         [](const auto& row) { return std::string(row.param.type); });

// ---- what the readers make of element trees the writers never produce -------------------------

template <class Job>
typename Job::ParameterType readXml(const char* text) {
    // Owns the parsed elements only until the function returns, which is enough because the
    // parameters are returned by value.
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(text), tinyxml2::XML_SUCCESS) << text;
    // The reader is handed the "parameters" element itself, so each text passed in needs that
    // element as its root.
    auto built = Job::SerializableParameters::fromXmlElement(doc.FirstChildElement("parameters"));
    const auto* typed = dynamic_cast<const typename Job::SerializableParameters*>(built.get());
    EXPECT_NE(typed, nullptr);
    // With no object of the expected type, default parameters are returned so that the caller can
    // go on. The case is still reported as failed, through the expectation above, even if its own
    // condition happens to hold for the defaults.
    return typed ? static_cast<const typename Job::ParameterType&>(*typed) : typename Job::ParameterType{};
}

struct ReaderCase {
    const char* name;
    // True when the reader made the expected thing of the text. The expectations inside readXml
    // count towards the same test.
    std::function<bool()> holds;
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

const ReaderCase READER_CASES[] = {
    {"DriftCorrectionInLowerCaseStaysUnset",
     [] {
         // The writers produce "FULL" in capitals and the match is case-sensitive. The negation
         // asks whether the optional is empty, not which mode it holds.
         return !readXml<EisGenerateJob>("<parameters><drift_correction>full</drift_correction></parameters>")
                     .drift_correction;
     }},
    {"EmptyDriftCorrectionStaysUnset",
     [] { return !readXml<EisGenerateJob>("<parameters><drift_correction/></parameters>").drift_correction; }},
    {"MultisineFlagOneIsTrue",
     [] {
         // Comparing with a filled optional demands both that the flag was set and that it is
         // true; an unset flag would not pass.
         return readXml<EisMultisineTableJob>(
                    "<parameters><multisine_wave_in_result>1</multisine_wave_in_result></parameters>")
                    .multisine_wave_in_result == std::optional<bool>(true);
     }},
    {"MultisineFlagYesStaysUnset",
     [] {
         // A word that is no boolean leaves the optional empty, which differs from false: an empty
         // flag says nothing was given.
         return !readXml<EisMultisineGenerateJob>(
                     "<parameters><multisine_wave_in_result>yes</multisine_wave_in_result></parameters>")
                     .multisine_wave_in_result;
     }},
    {"EntryWithoutPreWavesReadsZeroForIt",
     [] {
         // The pre_waves of 9 stands beside the entry, directly under the range, and must not leak
         // into the row. The unknown `other` element must not add a second row either.
         const auto p = readXml<EisFrequencyTableJob>(
             "<parameters><frequency_range type=\"table\"><pre_waves>9</pre_waves><entry><frequency>5</frequency>"
             "<amplitude>0.1</amplitude><meas_waves>3</meas_waves><meas_duration>2</meas_duration>"
             "<pre_duration>1</pre_duration></entry><other/></frequency_range></parameters>");
         // By position this is frequency 5, amplitude 0.1, pre-duration 1, pre-waves 0, measuring
         // duration 2 and measuring waves 3: the missing count is the 0 in fourth place.
         return p.spectrum == std::vector<EisParametersFrequencyTableEntry>{{5.0, 0.1, 1.0, 0, 2.0, 3}};
     }},
    {"GenerateRangeGivenToATableReaderIsAnEmptyTable",
     [] {
         // The table reader collects entry elements and finds none here; the type attribute
         // "generate" does not make it fail.
         return readXml<GeisVaFrequencyTableJob>(
                    "<parameters><frequency_range type=\"generate\"><min_frequency>1</min_frequency>"
                    "</frequency_range></parameters>")
             .spectrum.empty();
     }},
    {"TableGivenToAGenerateReaderReadsNoRangeMember",
     [] {
         const auto p = readXml<EisGenerateJob>(
             "<parameters><bias>1</bias><frequency_range type=\"table\"><entry><frequency>5</frequency></entry>"
             "</frequency_range></parameters>");
         // Starts from the defaults and changes the bias alone, so a range member taken from the
         // table, such as the entry's frequency of 5, would break the equality.
         EisParametersGenerate expected;
         expected.bias = 1.0;
         return p == expected;
     }},
    {"MultisineWithoutRangeReadsNoCounts",
     [] {
         // multisine_decades is placed directly under "parameters", outside any frequency_range,
         // so its 3 must not be picked up.
         const auto p = readXml<EisMultisineGenerateJob>(
             "<parameters><bias>2</bias><multisine_decades>3</multisine_decades></parameters>");
         EisMultisineParametersGenerate expected;
         expected.bias = 2.0;
         return p == expected;
     }},
    {"UnreadableCountIsZeroAndUnreadableNumberKeepsItsValue",
     [] {
         // Counts and numbers follow different rules. "abc" as a count becomes 0 and "0x10" is
         // read as hexadecimal, giving 16. The amplitude "x" is left at 0.0, and " 0.5kHz" skips
         // the blank and stops after the digits, giving 0.5 and not 500, since the unit is not
         // applied.
         const auto p = readXml<EisGenerateJob>(
             "<parameters><frequency_range><points_per_decade_upper>abc</points_per_decade_upper>"
             "<points_per_decade_lower>0x10</points_per_decade_lower><amplitude>x</amplitude>"
             "<min_frequency> 0.5kHz</min_frequency></frequency_range></parameters>");
         return p.points_per_decade_upper == 0 && p.points_per_decade_lower == 16 && p.amplitude == 0.0 &&
                p.min_frequency == 0.5;
     }},
};

class AcParameterXmlReader : public ::testing::TestWithParam<ReaderCase> {};

// Each row is a self-contained check, so the body needs just its result; the row's name tells
// which rule broke.
TEST_P(AcParameterXmlReader, TakesWhatItCanAndRefusesNothing) {
    EXPECT_TRUE(GetParam().holds());
}

INSTANTIATE_TEST_SUITE_P(Unusual, AcParameterXmlReader, ::testing::ValuesIn(READER_CASES), ByRowName{});

}  // namespace
