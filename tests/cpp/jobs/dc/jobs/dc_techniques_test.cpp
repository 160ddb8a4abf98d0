// The parameter forms of the DC techniques beyond open-circuit voltage and cyclic voltammetry: one
// table over the techniques for the JSON object a job sends, the "parameters" element it writes,
// and how the parameter factory rebuilds and refuses them; then the wave job's own list form and
// the wave file job's reader defaults.

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "jobs/dc/jobs/ac_cv_job.hpp"
#include "jobs/dc/jobs/dpv_job.hpp"
#include "jobs/dc/jobs/fast_cycling_job.hpp"
#include "jobs/dc/jobs/npv_job.hpp"
#include "jobs/dc/jobs/ramp_job.hpp"
#include "jobs/dc/jobs/steady_stairs_job.hpp"
#include "jobs/dc/jobs/swv_job.hpp"
#include "jobs/dc/jobs/tamo_job.hpp"
#include "jobs/dc/jobs/wave_file_job.hpp"
#include "jobs/dc/jobs/wave_job.hpp"
#include "jobs/model/job_parameter_factory.hpp"
#include "support/naming/case_name.hpp"
#include "xml/xml_serializer.hpp"

namespace {

namespace json = boost::json;

using Built = std::shared_ptr<MeasurementParameters>;

std::string printed(const tinyxml2::XMLNode* node) {
    tinyxml2::XMLPrinter printer(nullptr, true);
    node->Accept(&printer);
    return printer.CStr();
}

// The parameters of a job as its XML writer makes them, attached to `doc` so the document owns them.
template <class Job>
tinyxml2::XMLElement* writeXml(tinyxml2::XMLDocument& doc, const typename Job::ParameterType& parameters) {
    VXml::XmlSerializer serializer{&doc, nullptr};
    typename Job::SerializableParameters(parameters).acceptSerializer(serializer);
    if (serializer.element != nullptr) doc.InsertEndChild(serializer.element);
    return serializer.element;
}

// Whether a rebuilt parameter object is the technique's own type and holds `expected`.
template <class Job>
::testing::AssertionResult holds(const Built& built, const typename Job::ParameterType& expected) {
    using P = typename Job::ParameterType;
    const auto* typed = dynamic_cast<const typename Job::SerializableParameters*>(built.get());
    if (typed == nullptr) return ::testing::AssertionFailure() << "not a parameter object of " << Job::name;
    const P& actual = *typed;
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << json::serialize(JobParameterJson::toObject(actual)) << " instead of "
                                         << json::serialize(JobParameterJson::toObject(expected));
}

std::optional<boost::system::error_code> jsonRefusal(const std::string& type, const json::value& parameters) {
    try {
        (void)JobParameterFactory::getInstance().buildFromJson(type, parameters);
    } catch (const boost::system::system_error& e) {
        return e.code();
    }
    return std::nullopt;
}

Built fromXmlText(const std::string& type, const char* text) {
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(text), tinyxml2::XML_SUCCESS) << text;
    return JobParameterFactory::getInstance().buildFromXml(type, doc.FirstChildElement("parameters"));
}

// ---- one table over the techniques -------------------------------------------------------------

struct Technique {
    std::string name;
    json::object expectedJson;  // keys in the order the workstation expects, values of their kinds
    std::string expectedXml;
    std::function<json::object()> jobParameterObject;  // of a job built with the filled structure
    std::function<std::pair<std::string, JobTypeEnum>()> jobNameAndKind;
    std::function<std::string(tinyxml2::XMLDocument&)> writtenXml;
    std::function<::testing::AssertionResult(const Built&)> holdsFilled;
    std::function<::testing::AssertionResult(const Built&)> holdsValueInitialised;
};

void PrintTo(const Technique& t, std::ostream* os) {
    *os << t.name;
}

template <class Job>
Technique technique(json::object expectedJson, std::string expectedXml, typename Job::ParameterType filled) {
    using P = typename Job::ParameterType;
    return Technique{
        Job::name,
        std::move(expectedJson),
        std::move(expectedXml),
        [filled] { return Job(filled).getParameterObject(); },
        [filled] {
            const Job job(filled);
            return std::pair{job.getName(), job.getType()};
        },
        [filled](tinyxml2::XMLDocument& doc) { return printed(writeXml<Job>(doc, filled)); },
        [filled](const Built& built) { return holds<Job>(built, filled); },
        [](const Built& built) { return holds<Job>(built, P{}); },
    };
}

// Every technique with all members filled with values that differ from each other, so a member
// written or read in the wrong place shows. Built on first use: the job names are strings built
// while the program loads, in no fixed order with this file's own globals.
const std::vector<Technique>& techniques() {
    static const std::vector<Technique> table{
        technique<FastCyclingJob>(
            {{"first_step", 0.25},
             {"second_step", -0.125},
             {"end_value", 0.5},
             {"step_time", 2.0},
             {"output_data_rate", 1000.0},
             {"num_cycles", 2.5},
             {"autorange", false},
             {"current_range", 0.001},
             {"turn_limit_check", true},
             {"upper_turn_boundary", 1.5},
             {"lower_turn_boundary", -1e-05}},
            "<parameters><first_step>0.25</first_step><second_step>-0.125</second_step><end_value>0.5</end_value>"
            "<step_time>2</step_time><output_data_rate>1000</output_data_rate><num_cycles>2.5</num_cycles>"
            "<autorange>false</autorange><current_range>0.001</current_range><turn_limit_check>true</turn_limit_check>"
            "<upper_turn_boundary>1.5</upper_turn_boundary><lower_turn_boundary>-1e-05</lower_turn_boundary>"
            "</parameters>",
            {0.25, -0.125, 0.5, 2.0, 1000.0, 2.5, false, 0.001, true, 1.5, -1e-05}),
        technique<AcCvJob>(
            {{"start_value", 0.1},
             {"first_vertex", 1.0},
             {"second_vertex", -1.0},
             {"end_value", 0.2},
             {"scan_rate", 0.05},
             {"output_data_rate", 25.0},
             {"num_cycles", 1.5},
             {"autorange", true},
             {"current_range", 0.01},
             {"turn_limit_check", false},
             {"upper_turn_boundary", 0.02},
             {"lower_turn_boundary", -0.02},
             {"step_height", 0.0001},
             {"ac_amplitude", 0.005},
             {"ac_frequency", 100000.0}},
            "<parameters><start_value>0.1</start_value><first_vertex>1</first_vertex><second_vertex>-1</second_vertex>"
            "<end_value>0.2</end_value><scan_rate>0.05</scan_rate><output_data_rate>25</output_data_rate>"
            "<num_cycles>1.5</num_cycles><autorange>true</autorange><current_range>0.01</current_range>"
            "<turn_limit_check>false</turn_limit_check><upper_turn_boundary>0.02</upper_turn_boundary>"
            "<lower_turn_boundary>-0.02</lower_turn_boundary><step_height>1e-04</step_height>"
            "<ac_amplitude>0.005</ac_amplitude><ac_frequency>1e+05</ac_frequency></parameters>",
            {0.1, 1.0, -1.0, 0.2, 0.05, 25.0, 1.5, true, 0.01, false, 0.02, -0.02, 0.0001, 0.005, 1e5}),
        technique<TamoJob>(
            {{"bias", 1.0}, {"duration", 5.0}, {"output_data_rate", 25.0}, {"autorange", true}, {"current_range", 0.1}},
            "<parameters><bias>1</bias><duration>5</duration><output_data_rate>25</output_data_rate>"
            "<autorange>true</autorange><current_range>0.1</current_range></parameters>",
            {1.0, 5.0, 25.0, true, 0.1}),
        technique<RampJob>({{"output_data_rate", 10.0},
                            {"current_range", 0.3},
                            {"start_value", 0.0},
                            {"end_value", 1.0},
                            {"scan_rate", 0.1},
                            {"step_height", 0.002},
                            {"autorange", true}},
                           "<parameters><output_data_rate>10</output_data_rate><current_range>0.3</current_range>"
                           "<start_value>0</start_value><end_value>1</end_value><scan_rate>0.1</scan_rate>"
                           "<step_height>0.002</step_height><autorange>true</autorange></parameters>",
                           {0.0, 1.0, 0.1, 0.002, 10.0, true, 0.3}),
        technique<SteadyStairsJob>(
            {{"start_value", -0.5},
             {"end_value", 1.0},
             {"step_time", 2.0},
             {"step_height", 0.01},
             {"hold_time", 1.5},
             {"stability_tolerance", 0.002},
             {"output_data_rate", 10.0},
             {"autorange", false},
             {"current_range", 0.1}},
            "<parameters><start_value>-0.5</start_value><end_value>1</end_value><step_time>2</step_time>"
            "<step_height>0.01</step_height><hold_time>1.5</hold_time><stability_tolerance>0.002</stability_tolerance>"
            "<output_data_rate>10</output_data_rate><autorange>false</autorange><current_range>0.1</current_range>"
            "</parameters>",
            {-0.5, 1.0, 2.0, 0.01, 1.5, 0.002, 10.0, false, 0.1}),
        technique<DpvJob>({{"output_data_rate", 200.0},
                           {"current_range", 0.3},
                           {"start_value", -0.2},
                           {"step_value", 0.01},
                           {"pulse_value", 0.05},
                           {"invert_pulse", true},
                           {"end_value", 1.5},
                           {"step_time", 0.5},
                           {"pulse_time", 0.1}},
                          "<parameters><output_data_rate>200</output_data_rate><current_range>0.3</current_range>"
                          "<start_value>-0.2</start_value><step_value>0.01</step_value><pulse_value>0.05</pulse_value>"
                          "<invert_pulse>true</invert_pulse><end_value>1.5</end_value><step_time>0.5</step_time>"
                          "<pulse_time>0.1</pulse_time></parameters>",
                          {-0.2, 0.01, 0.05, 1.5, 0.5, 0.1, true, 200.0, 0.3}),
        technique<NpvJob>({{"output_data_rate", 200.0},
                           {"current_range", 0.3},
                           {"base_value", -0.1},
                           {"start_value", 0.0},
                           {"step_value", 0.1},
                           {"end_value", 1.5},
                           {"step_time", 1.0},
                           {"pulse_time", 0.2}},
                          "<parameters><output_data_rate>200</output_data_rate><current_range>0.3</current_range>"
                          "<base_value>-0.1</base_value><start_value>0</start_value><step_value>0.1</step_value>"
                          "<end_value>1.5</end_value><step_time>1</step_time><pulse_time>0.2</pulse_time></parameters>",
                          {-0.1, 0.0, 0.1, 1.5, 1.0, 0.2, 200.0, 0.3}),
        technique<SwvJob>({{"output_data_rate", 200.0},
                           {"current_range", 0.3},
                           {"start_value", 0.0},
                           {"step_value", 0.01},
                           {"amplitude", 0.05},
                           {"end_value", 1.5},
                           {"period", 0.4}},
                          "<parameters><output_data_rate>200</output_data_rate><current_range>0.3</current_range>"
                          "<start_value>0</start_value><step_value>0.01</step_value><amplitude>0.05</amplitude>"
                          "<end_value>1.5</end_value><period>0.4</period></parameters>",
                          {0.0, 0.01, 0.05, 1.5, 0.4, 200.0, 0.3}),
        technique<WaveJob>({{"output_data_rate", 1000.0},
                            {"value_rate", 0.1},
                            {"repetitions", std::uint64_t{3}},
                            {"current_range", 0.01},
                            {"values", json::array{0.0, 0.5, -1.0}},
                            {"bias", 0.25}},
                           "<parameters><output_data_rate>1000</output_data_rate>"
                           "<value_rate>0.10000000000000001</value_rate><repetitions>3</repetitions>"
                           "<current_range>0.01</current_range><bias>0.25</bias><value><![CDATA[0;0.5;-1]]></value>"
                           "</parameters>",
                           {1000.0, 0.1, 3, 0.01, {0.0, 0.5, -1.0}, 0.25}),
        technique<WaveFileJob>({{"output_data_rate", 1000.0},
                                {"value_rate", 20000.0},
                                {"repetitions", std::uint64_t{2}},
                                {"current_range", 0.001},
                                {"resource_id", "res-7"},
                                {"bias", -0.5}},
                               "<parameters><output_data_rate>1000</output_data_rate><value_rate>20000</value_rate>"
                               "<repetitions>2</repetitions><current_range>0.001</current_range>"
                               "<resource_id>res-7</resource_id><bias>-0.5</bias></parameters>",
                               {1000.0, 20000.0, 2, 0.001, "res-7", -0.5}),
    };
    return table;
}

class DcTechnique : public ::testing::TestWithParam<Technique> {};

TEST_P(DcTechnique, JobCarriesItsTypeAndTheDcKind) {
    const auto [name, kind] = GetParam().jobNameAndKind();
    EXPECT_EQ(name, GetParam().name);
    EXPECT_EQ(kind, JobTypeEnum::DC_MEASUREMENT);
}

TEST_P(DcTechnique, JobSendsEveryMemberInTheWorkstationsOrderWithItsKind) {
    // Serialised text compares order and number kinds (1E0 is a double, 1 an integer).
    EXPECT_EQ(json::serialize(GetParam().jobParameterObject()), json::serialize(GetParam().expectedJson));
}

TEST_P(DcTechnique, XmlWriterWritesTheElementOfTheTechnique) {
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(GetParam().writtenXml(doc), GetParam().expectedXml);
}

TEST_P(DcTechnique, FactoryRebuildsWhatTheJobWrote) {
    const auto& factory = JobParameterFactory::getInstance();
    EXPECT_TRUE(GetParam().holdsFilled(factory.buildFromJson(GetParam().name, GetParam().jobParameterObject())));
    EXPECT_TRUE(GetParam().holdsFilled(fromXmlText(GetParam().name, GetParam().expectedXml.c_str())));
}

TEST_P(DcTechnique, XmlReaderStartsFromTheValueInitialisedStructure) {
    EXPECT_TRUE(GetParam().holdsValueInitialised(fromXmlText(GetParam().name, "<parameters/>")));
    EXPECT_TRUE(GetParam().holdsValueInitialised(
        fromXmlText(GetParam().name, "<parameters><comment>not a member</comment></parameters>")));
}

TEST_P(DcTechnique, XmlReaderTakesChildrenInAnyOrderAndTheFirstOfAName) {
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(GetParam().expectedXml.c_str()), tinyxml2::XML_SUCCESS);
    tinyxml2::XMLElement* element = doc.FirstChildElement("parameters");
    // Reverse the children and append a decoy copy of each after its original.
    std::vector<tinyxml2::XMLElement*> children;
    for (auto* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) children.push_back(c);
    for (auto* c : children) {
        element->InsertFirstChild(c);
        auto* decoy = element->InsertNewChildElement(c->Name());
        decoy->SetText("7");
    }
    EXPECT_TRUE(GetParam().holdsFilled(JobParameterFactory::getInstance().buildFromXml(GetParam().name, element)))
        << printed(element);
}

// A value of another kind than the member takes, and the error the reader gives for it.
std::pair<json::value, json::error> wrongKind(const json::value& member) {
    switch (member.kind()) {
        case json::kind::bool_:
            return {1, json::error::not_bool};
        case json::kind::string:
            return {5, json::error::not_string};
        case json::kind::array:
            return {json::object{}, json::error::not_array};
        default:
            return {"1", json::error::not_number};
    }
}

TEST_P(DcTechnique, JsonBuilderRefusesMissingKeysWrongKindsAndInexactCounts) {
    const Technique& t = GetParam();
    const json::object written = t.jobParameterObject();
    for (const auto& [key, value] : written) {
        SCOPED_TRACE(std::string(key));
        json::object missing = written;
        missing.erase(key);
        EXPECT_EQ(jsonRefusal(t.name, missing), boost::system::error_code(json::error::size_mismatch));
        json::object spoilt = written;
        const auto [bad, error] = wrongKind(value);
        spoilt[key] = bad;
        EXPECT_EQ(jsonRefusal(t.name, spoilt), boost::system::error_code(error));
        if (value.is_uint64()) {
            // A count takes whole non-negative numbers only, a whole double included.
            spoilt[key] = -1;
            EXPECT_EQ(jsonRefusal(t.name, spoilt), boost::system::error_code(json::error::not_exact));
            spoilt[key] = static_cast<double>(value.as_uint64()) + 0.5;
            EXPECT_EQ(jsonRefusal(t.name, spoilt), boost::system::error_code(json::error::not_exact));
            spoilt[key] = static_cast<double>(value.as_uint64());
            EXPECT_TRUE(t.holdsFilled(JobParameterFactory::getInstance().buildFromJson(t.name, spoilt)));
        }
    }
    EXPECT_EQ(jsonRefusal(t.name, json::array{}), boost::system::error_code(json::error::not_object));
}

TEST_P(DcTechnique, JsonBuilderReportsTheFirstFailureInTheWorkstationsOrder) {
    const Technique& t = GetParam();
    const json::object written = t.jobParameterObject();
    const std::string first(written.begin()->key());
    const std::string last(std::prev(written.end())->key());
    json::object firstMissing = written;
    firstMissing.erase(first);
    firstMissing[last] = wrongKind(written.at(last)).first;
    EXPECT_EQ(jsonRefusal(t.name, firstMissing), boost::system::error_code(json::error::size_mismatch));
    json::object lastMissing = written;
    lastMissing.erase(last);
    const auto [bad, error] = wrongKind(written.at(first));
    lastMissing[first] = bad;
    EXPECT_EQ(jsonRefusal(t.name, lastMissing), boost::system::error_code(error));
}

TEST_P(DcTechnique, JsonBuilderReadsIntegersForDoublesAndIgnoresOtherKeys) {
    const Technique& t = GetParam();
    json::object written = t.jobParameterObject();
    json::object asIntegers = written;
    for (auto& [key, value] : asIntegers) {
        if (value.is_double() && value.as_double() == static_cast<double>(static_cast<std::int64_t>(value.as_double())))
            value = static_cast<std::int64_t>(value.as_double());
    }
    asIntegers["ir_drop"] = "an extra key";
    EXPECT_TRUE(t.holdsFilled(JobParameterFactory::getInstance().buildFromJson(t.name, asIntegers)))
        << json::serialize(asIntegers);
}

INSTANTIATE_TEST_SUITE_P(Techniques, DcTechnique, ::testing::ValuesIn(techniques()), ByRowName{});

// ---- the wave job's list ---------------------------------------------------------------------------

struct WaveList {
    const char* name;
    std::vector<double> values;
    double value_rate;
    const char* listText;
    const char* valueRateText;
};

void PrintTo(const WaveList& w, std::ostream* os) {
    *os << w.name;
}

class WaveJobList : public ::testing::TestWithParam<WaveList> {};

TEST_P(WaveJobList, WritesOneCdataOfPreciseEntriesAndReadsItBack) {
    const WaveParameters parameters{10.0, GetParam().value_rate, 1, 0.01, GetParam().values, 0.0};
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* element = writeXml<WaveJob>(doc, parameters);
    const tinyxml2::XMLElement* value = element->FirstChildElement("value");
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->FirstChild(), nullptr);
    ASSERT_NE(value->FirstChild()->ToText(), nullptr);
    EXPECT_TRUE(value->FirstChild()->ToText()->CData());
    EXPECT_STREQ(value->FirstChild()->Value(), GetParam().listText);
    EXPECT_EQ(value->FirstChild()->NextSibling(), nullptr);
    EXPECT_STREQ(element->FirstChildElement("value_rate")->GetText(), GetParam().valueRateText);

    // Back through a printed file and through the JSON the job sends.
    const std::string file = printed(&doc);
    EXPECT_TRUE(holds<WaveJob>(fromXmlText("wave", file.c_str()), parameters)) << file;
    const json::object sent = WaveJob(parameters).getParameterObject();
    EXPECT_EQ(sent.at("values"), json::value_from(GetParam().values));
    EXPECT_TRUE(holds<WaveJob>(JobParameterFactory::getInstance().buildFromJson("wave", sent), parameters));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, WaveJobList,
    ::testing::Values(
        WaveList{"Empty", {}, 100.0, "", "100"}, WaveList{"OneEntry", {0.5}, 100.0, "0.5", "100"},
        WaveList{"ThreeEntries", {0.0, 0.5, 1.0}, 100.0, "0;0.5;1", "100"},
        WaveList{"Tenth", {0.1, 1e-05}, 0.1, "0.10000000000000001;1.0000000000000001e-05", "0.10000000000000001"}),
    ByRowName{});

struct WaveListText {
    const char* name;
    const char* value;  // the "value" element as a file holds it
    std::vector<double> expected;
};

void PrintTo(const WaveListText& w, std::ostream* os) {
    *os << w.name;
}

class WaveJobListReader : public ::testing::TestWithParam<WaveListText> {};

TEST_P(WaveJobListReader, ReadsTheFirstValueElementsEntries) {
    const std::string text = std::string("<parameters><output_data_rate>10</output_data_rate>") + GetParam().value +
                             "<bias>0.5</bias></parameters>";
    WaveParameters expected{};
    expected.output_data_rate = 10.0;
    expected.bias = 0.5;
    expected.values = GetParam().expected;
    EXPECT_TRUE(holds<WaveJob>(fromXmlText("wave", text.c_str()), expected)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WaveJobListReader,
    ::testing::Values(WaveListText{"NoValueElement", "", {}}, WaveListText{"EmptyElement", "<value/>", {}},
                      WaveListText{"PlainText", "<value>1;2.5</value>", {1.0, 2.5}},
                      WaveListText{"FirstValueElementCounts", "<value>4</value><value>5</value>", {4.0}}),
    ByRowName{});

// ---- the wave file job's reader defaults -----------------------------------------------------------

struct WaveFileText {
    const char* name;
    const char* children;
    std::uint64_t repetitions;
    std::string resource_id;
    double bias;
};

void PrintTo(const WaveFileText& w, std::ostream* os) {
    *os << w.name;
}

class WaveFileJobReader : public ::testing::TestWithParam<WaveFileText> {};

TEST_P(WaveFileJobReader, FallsBackToTheStructuresDefaults) {
    const std::string text =
        std::string("<parameters><output_data_rate>10</output_data_rate>") + GetParam().children + "</parameters>";
    const WaveFileParameters expected{10.0, 0.0, GetParam().repetitions, 0.0, GetParam().resource_id, GetParam().bias};
    EXPECT_TRUE(holds<WaveFileJob>(fromXmlText("wave_file", text.c_str()), expected)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WaveFileJobReader,
    ::testing::Values(
        WaveFileText{"NothingElse", "", 1, "", 0.0},
        WaveFileText{"RepetitionsRead", "<repetitions> 12</repetitions>", 12, "", 0.0},
        WaveFileText{"RepetitionsNotANumber", "<repetitions>abc</repetitions>", 0, "", 0.0},
        WaveFileText{"RepetitionsWithoutText", "<repetitions/>", 0, "", 0.0},
        WaveFileText{"RepetitionsNegative", "<repetitions>-1</repetitions>", 0, "", 0.0},
        WaveFileText{"RepetitionsBeyond64Bits", "<repetitions>18446744073709551616</repetitions>", 0, "", 0.0},
        WaveFileText{"EmptyResourceId", "<resource_id/><bias>x</bias>", 1, "", 0.0},
        WaveFileText{"ResourceIdAndBias", "<resource_id>r 1</resource_id><bias>-2</bias>", 1, "r 1", -2.0}),
    ByRowName{});

TEST(WaveFileJobWriter, AnEmptyResourceIdIsAnEmptyElementAndAnEmptyString) {
    const WaveFileParameters parameters{10.0, 100.0, 1, 0.01, "", 0.0};
    tinyxml2::XMLDocument doc;
    const std::string file = printed(writeXml<WaveFileJob>(doc, parameters));
    EXPECT_NE(file.find("<resource_id/>"), std::string::npos) << file;
    EXPECT_TRUE(holds<WaveFileJob>(fromXmlText("wave_file", file.c_str()), parameters));
    const json::object sent = WaveFileJob(parameters).getParameterObject();
    EXPECT_EQ(sent.at("resource_id"), "");
    EXPECT_TRUE(holds<WaveFileJob>(JobParameterFactory::getInstance().buildFromJson("wave_file", sent), parameters));
}

}  // namespace
