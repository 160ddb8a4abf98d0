// The XML texts and the factory's JSON reading of the control jobs' parameters, where a value is
// not what the sender meant: unknown enumerators, unreadable numbers, wrapping colour bytes.

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cpp/jobs/control/jobs/control_job_test_support.hpp"
#include "jobs/control/jobs/clock_firmware/clock_firmware_jobs.hpp"
#include "jobs/control/jobs/device_utility/device_utility_jobs.hpp"
#include "jobs/control/jobs/hardware_property/hardware_property_jobs.hpp"
#include "jobs/control/jobs/potentiostat_settings/potentiostat_setting_jobs.hpp"
#include "jobs/control/jobs/state_queries/state_query_jobs.hpp"
#include "jobs/control/jobs/switching/switching_jobs.hpp"
#include "jobs/model/job_parameter_factory.hpp"

namespace {

namespace json = boost::json;

// One row of the XML reading test. The text is parsed, read by the parameter class of one job
// type, turned into that job's parameter JSON and compared as text with expected.
struct XmlReadCase {
    // Used as the test's name, so it must be unique among the rows and hold letters, digits or
    // underscores.
    std::string label;
    std::string xml;  // the "parameters" element
    // Gives std::nullopt when the parameters that were read are not of the expected job's class.
    std::function<std::optional<json::object>(tinyxml2::XMLElement*)> read;
    std::string expected;  // parameter object of what was read
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// XmlReadCase. Failure messages then show the label instead of the raw bytes of the struct.
void PrintTo(const XmlReadCase& c, std::ostream* os) {
    *os << c.label;
}

// Hides the job class behind one function type, so that rows for different jobs fit into the same
// vector.
template <class Job>
std::function<std::optional<json::object>(tinyxml2::XMLElement*)> reader() {
    return [](tinyxml2::XMLElement* element) {
        // Owns the parameters that were read; they must live until parameterJsonOf has copied them
        // into a JSON object of its own.
        auto parameters = Job::SerializableParameters::fromXmlElement(element);
        return control_test::parameterJsonOf<Job>(parameters.get());
    };
}

// An unreadable or missing child costs just its own member, which falls back to its default, while
// the others are kept: "abc" as voltage index gives 0 and the 2 beside it stays. An index of -1
// also falls back to 0, and 0x10 is read as 16. Of two bias children the first counts, 0.25 rather
// than 9. Colours keep the low byte: 256 becomes 0 and 300 becomes 300 - 256 = 44. A property
// value takes its kind from its text: boolean, integer, fraction or string, and false when absent.
const std::vector<XmlReadCase> XML_READS{
    {"CouplingNameIsCaseSensitive", "<parameters><coupling>galvanostatic</coupling></parameters>",
     reader<SwitchOnJob>(),
     R"({"potentiostat":"","coupling":"POTENTIOSTATIC","bias":0E0,"voltage_range_index":0,"compliance_range_index":0})"},
    {"CouplingByExactName", "<parameters><coupling>GALVANOSTATIC</coupling><bias>abc</bias></parameters>",
     reader<SwitchOnQuickJob>(),
     R"({"potentiostat":"","coupling":"GALVANOSTATIC","bias":0E0,"voltage_range_index":0,"compliance_range_index":0})"},
    {"EmptyCouplingAndUnreadableIndex",
     "<parameters><coupling/><voltage_range_index>abc</voltage_range_index><compliance_range_index>2"
     "</compliance_range_index></parameters>",
     reader<SwitchOnJob>(),
     R"({"potentiostat":"","coupling":"POTENTIOSTATIC","bias":0E0,"voltage_range_index":0,"compliance_range_index":2})"},
    {"NegativeIndexIsNoCount",
     "<parameters><voltage_range_index>-1</voltage_range_index><compliance_range_index>0x10"
     "</compliance_range_index></parameters>",
     reader<SwitchOnJob>(),
     R"({"potentiostat":"","coupling":"POTENTIOSTATIC","bias":0E0,"voltage_range_index":0,"compliance_range_index":16})"},
    {"FirstOfTwoChildrenCountsInAnyOrder",
     "<parameters><bias>0.25</bias><potentiostat>MAIN:1:POT</potentiostat><bias>9</bias></parameters>",
     reader<SetBiasJob>(), R"({"potentiostat":"MAIN:1:POT","bias":2.5E-1})"},
    {"MissingPotentiostatIsEmpty",
     "<parameters><additional_ce_capacitance>1.05e-10</additional_ce_capacitance>"
     "</parameters>",
     reader<SetCableOptionsJob>(), R"({"potentiostat":"","additional_ce_capacitance":1.05E-10})"},
    {"BeepChildrenInAnyOrder", "<parameters><duration>2.5</duration><frequency>440</frequency></parameters>",
     reader<BeepJob>(), R"({"frequency":4.4E2,"duration":2.5E0})"},
    {"SleepUnreadableDuration", "<parameters><duration>abc</duration></parameters>", reader<SleepJob>(),
     R"({"duration":0E0})"},
    {"LedColourKeepsTheLowByte", "<parameters><red>256</red><green>64</green><blue>300</blue></parameters>",
     reader<SetLedColorJob>(), R"({"red":0,"green":64,"blue":44})"},
    {"LedColourMissingChildrenAreZero", "<parameters><green>64</green></parameters>", reader<SetLedColorJob>(),
     R"({"red":0,"green":64,"blue":0})"},
    {"IntegralWithoutDuration", "<parameters><channel>voltage</channel></parameters>", reader<MeasureIntegralJob>(),
     R"({"channel":"voltage","duration":0E0})"},
    {"DateTimeWithEmptyChild", "<parameters><datetime/></parameters>", reader<SetDateTimeJob>(), R"({"datetime":""})"},
    {"PropertyWithoutChildren", "<parameters/>", reader<SetHardwarePropertyJob>(),
     R"({"uri":"","key":"","value":false})"},
    {"PropertyTextTrue", "<parameters><value>true</value></parameters>", reader<SetHardwarePropertyJob>(),
     R"({"uri":"","key":"","value":true})"},
    {"PropertyTextAbc", "<parameters><value>abc</value></parameters>", reader<SetHardwarePropertyJob>(),
     R"({"uri":"","key":"","value":"abc"})"},
    {"PropertyNegativeIntegerStaysAnInteger", "<parameters><value>-42</value></parameters>",
     reader<SetHardwarePropertyJob>(), R"({"uri":"","key":"","value":-42})"},
    {"PropertyFractionStaysANumber", "<parameters><value>1.5</value></parameters>", reader<SetHardwarePropertyJob>(),
     R"({"uri":"","key":"","value":1.5E0})"},
};

class ControlParameterXmlRead : public ::testing::TestWithParam<XmlReadCase> {};

TEST_P(ControlParameterXmlRead, FallsBackMemberByMember) {
    const auto& c = GetParam();
    tinyxml2::XMLDocument doc;
    // The rows contain bad values but well-formed markup, so a parse failure here means that the
    // row itself is mistyped.
    ASSERT_EQ(doc.Parse(c.xml.c_str()), tinyxml2::XML_SUCCESS);
    // The element belongs to doc, which must stay alive while it is read.
    auto read = c.read(doc.RootElement());
    ASSERT_TRUE(read.has_value());
    // The text form shows the kind of a number as well as its value: a double zero prints as 0E0,
    // an integer zero as 0. The keys must also come in the order in which the parameter class
    // writes them.
    EXPECT_EQ(json::serialize(*read), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Xml, ControlParameterXmlRead, ::testing::ValuesIn(XML_READS),
                         [](const auto& row) { return row.param.label; });

// The two outputs treat an unknown coupling differently: JSON carries the number, XML an element
// without text. The XML way therefore loses the value, and reading it back gives the default
// coupling.
TEST(ControlParameterXml, AValueThatIsNoEnumeratorIsSentAsItsIntegerAndRecordedEmpty) {
    SwitchOnParameters parameters{"MAIN:1:POT", static_cast<PotentiostatCoupling>(3), 1.5, 2, 1};
    SwitchOnJob job(parameters, JobOptions{});
    // The JSON side passes the 3 on as an integer instead of a name.
    EXPECT_EQ(job.getParameterObject().at("coupling"), json::value(3));

    tinyxml2::XMLDocument doc;
    VXml::XmlSerializer serializer{&doc, nullptr};
    SwitchOnJob::SerializableParameters(parameters).acceptSerializer(serializer);
    ASSERT_NE(serializer.element, nullptr);
    // The child has to exist even though it has no text; a missing child and an empty one are told
    // apart by this check and the next one.
    const auto* coupling = serializer.element->FirstChildElement("coupling");
    ASSERT_NE(coupling, nullptr);
    // tinyxml2 returns a null pointer, not an empty string, for an element without text.
    EXPECT_EQ(coupling->GetText(), nullptr);
    // The temporary that owns the parameters lives until the end of this full expression, which is
    // long enough because parameterJsonOf returns an object of its own.
    auto back = control_test::parameterJsonOf<SwitchOnJob>(
        SwitchOnJob::SerializableParameters::fromXmlElement(serializer.element).get());
    ASSERT_TRUE(back);
    // The 3 does not survive the round trip: it was written as an empty element, and an empty
    // coupling reads as POTENTIOSTATIC.
    EXPECT_EQ(back->at("coupling"), json::value("POTENTIOSTATIC"));
}

// A duration and the exact text it must have in the XML. The text also serves as the test's name,
// once its punctuation is replaced.
struct NumberTextCase {
    double value;
    std::string text;
};

void PrintTo(const NumberTextCase& c, std::ostream* os) {
    *os << c.text;
}

class ControlParameterNumberText : public ::testing::TestWithParam<NumberTextCase> {};

// Writes a number through the sleep job's parameters, whose one member here is a double, then
// reads the same element back. Short text alone would not be enough: it must also lead to the
// identical double.
TEST_P(ControlParameterNumberText, IsTheShortestTextAndReadsBack) {
    const auto& c = GetParam();
    tinyxml2::XMLDocument doc;
    VXml::XmlSerializer serializer{&doc, nullptr};
    SleepJob::SerializableParameters(SleepParameters{c.value}).acceptSerializer(serializer);
    ASSERT_NE(serializer.element, nullptr);
    // Compared as C strings, since GetText gives a const char* and comparing pointers would say
    // nothing about the text.
    EXPECT_STREQ(serializer.element->FirstChildElement("duration")->GetText(), c.text.c_str());
    auto back = SleepJob::SerializableParameters::fromXmlElement(serializer.element);
    // fromXmlElement returns the parameters through their base type, so the concrete class has to
    // be recovered before duration can be read.
    auto* typed = dynamic_cast<const SleepJob::SerializableParameters*>(back.get());
    ASSERT_NE(typed, nullptr);
    // Exact equality is intended. A shortest round-trip text must give back the same double, so a
    // tolerance would hide a lost digit.
    EXPECT_EQ(typed->duration, c.value);
}

// The shorter of plain and exponent notation is expected: 0.0001 takes six characters against five
// for 1e-04, and 100000 takes six against five for 1e+05. At equal length the plain form wins, as
// 0.001 and 1e-03 show. A whole number has no decimal point, so 2.0 becomes "2".
INSTANTIATE_TEST_SUITE_P(Xml, ControlParameterNumberText,
                         ::testing::Values(NumberTextCase{1.5, "1.5"}, NumberTextCase{2.0, "2"},
                                           NumberTextCase{0.0001, "1e-04"}, NumberTextCase{100000.0, "1e+05"},
                                           NumberTextCase{105e-12, "1.05e-10"}, NumberTextCase{0.001, "0.001"}),
                         [](const auto& row) {
                             // Test names may not contain points or signs, so these become
                             // underscores: "1.5" turns into "1_5" and "1e-04" into "1e_04". New
                             // rows must still give distinct names after this replacement.
                             std::string name;
                             // The cast to unsigned char in the loop is needed because
                             // std::isalnum has undefined behaviour for negative char values other
                             // than EOF.
                             for (char ch : row.param.text)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// The factory's JSON builders: every key required, exact kinds, first failure reported.
struct BuildCase {
    // Used as the test's name, with the same limits as the label of an XmlReadCase.
    std::string label;
    // Job type given to the factory. A row that expects parameters to be built also needs a branch
    // for its type in sentAgain.
    std::string type;
    std::string parameters;
    std::string expected;                                    // parameter object built; empty when refused
    // Its presence decides which half of the test runs. The default lets rows for accepted input
    // leave it out.
    std::optional<boost::json::error> error = std::nullopt;  // when refused
};

// Shows the label in failure messages, as for the XML rows.
void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << c.label;
}

// Unknown keys are ignored, but a missing one gives size_mismatch. Integer members accept a double
// with a whole value, so 3.0 becomes 3, while 12.5, -1 and 256 for a colour byte give not_exact;
// nothing wraps here, unlike in the XML reading. A property value that does not fit 32 signed bits
// becomes a double: 3000000000 exceeds 2147483647 and is sent as 3E9, and -2147483649 lies one
// below the lowest value. In FirstKeyDecides the absent potentiostat is reported before the bad
// coupling name is looked at.
const std::vector<BuildCase> BUILDS{
    {"SleepIntegerDuration", "sleep", R"({"duration":5,"other":1})", R"({"duration":5E0})"},
    {"SleepStringDuration", "sleep", R"({"duration":"5"})", "", boost::json::error::not_number},
    {"SleepKeyCaseMatters", "sleep", R"({"Duration":5})", "", boost::json::error::size_mismatch},
    {"LedBytes", "set_led_color", R"({"red":255,"green":0.0,"blue":128})", R"({"red":255,"green":0,"blue":128})"},
    {"LedAbove255", "set_led_color", R"({"red":256,"green":0,"blue":0})", "", boost::json::error::not_exact},
    {"LedNegative", "set_led_color", R"({"red":-1,"green":0,"blue":0})", "", boost::json::error::not_exact},
    {"LedFraction", "set_led_color", R"({"red":12.5,"green":0,"blue":0})", "", boost::json::error::not_exact},
    {"LedBoolean", "set_led_color", R"({"red":true,"green":0,"blue":0})", "", boost::json::error::not_number},
    {"VoltageRangeIntegralDouble", "set_voltage_range", R"({"potentiostat":"P","index":3.0})",
     R"({"potentiostat":"P","index":3})"},
    {"VoltageRangeNegative", "set_voltage_range", R"({"potentiostat":"P","index":-1})", "",
     boost::json::error::not_exact},
    {"IndexesEmpty", "set_active_gains", R"({"adc":"A","indexes":[]})", R"({"adc":"A","indexes":[]})"},
    {"IndexesFraction", "set_active_current_ranges", R"({"potentiostat":"P","indexes":[1,2.5]})", "",
     boost::json::error::not_exact},
    {"IndexesNotAnArray", "set_active_current_ranges", R"({"potentiostat":"P","indexes":1})", "",
     boost::json::error::not_array},
    {"PropertyBool", "set_hardware_property", R"({"uri":"u","key":"k","value":true})",
     R"({"uri":"u","key":"k","value":true})"},
    {"PropertyIntegralDouble", "set_hardware_property", R"({"uri":"u","key":"k","value":5.0})",
     R"({"uri":"u","key":"k","value":5})"},
    {"PropertyFraction", "set_hardware_property", R"({"uri":"u","key":"k","value":5.5})",
     R"({"uri":"u","key":"k","value":5.5E0})"},
    {"PropertyBeyondInt32", "set_hardware_property", R"({"uri":"u","key":"k","value":3000000000})",
     R"({"uri":"u","key":"k","value":3E9})"},
    {"PropertyBelowInt32", "set_hardware_property", R"({"uri":"u","key":"k","value":-2147483649})",
     R"({"uri":"u","key":"k","value":-2.147483649E9})"},
    {"PropertyNumericString", "set_hardware_property", R"({"uri":"u","key":"k","value":"5"})",
     R"({"uri":"u","key":"k","value":"5"})"},
    {"PropertyNull", "set_hardware_property", R"({"uri":"u","key":"k","value":null})", "",
     boost::json::error::exhausted_variants},
    {"SwitchOnLowerCaseCoupling", "switch_on",
     R"({"potentiostat":"P","coupling":"potentiostatic","bias":0,"voltage_range_index":0,"compliance_range_index":0})",
     "", boost::json::error::unknown_name},
    {"SwitchOnNumericCoupling", "switch_on_quick",
     R"({"potentiostat":"P","coupling":1,"bias":0,"voltage_range_index":0,"compliance_range_index":0})", "",
     boost::json::error::not_string},
    {"FirstKeyDecides", "switch_on", R"({"coupling":"nope","bias":0})", "", boost::json::error::size_mismatch},
    {"ArrayInsteadOfObject", "get_adc_state", R"([1])", "", boost::json::error::not_object},
    {"StringInsteadOfObject", "measure_integral", R"("x")", "", boost::json::error::not_object},
    {"FirmwareResource", "set_firmware_update", R"({"resource_id":"vfu-resource-uuid"})",
     R"({"resource_id":"vfu-resource-uuid"})"},
};

// Runs the rows of BUILDS against the shared factory, both those it must accept and those it must
// refuse.
class ControlParameterFactory : public ::testing::TestWithParam<BuildCase> {};

// The built parameters are compared by what they send again.
std::optional<json::object> sentAgain(const std::string& type, const MeasurementParameters* p) {
    using namespace control_test;
    // The job class has to be chosen by hand, because parameterJsonOf casts to the parameter class
    // of exactly one job. If the factory built some other class for this type, the cast fails and
    // the result is empty.
    if (type == "sleep") return parameterJsonOf<SleepJob>(p);
    if (type == "set_led_color") return parameterJsonOf<SetLedColorJob>(p);
    if (type == "set_voltage_range") return parameterJsonOf<SetVoltageRangeJob>(p);
    if (type == "set_active_gains") return parameterJsonOf<SetActiveGainsJob>(p);
    if (type == "set_hardware_property") return parameterJsonOf<SetHardwarePropertyJob>(p);
    if (type == "set_firmware_update") return parameterJsonOf<SetFirmwareUpdateJob>(p);
    // A type without a branch ends here, so a new row that expects success fails at the has_value
    // check until its type is added above.
    return std::nullopt;
}

TEST_P(ControlParameterFactory, BuildsOrRefusesWithTheJsonError) {
    const auto& c = GetParam();
    const auto& factory = JobParameterFactory::getInstance();
    if (c.error) {
        // A try block instead of EXPECT_THROW, because the code carried by the exception is
        // examined as well. Another exception type is not caught here and fails the test.
        try {
            // The parameter texts are all valid JSON, so the exception expected here comes from
            // the factory's conversion and not from json::parse.
            factory.buildFromJson(c.type, json::parse(c.parameters));
            // Records the failure without leaving the function; the return below then ends the
            // test.
            ADD_FAILURE() << "not refused";
        } catch (const boost::system::system_error& e) {
            // name() returns a const char*, so one side is made a std::string to compare the
            // characters rather than the addresses.
            EXPECT_EQ(e.code().category().name(), std::string("boost.json"));
            // Matching the code, not just the category, shows that the first problem met is the
            // one reported. The message is added because a bare number says little in a failure.
            EXPECT_EQ(e.code(), boost::system::error_code(*c.error)) << e.code().message();
        }
        return;
    }
    auto built = factory.buildFromJson(c.type, json::parse(c.parameters));
    ASSERT_NE(built, nullptr);
    // The parameters are compared by their JSON instead of member by member, so one check serves
    // all job classes. built keeps ownership while sentAgain reads through the plain pointer.
    auto sent = sentAgain(c.type, built.get());
    // Empty either when the factory built the wrong class or when sentAgain has no branch for the
    // type.
    ASSERT_TRUE(sent.has_value());
    // The text comparison also shows conversions of kind: a duration sent as the integer 5 must
    // come back as the double 5E0, and a colour sent as 0.0 as the integer 0.
    EXPECT_EQ(json::serialize(*sent), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Factory, ControlParameterFactory, ::testing::ValuesIn(BUILDS),
                         [](const auto& row) { return row.param.label; });

}  // namespace
