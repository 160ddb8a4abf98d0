// One row per control, calibration and service job type built here: its type string, job kind,
// parameter object, XML form and parameter factory registration.

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cpp/jobs/control/jobs/control_job_test_support.hpp"
#include "jobs/calibration/jobs/get_filter_usage_matrix/get_filter_usage_matrix_job.hpp"
#include "jobs/calibration/jobs/get_mesh_json_file/get_mesh_json_file_job.hpp"
#include "jobs/calibration/jobs/set_mesh_json_file/set_mesh_json_file_job.hpp"
#include "jobs/control/jobs/clock_firmware/clock_firmware_jobs.hpp"
#include "jobs/control/jobs/device_utility/device_utility_jobs.hpp"
#include "jobs/control/jobs/hardware_info/get_hardware_info_job.hpp"
#include "jobs/control/jobs/hardware_property/hardware_property_jobs.hpp"
#include "jobs/control/jobs/hardware_settings/hardware_settings_jobs.hpp"
#include "jobs/control/jobs/potentiostat_settings/potentiostat_setting_jobs.hpp"
#include "jobs/control/jobs/state_queries/state_query_jobs.hpp"
#include "jobs/control/jobs/switching/switching_jobs.hpp"
#include "jobs/model/job_parameter_factory.hpp"

namespace {

namespace json = boost::json;
using control_test::xmlText;

// both: reader and writer; empty: an empty element, read back as empty parameters; writer: a
// writer only; none: no element, no reader.
enum class XmlForm { BOTH, EMPTY, WRITER, NONE };

// Describes one job type with the C++ type erased, so jobs with unrelated parameter classes fit in
// one vector and run through the same tests. The plain members hold expected values, while the
// std::function members carry the Job type that row() captured. Each call of make() builds a new
// job, so no test sees a job that another has used.
struct CatalogueRow {
    std::string label;
    // A view owns nothing, so the text must outlive the table. The rows pass string literals,
    // which last for the whole run.
    std::string_view type;
    XmlForm xml;
    // Independent of the XML form: set_voltage_range is registered without an XML form, and
    // switch_all_off has an XML form without being registered.
    bool registered;
    // Exact serialized text, so member order and number format count: a double 1.5 is expected as
    // 1.5E0, an integer 2 as plain 2.
    std::string parameters;
    std::function<std::unique_ptr<AbstractMeasurementJob>()> make;
    // The returned element belongs to the document passed in and dies with it, so callers keep the
    // document alive while they use it. Null means the parameters write no element.
    std::function<tinyxml2::XMLElement*(tinyxml2::XMLDocument&)> writeXml;
    // Null means that the type has no reader, which differs from a reader that returns empty
    // parameters.
    std::function<std::shared_ptr<MeasurementParameters>(tinyxml2::XMLElement*)> readXml;
    // An empty optional equals no object at all, so parameters that cannot be turned into JSON
    // fail the comparison instead of passing as {}.
    std::function<std::optional<json::object>(const MeasurementParameters*)> parameterJson;
    std::string xmlWritten;  // expected element text for the writer forms
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of CatalogueRow. Failures then name the row by its label.
void PrintTo(const CatalogueRow& row, std::ostream* os) {
    *os << row.label;
}

// Job cannot be deduced and must be named by each row. Because ParameterType depends on it, the
// table can pass a plain brace list: {"MAIN:1:POT", 2.0} initialises the parameters of SetBiasJob
// directly.
template <class Job>
CatalogueRow row(std::string label, std::string_view type, XmlForm xml, bool registered,
                 typename Job::ParameterType parameters, std::string parametersJson, std::string xmlWritten = {}) {
    // Aggregate initialisation, so the order here must follow the member order of CatalogueRow.
    // The two lambdas that need the parameters each capture their own copy, which lets them run
    // repeatedly, after row() has returned, from the same values.
    return CatalogueRow{
        std::move(label),
        type,
        xml,
        registered,
        std::move(parametersJson),
        [parameters] { return std::make_unique<Job>(parameters, JobOptions{}); },
        [parameters](tinyxml2::XMLDocument& doc) {
            typename Job::SerializableParameters serializable(parameters);
            // The element pointer starts as null and is returned as it stands after the visit.
            // Rows with XmlForm::NONE rely on it still being null then.
            VXml::XmlSerializer serializer{&doc, nullptr};
            serializable.acceptSerializer(serializer);
            return serializer.element;
        },
        [](tinyxml2::XMLElement* element) { return Job::SerializableParameters::fromXmlElement(element); },
        [](const MeasurementParameters* p) { return control_test::parameterJsonOf<Job>(p); },
        std::move(xmlWritten),
    };
}

// A macro and not a constant, because adjacent string literals are joined at compile time. SERVICE
// "get_mesh_json_file" thus becomes one literal that the string_view of a row can refer to.
#define SERVICE "\xF0\x9F\x9B\xA0\xEF\xB8\x8F/"
using Parameterless = AbstractMeasurementJob::Parameterless;

// The values are chosen for what they stress. 105e-12 must come out as 1.05E-10 in JSON and
// 1.05e-10 in XML, 18446744073709551615 is the largest 64-bit unsigned number and must survive
// both forms, and [3,1,3] shows that order and duplicates are kept. A default UserPolynomial{} is
// expected to be sent as [0E0,1E0]. In set_hardware_settings the channels come first in the
// initialiser, yet output_potentiostats comes first in the JSON.
const std::vector<CatalogueRow> ROWS{
    // switching
    row<SwitchOffJob>("switch_off", "switch_off", XmlForm::BOTH, true, {"MAIN:1:POT"},
                      R"({"potentiostat":"MAIN:1:POT"})",
                      "<parameters><potentiostat>MAIN:1:POT</potentiostat></parameters>"),
    row<SwitchAllOffJob>("switch_all_off", "switch_all_off", XmlForm::EMPTY, false, {}, "{}", "<parameters/>"),
    row<SwitchOnJob>("switch_on", "switch_on", XmlForm::BOTH, true,
                     {"MAIN:1:POT", PotentiostatCoupling::POTENTIOSTATIC, 1.5, 2, 1},
                     R"({"potentiostat":"MAIN:1:POT","coupling":"POTENTIOSTATIC","bias":1.5E0,)"
                     R"("voltage_range_index":2,"compliance_range_index":1})",
                     "<parameters><potentiostat>MAIN:1:POT</potentiostat><coupling>POTENTIOSTATIC</coupling>"
                     "<bias>1.5</bias><voltage_range_index>2</voltage_range_index>"
                     "<compliance_range_index>1</compliance_range_index></parameters>"),
    row<SwitchOnQuickJob>("switch_on_quick", "switch_on_quick", XmlForm::BOTH, true,
                          {"XBC:1:EXT2:POT", PotentiostatCoupling::FRA_PROBE, -0.25, 0, 18446744073709551615u},
                          R"({"potentiostat":"XBC:1:EXT2:POT","coupling":"FRA_PROBE","bias":-2.5E-1,)"
                          R"("voltage_range_index":0,"compliance_range_index":18446744073709551615})"),
    // potentiostat settings
    row<SetBiasJob>("set_bias", "set_bias", XmlForm::BOTH, true, {"MAIN:1:POT", 2.0},
                    R"({"potentiostat":"MAIN:1:POT","bias":2E0})",
                    "<parameters><potentiostat>MAIN:1:POT</potentiostat><bias>2</bias></parameters>"),
    row<SetCableOptionsJob>("set_cable_options", "set_cable_options", XmlForm::BOTH, true, {"MAIN:1:POT", 105e-12},
                            R"({"potentiostat":"MAIN:1:POT","additional_ce_capacitance":1.05E-10})",
                            "<parameters><potentiostat>MAIN:1:POT</potentiostat>"
                            "<additional_ce_capacitance>1.05e-10</additional_ce_capacitance></parameters>"),
    row<SetActiveCurrentRangesJob>("set_active_current_ranges", "set_active_current_ranges", XmlForm::NONE, true,
                                   {"MAIN:1:POT", {3, 1, 3}}, R"({"potentiostat":"MAIN:1:POT","indexes":[3,1,3]})"),
    row<SetVoltageRangeJob>("set_voltage_range", "set_voltage_range", XmlForm::NONE, true, {"MAIN:1:POT", 0},
                            R"({"potentiostat":"MAIN:1:POT","index":0})"),
    row<SetActiveGainsJob>("set_active_gains", "set_active_gains", XmlForm::NONE, true, {"MAIN:1:ADC", {}},
                           R"({"adc":"MAIN:1:ADC","indexes":[]})"),
    // hardware properties
    row<SetHardwarePropertyJob>("set_hardware_property", "set_hardware_property", XmlForm::BOTH, true,
                                {"XSWT32:1", "MUX_CHANNEL", 3}, R"({"uri":"XSWT32:1","key":"MUX_CHANNEL","value":3})",
                                "<parameters><uri>XSWT32:1</uri><key>MUX_CHANNEL</key><value>3</value></parameters>"),
    row<GetHardwarePropertyJob>("get_hardware_property", "get_hardware_property", XmlForm::BOTH, false,
                                {"GPX:1", "DIGITAL_OUT"}, R"({"uri":"GPX:1","key":"DIGITAL_OUT"})",
                                "<parameters><uri>GPX:1</uri><key>DIGITAL_OUT</key></parameters>"),
    // hardware information and settings
    row<GetHardwareInfoJob>("get_hardware_info", "get_hardware_info", XmlForm::NONE, false, {}, "{}"),
    row<SetHardwareSettingsJob>(
        "set_hardware_settings", "set_hardware_settings", XmlForm::NONE, true,
        {{Channel{"MAIN:1:POT:U~TBX:1:TBX_U", "voltage", "V", UserPolynomial{}}},
         {ImpedanceConfiguration{"a", "b", ""}},
         {PotentiostatConfiguration{"MAIN:1:POT", UserPolynomial{}, UserPolynomial{{0.5, 2.0}}}}},
        R"({"output_potentiostats":[{"uri":"MAIN:1:POT","potentiostatic_polynomial":[0E0,1E0],)"
        R"("galvanostatic_polynomial":[5E-1,2E0]}],"channels":[{"uri":"MAIN:1:POT:U~TBX:1:TBX_U","dimension":"voltage",)"
        R"("unit":"V","polynomial":[0E0,1E0]}],"impedance_configurations":[{"numerator":"a","denominator":"b",)"
        R"("impedance_name":""}]})"),
    row<GetHardwareSettingsJob>("get_hardware_settings", "get_hardware_settings", XmlForm::NONE, false, {}, "{}"),
    // state queries
    row<GetAdcStateJob>("get_adc_state", "get_adc_state", XmlForm::BOTH, true, {"TBX:1:TBX_U"},
                        R"({"adc":"TBX:1:TBX_U"})", "<parameters><adc>TBX:1:TBX_U</adc></parameters>"),
    row<GetPotentiostatStateJob>("get_potentiostat_state", "get_potentiostat_state", XmlForm::BOTH, true,
                                 {"100042:POT"}, R"({"potentiostat":"100042:POT"})"),
    row<MeasureIntegralJob>("measure_integral", "measure_integral", XmlForm::BOTH, true, {"MAIN:1:POT:U", 0.3},
                            R"({"channel":"MAIN:1:POT:U","duration":3E-1})",
                            "<parameters><channel>MAIN:1:POT:U</channel><duration>0.3</duration></parameters>"),
    // device utilities
    row<SleepJob>("sleep", "sleep", XmlForm::BOTH, true, {2.0}, R"({"duration":2E0})",
                  "<parameters><duration>2</duration></parameters>"),
    row<BeepJob>("beep", "beep", XmlForm::BOTH, true, {1000.0, 0.5}, R"({"frequency":1E3,"duration":5E-1})",
                 "<parameters><frequency>1000</frequency><duration>0.5</duration></parameters>"),
    row<SetLedColorJob>("set_led_color", "set_led_color", XmlForm::BOTH, true, {255, 128, 0},
                        R"({"red":255,"green":128,"blue":0})",
                        "<parameters><red>255</red><green>128</green><blue>0</blue></parameters>"),
    row<RebootJob>("reboot", "reboot", XmlForm::EMPTY, false, {}, "{}", "<parameters/>"),
    row<ReenumerateHardwareJob>("reenumerate_hardware", "reenumerate_hardware", XmlForm::EMPTY, false, {}, "{}",
                                "<parameters/>"),
    row<InitializeRtcJob>("initialize_rtc", "initialize_rtc", XmlForm::EMPTY, false, {}, "{}", "<parameters/>"),
    // clock and firmware
    row<GetDateTimeJob>("get_date_time", "get_date_time", XmlForm::NONE, false, {}, "{}"),
    row<SetDateTimeJob>("set_date_time", "set_date_time", XmlForm::BOTH, false, {"2025-01-01T00:00:00"},
                        R"({"datetime":"2025-01-01T00:00:00"})",
                        "<parameters><datetime>2025-01-01T00:00:00</datetime></parameters>"),
    row<SetFirmwareUpdateJob>("set_firmware_update", "set_firmware_update", XmlForm::NONE, true, {"vfu-resource-uuid"},
                              R"({"resource_id":"vfu-resource-uuid"})"),
    // service jobs
    row<GetMeshJsonFileJob>("get_mesh_json_file", SERVICE "get_mesh_json_file", XmlForm::NONE, false, {}, "{}"),
    row<SetMeshJsonFileJob>("set_mesh_json_file", SERVICE "set_mesh_json_file", XmlForm::NONE, false, {"mesh-1"},
                            R"({"resource_id":"mesh-1"})"),
    row<GetFilterUsageMatrixJob>("get_filter_usage_matrix", SERVICE "get_filter_usage_matrix", XmlForm::NONE, false,
                                 {""}, R"({"tbx8_path":""})"),
};

// Holds no state of its own; every TEST_P below runs once per row and takes its row from
// GetParam().
class ControlJobCatalogue : public ::testing::TestWithParam<CatalogueRow> {};

TEST_P(ControlJobCatalogue, NamesItsTypeAsAnOtherJobWithoutHandlers) {
    const auto& row = GetParam();
    auto job = row.make();
    // Compared with the type and not the label, since the two differ for the service jobs, whose
    // type starts with the SERVICE prefix.
    EXPECT_EQ(job->getName(), row.type);
    EXPECT_EQ(job->getType(), JobTypeEnum::OTHER);
    // A new job carries the default job information.
    EXPECT_EQ(job->getLastJobStatus(), JobStatusEnum::UNKNOWN);
    EXPECT_EQ(job->getLastJobInfo().status_detail, JobStatusDetailEnum::FAILED_TO_CREATE);
}

TEST_P(ControlJobCatalogue, SendsItsParametersInMemberOrder) {
    const auto& row = GetParam();
    // Compares text because equality of Boost.JSON objects ignores member order; two swapped
    // members would go unnoticed in an object comparison. The text also tells the double 2E0 from
    // the integer 2.
    EXPECT_EQ(json::serialize(row.make()->getParameterObject()), row.parameters);
}

// Writes the parameters of the row once, then lets the XML form decide whether the element is read
// back, must be empty or must be absent.
TEST_P(ControlJobCatalogue, WritesAndReadsItsXmlForm) {
    const auto& row = GetParam();
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* written = row.writeXml(doc);
    // The reader is also given an element full of children it does not know.
    tinyxml2::XMLElement* foreign = doc.NewElement("parameters");
    // With a child present, a null result cannot be blamed on an empty element, and empty
    // parameters show that the child was ignored. The element is never linked into the tree, but
    // the document still owns and frees it.
    foreign->InsertNewChildElement("unknown")->SetText("1");
    switch (row.xml) {
        case XmlForm::BOTH: {
            // ASSERT leaves the test here, so neither xmlText nor the reader is handed a null
            // element.
            ASSERT_NE(written, nullptr);
            // A row may leave the text out, as switch_on_quick does; the round trip below still
            // covers it.
            if (!row.xmlWritten.empty()) {
                EXPECT_EQ(xmlText(written), row.xmlWritten);
            }
            auto back = row.readXml(written);
            ASSERT_NE(back, nullptr);
            // Compares the parameters read back with those of a new job through their JSON
            // objects, so a value that lost precision or a member dropped on the way through XML
            // shows up as a difference.
            EXPECT_EQ(row.parameterJson(back.get()), row.make()->getParameterObject());
            break;
        }
        case XmlForm::EMPTY: {
            // The writer must still produce an element here, even though there is nothing to put
            // in it. That is what separates this form from NONE.
            EXPECT_EQ(xmlText(written), "<parameters/>");
            auto back = row.readXml(foreign);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(row.parameterJson(back.get()), json::object{});
            break;
        }
        case XmlForm::WRITER:
            EXPECT_NE(written, nullptr);
            EXPECT_EQ(row.readXml(foreign), nullptr);
            break;
        case XmlForm::NONE:
            // The streamed part is evaluated only when the expectation fails, which is when the
            // element is not null, so xmlText never receives a null pointer here.
            EXPECT_EQ(written, nullptr) << xmlText(written);
            EXPECT_EQ(row.readXml(foreign), nullptr);
            break;
    }
}

// The factory knows a job only by its type string. For a registered type it must rebuild, from
// JSON and from XML, parameters that serialize to the same object the job sends.
TEST_P(ControlJobCatalogue, IsRebuiltByTheParameterFactoryOnlyWhenRegistered) {
    const auto& row = GetParam();
    const auto& factory = JobParameterFactory::getInstance();
    // A string_view does not convert to std::string implicitly, so one named copy serves all three
    // factory calls.
    const std::string type(row.type);
    EXPECT_EQ(factory.contains(type), row.registered);
    // Serves as the input of the JSON path and as the expected value of both paths.
    const json::object sent = row.make()->getParameterObject();
    auto fromJson = factory.buildFromJson(type, sent);
    // An unknown type must give null and not throw. The XML path is not tried for such rows.
    if (!row.registered) {
        EXPECT_EQ(fromJson, nullptr);
        return;
    }
    ASSERT_NE(fromJson, nullptr);
    EXPECT_EQ(row.parameterJson(fromJson.get()), sent);

    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* element = row.writeXml(doc);
    // Registered rows without an XML form write no element. Handing the factory an empty one means
    // that a null result stems from the lack of a reader and not from a null input.
    if (element == nullptr) element = doc.NewElement("parameters");
    auto fromXml = factory.buildFromXml(type, element);
    // Being registered does not imply XML support: set_active_gains is rebuilt from JSON but gives
    // null for XML.
    if (row.xml == XmlForm::NONE) {
        EXPECT_EQ(fromXml, nullptr);
    } else {
        ASSERT_NE(fromXml, nullptr);
        EXPECT_EQ(row.parameterJson(fromXml.get()), sent);
    }
}

// The label becomes the last part of the test name, so labels must be unique and consist of
// letters, digits and underscores; GoogleTest rejects other names at startup.
INSTANTIATE_TEST_SUITE_P(Catalogue, ControlJobCatalogue, ::testing::ValuesIn(ROWS),
                         [](const auto& row) { return row.param.label; });

}  // namespace
