// The JSON and XML forms of the open-circuit voltage and cyclic voltammetry parameters, and how the
// parameter factory rebuilds them by job type.

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "jobs/dc/jobs/cv_job.hpp"
#include "jobs/dc/jobs/ocv_job.hpp"
#include "jobs/model/job_parameter_factory.hpp"
#include "jobs/model/parameter_object_json.hpp"
#include "jobs/parameters/dc/dc_parameter_registrations.hpp"
#include "support/naming/case_name.hpp"
#include "xml/xml_serializer.hpp"

namespace {

namespace json = boost::json;

// The values follow member order and must match CV_EXAMPLE_JSON, as the tests convert one into the
// other in both directions.
const CvParameters CV_EXAMPLE{0.0, 1.0, -1.0, 0.0, 0.1, 25.0, 2.5, true, 0.01, false, 0.01, -0.01, 0.0, 0.0};
// Compared character by character, so key order and number format count. Boost.JSON writes a
// double with an exponent: 25.0 becomes 2.5E1 and 0.1 becomes 1E-1.
constexpr std::string_view CV_EXAMPLE_JSON =
    R"({"start_value":0E0,"first_vertex":1E0,"second_vertex":-1E0,"end_value":0E0,"scan_rate":1E-1,)"
    R"("output_data_rate":2.5E1,"num_cycles":2.5E0,"autorange":true,"current_range":1E-2,)"
    R"("turn_limit_check":false,"upper_turn_boundary":1E-2,"lower_turn_boundary":-1E-2,"step_height":0E0,)"
    R"("ir_drop":0E0})";

// Returns the error code of a refused conversion, or no value if the text was accepted. Parsing
// happens inside the try as well, so malformed text would give a parser error here and not a
// conversion error.
template <class P>
std::optional<boost::system::error_code> readError(std::string_view text) {
    try {
        (void)JobParameterJson::fromJson<P>(json::parse(text));
    } catch (const boost::system::system_error& e) {
        return e.code();
    }
    return std::nullopt;
}

// The children of an element as (name, text) pairs, in document order.
std::vector<std::pair<std::string, std::string>> childrenOf(const tinyxml2::XMLElement* element) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        // GetText() returns null for an element without text, and a string must not be built from
        // null.
        out.emplace_back(child->Name(), child->GetText() ? child->GetText() : "");
    }
    return out;
}

// Maps a parameter type back to its job; whatever is not CvParameters counts as the open-circuit
// voltage job.
template <class P>
using JobOf = std::conditional_t<std::is_same_v<P, CvParameters>, CvJob, OcvJob>;

// Returns an element that lives in the given document but is not attached to it. The caller has to
// insert or delete it, and must keep the document alive while using it.
template <class P>
tinyxml2::XMLElement* writeXml(tinyxml2::XMLDocument& doc, const P& parameters) {
    // The serializer starts without an element; acceptSerializer creates one and leaves it in the
    // element member.
    VXml::XmlSerializer serializer{&doc, nullptr};
    typename JobOf<P>::SerializableParameters(parameters).acceptSerializer(serializer);
    return serializer.element;
}

// Parses the text, builds the parameters from the root element named "parameters" and returns a
// plain copy, since the built object and the document end with this function.
template <class Job>
typename Job::ParameterType readXml(const char* text) {
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(text), tinyxml2::XML_SUCCESS) << text;
    auto built = Job::SerializableParameters::fromXmlElement(doc.FirstChildElement("parameters"));
    // The reader returns a base pointer, so the cast also checks that the object has the job's own
    // type.
    auto* typed = dynamic_cast<typename Job::SerializableParameters*>(built.get());
    EXPECT_NE(typed, nullptr);
    // After a wrong type the check above has already failed the test; the default value only
    // avoids reading through null.
    return typed ? static_cast<const typename Job::ParameterType&>(*typed) : typename Job::ParameterType{};
}

// ---- JSON ------------------------------------------------------------------------------------

TEST(DcParameterJson, OcvWritesBothKeysInMemberOrderAsNumbers) {
    const json::object object = OcvJob(OcvParameters{10.0, 10.0}).getParameterObject();
    EXPECT_EQ(json::serialize(object), R"({"duration":1E1,"output_data_rate":1E1})");
    // Even a whole value such as 10.0 must stay a double and not turn into an integer.
    EXPECT_TRUE(object.at("duration").is_double());
}

TEST(DcParameterJson, CvWritesTheFourteenKeysInMemberOrder) {
    EXPECT_EQ(json::serialize(CvJob(CV_EXAMPLE).getParameterObject()), CV_EXAMPLE_JSON);
}

TEST(DcParameterJson, CvExampleReadsBack) {
    EXPECT_EQ(JobParameterJson::fromJson<CvParameters>(json::parse(CV_EXAMPLE_JSON)), CV_EXAMPLE);
}

TEST(DcParameterJson, IntegersAreReadForDoubleMembersAndOtherKeysIgnored) {
    // The keys stand in the opposite order to the members, so they are matched by name. An extra
    // key does no harm, while a missing one is refused in the cases below.
    EXPECT_EQ(JobParameterJson::fromJson<OcvParameters>(
                  json::parse(R"({"comment": "x", "output_data_rate": 10, "duration": 10})")),
              (OcvParameters{10.0, 10.0}));
    json::object cv = json::parse(CV_EXAMPLE_JSON).as_object();
    // An integer in the tree must convert to the double 3.0, also in a struct that mixes doubles
    // and bools.
    cv["num_cycles"] = 3;
    EXPECT_EQ(JobParameterJson::fromJson<CvParameters>(cv).num_cycles, 3.0);
}

struct RefusedJson {
    const char* name;
    bool cv;  // else ocv
    // An owned string, because some rows build their text with cvWith().
    std::string text;
    json::error expected;
};

// Returns the valid example with one key changed, so a refusal can only come from that key. The
// value is JSON text: "null" sets a null, and an empty value removes the key.
std::string cvWith(std::string_view key, std::string_view value) {
    json::object cv = json::parse(CV_EXAMPLE_JSON).as_object();
    if (value.empty()) {
        cv.erase(key);
    } else {
        cv[key] = json::parse(value);
    }
    return json::serialize(cv);
}

class DcParameterJsonRefusal : public ::testing::TestWithParam<RefusedJson> {};

TEST_P(DcParameterJsonRefusal, ThrowsTheConversionError) {
    const RefusedJson& c = GetParam();
    const auto code = c.cv ? readError<CvParameters>(c.text) : readError<OcvParameters>(c.text);
    // Must stop the test when nothing was thrown, because the next line reads the optional.
    ASSERT_TRUE(code.has_value()) << c.text;
    EXPECT_EQ(*code, boost::system::error_code(c.expected)) << c.text;
}

// JSON is strict about kinds: null does not count as 0, a quoted "10" is not a number, and 0 or 1
// is not a bool, although the XML reader accepts those digits for one.
INSTANTIATE_TEST_SUITE_P(
    Cases, DcParameterJsonRefusal,
    ::testing::Values(RefusedJson{"OcvMissingKey", false, R"({"duration": 10.0})", json::error::size_mismatch},
                      RefusedJson{"OcvStringForNumber", false, R"({"duration": "10", "output_data_rate": 10})",
                                  json::error::not_number},
                      RefusedJson{"OcvArray", false, R"([10, 10])", json::error::not_object},
                      RefusedJson{"CvMissingLastKey", true, cvWith("ir_drop", ""), json::error::size_mismatch},
                      RefusedJson{"CvIntegerForBool", true, cvWith("turn_limit_check", "0"), json::error::not_bool},
                      RefusedJson{"CvOneForAutorange", true, cvWith("autorange", "1"), json::error::not_bool},
                      RefusedJson{"CvNullForDouble", true, cvWith("scan_rate", "null"), json::error::not_number}),
    ByRowName{});

// ---- XML -------------------------------------------------------------------------------------

TEST(DcParameterXml, CvWritesOneChildPerMemberInOrderWithShortestTexts) {
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* element = writeXml(doc, CV_EXAMPLE);
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->Name(), "parameters");
    EXPECT_EQ(element->Parent(), nullptr) << "the writer leaves attaching to its caller";
    // Numbers lose a needless fraction, so 25.0 gives "25" and -1.0 gives "-1", and bools are
    // written as words.
    const std::vector<std::pair<std::string, std::string>> expected{{"start_value", "0"},
                                                                    {"first_vertex", "1"},
                                                                    {"second_vertex", "-1"},
                                                                    {"end_value", "0"},
                                                                    {"scan_rate", "0.1"},
                                                                    {"output_data_rate", "25"},
                                                                    {"num_cycles", "2.5"},
                                                                    {"autorange", "true"},
                                                                    {"current_range", "0.01"},
                                                                    {"turn_limit_check", "false"},
                                                                    {"upper_turn_boundary", "0.01"},
                                                                    {"lower_turn_boundary", "-0.01"},
                                                                    {"step_height", "0"},
                                                                    {"ir_drop", "0"}};
    EXPECT_EQ(childrenOf(element), expected);
    // Nothing attached the element, so the test deletes it through the document that created it.
    doc.DeleteNode(element);
}

// One duration with the exact text the writer must choose for it; the name is only the test's
// label.
struct OcvText {
    const char* name;
    double value;
    const char* text;
};

class OcvXmlText : public ::testing::TestWithParam<OcvText> {};

TEST_P(OcvXmlText, WritesTheShortestTextAndReadsItBackExactly) {
    const OcvText& c = GetParam();
    tinyxml2::XMLDocument doc;
    // Attaching the element makes it part of what is printed below, and hands its release to the
    // document.
    doc.InsertEndChild(writeXml(doc, OcvParameters{c.value, 10.0}));
    EXPECT_STREQ(doc.FirstChildElement("parameters")->FirstChildElement("duration")->GetText(), c.text);
    EXPECT_STREQ(doc.FirstChildElement("parameters")->FirstChildElement("output_data_rate")->GetText(), "10");
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // Read from the printed text in a new document, so only what the text preserves can come back.
    const double back = readXml<OcvJob>(printer.CStr()).duration;
    // NaN differs even from itself, so an equality check would fail on a correct result.
    if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(back));
    } else {
        EXPECT_EQ(back, c.value);
    }
}

// The shorter of fixed and exponent form wins: 100000 takes six characters and 1e+05 five,
// likewise 0.0001 against 1e-04, while 3600 and 0.1 are shorter as they stand. The exponent has at
// least two digits.
INSTANTIATE_TEST_SUITE_P(
    Values, OcvXmlText,
    ::testing::Values(OcvText{"Ten", 10.0, "10"}, OcvText{"Half", 0.5, "0.5"}, OcvText{"Hour", 3600.0, "3600"},
                      OcvText{"TenToTheFive", 1e5, "1e+05"}, OcvText{"TenToMinusFour", 1e-4, "1e-04"},
                      OcvText{"TenToMinusFive", 1e-5, "1e-05"}, OcvText{"Tenth", 0.1, "0.1"},
                      OcvText{"Infinity", std::numeric_limits<double>::infinity(), "inf"},
                      OcvText{"NegativeInfinity", -std::numeric_limits<double>::infinity(), "-inf"},
                      OcvText{"NaN", std::numeric_limits<double>::quiet_NaN(), "nan"}),
    ByRowName{});

TEST(DcParameterXml, CvRoundTripsEveryMember) {
    // No number is zero, so one that got lost and was read as zero would show. The range runs from
    // 1e-300 to 1e300, 1.0 / 3.0 has no finite decimal form and needs enough digits, and both
    // bools are the reverse of the example's.
    CvParameters odd{-0.25, 1e-300, 1e300, 123456.789, 3e-7, 1.0 / 3.0, 2.5, false, 7e-9, true, 1.5, -2.5, 1e-3, 42};
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(writeXml(doc, odd));
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    EXPECT_EQ(readXml<CvJob>(printer.CStr()), odd);
}

TEST(DcParameterXml, ReaderSkipsLeadingBlanksAndIgnoresTrailingText) {
    // The elements come in the opposite order and duration appears twice: the first one counts, so
    // 12.5 is read from " 12.5 s" and 99 is ignored.
    EXPECT_EQ(readXml<OcvJob>("<parameters><output_data_rate>5</output_data_rate>"
                              "<duration> 12.5 s</duration><duration>99</duration></parameters>"),
              (OcvParameters{12.5, 5.0}));
}

TEST(DcParameterXml, MissingOrUnreadableMembersAreZeroAndTheOthersRead) {
    const CvParameters read = readXml<CvJob>(
        "<parameters><start_value>0.5</start_value><first_vertex>1</first_vertex>"
        "<second_vertex>-1</second_vertex><end_value/><scan_rate>fast</scan_rate>"
        "<output_data_rate>25</output_data_rate><num_cycles>2.5</num_cycles><autorange>TRUE</autorange>"
        "<current_range>0.01</current_range><turn_limit_check>maybe</turn_limit_check>"
        "<upper_turn_boundary>0.01</upper_turn_boundary><lower_turn_boundary>-0.01</lower_turn_boundary>"
        "<step_height>0</step_height></parameters>");
    // The zeros for end_value, scan_rate and ir_drop come from an empty element, the text "fast"
    // and a missing element; "maybe" gives false and "TRUE" gives true. Reading does not stop at a
    // bad member, as the values after it show.
    EXPECT_EQ(read, (CvParameters{0.5, 1.0, -1.0, 0.0, 0.0, 25.0, 2.5, true, 0.01, false, 0.01, -0.01, 0.0, 0.0}));
}

struct BoolText {
    const char* text;
    bool value;
};

class CvXmlBool : public ::testing::TestWithParam<BoolText> {};

TEST_P(CvXmlBool, ReadsIntegersAndTheThreeSpellings) {
    // The other members are absent and read as zero without an error, so autorange can be tested
    // alone.
    const std::string xml = std::string("<parameters><autorange>") + GetParam().text + "</autorange></parameters>";
    EXPECT_EQ(readXml<CvJob>(xml.c_str()).autorange, GetParam().value) << GetParam().text;
}

// Integers count by being zero or not, so -3 is true. "yes" is neither an integer nor one of the
// known spellings and falls back to false.
INSTANTIATE_TEST_SUITE_P(Texts, CvXmlBool,
                         ::testing::Values(BoolText{"true", true}, BoolText{"True", true}, BoolText{"TRUE", true},
                                           BoolText{"1", true}, BoolText{"-3", true}, BoolText{"false", false},
                                           BoolText{"False", false}, BoolText{"FALSE", false}, BoolText{"0", false},
                                           BoolText{"yes", false}),
                         [](const auto& row) {
                             // The row's text serves as its test name, but GoogleTest allows no
                             // hyphen there: "-3" becomes "Text_m3".
                             std::string name = row.param.text;
                             for (char& ch : name) {
                                 if (ch == '-') ch = 'm';
                             }
                             return "Text_" + name;
                         });

// ---- the parameter factory -----------------------------------------------------------------------

TEST(DcParameterFactory, JobsAndRegistrationsShareNameAndParameterType) {
    // Both sides must name the same type, or the casts in the factory tests below would give null.
    // Being static_asserts, these stop the build and not just the test.
    static_assert(std::is_same_v<CvJob::SerializableParameters, CvParameterRegistration::SerializableParameters>);
    static_assert(std::is_same_v<OcvJob::SerializableParameters, OcvParameterRegistration::SerializableParameters>);
    EXPECT_EQ(CvJob::name, "cv");
    EXPECT_EQ(OcvJob::name, "ocv");
}

TEST(DcParameterFactory, RebuildsOcvFromJsonWithIntegers) {
    auto built = JobParameterFactory::getInstance().buildFromJson("ocv", json::parse(R"({"duration": 10,
        "output_data_rate": 5})"));
    // The factory returns a base pointer; the cast proves that the name "ocv" led to the right
    // parameter type.
    auto* typed = dynamic_cast<OcvJob::SerializableParameters*>(built.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(static_cast<const OcvParameters&>(*typed), (OcvParameters{10.0, 5.0}));
}

TEST(DcParameterFactory, JsonRefusalsReachTheCaller) {
    const auto& factory = JobParameterFactory::getInstance();
    try {
        (void)factory.buildFromJson("ocv", json::parse(R"({"duration": 10})"));
        // Reached only when the call above did not throw. FAIL() leaves the test function, so the
        // second refusal is then not tried.
        FAIL() << "no exception";
    } catch (const boost::system::system_error& e) {
        // The conversion error must pass through the factory with its code unchanged.
        EXPECT_EQ(e.code(), boost::system::error_code(json::error::size_mismatch));
    }
    try {
        (void)factory.buildFromJson("cv", json::parse(cvWith("autorange", "1")));
        FAIL() << "no exception";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::system::error_code(json::error::not_bool));
    }
}

TEST(DcParameterFactory, RebuildsCvFromWhatItsWriterWrote) {
    const auto& factory = JobParameterFactory::getInstance();
    // The job's own JSON goes straight back in, which ties the writer's keys to those the
    // registered reader looks for.
    auto fromJson = factory.buildFromJson("cv", CvJob(CV_EXAMPLE).getParameterObject());
    auto* typed = dynamic_cast<CvJob::SerializableParameters*>(fromJson.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(static_cast<const CvParameters&>(*typed), CV_EXAMPLE);

    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* element = writeXml(doc, CV_EXAMPLE);
    // Here the document takes the element over, so there is no DeleteNode call as in the test that
    // leaves it unattached.
    doc.InsertEndChild(element);
    auto fromXml = factory.buildFromXml("cv", element);
    // The pointer is reused and now refers to the object built from XML, so the checks that follow
    // say nothing more about the JSON one.
    typed = dynamic_cast<CvJob::SerializableParameters*>(fromXml.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(static_cast<const CvParameters&>(*typed), CV_EXAMPLE);
}

}  // namespace
