// The hardware settings jobs: what set_hardware_settings sends and how the settings in force are
// read, locally and over the scripted workstation.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "client/vorlan_link.hpp"
#include "cpp/jobs/control/jobs/control_job_test_support.hpp"
#include "hardware/hardware_settings_helper.hpp"
#include "jobs/control/jobs/hardware_settings/hardware_settings_jobs.hpp"
#include "support/workstation/scripted_workstation.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

namespace json = boost::json;
using control_test::endMessage;

// Two comparisons are needed because equality of Boost.JSON objects ignores member order: the
// first checks the content, the loop over the keys checks the order.
TEST(HardwareSettingsJob, SendsTheMainCellAsDocumented) {
    UserHardwareSettings settings = HardwareSettingsHelper::getConfigForMainPotentiostat();
    settings.impedance_configurations.front().impedance_name = "Main cell";
    SetHardwareSettingsJob job(settings.toParameters(), JobOptions{});
    // The polynomials are written 0.0 and 1.0 on purpose: in Boost.JSON a double never equals an
    // integer value, so "[0, 1]" would not match the doubles sent.
    EXPECT_EQ(job.getParameterObject(), json::parse(R"({
        "output_potentiostats": [{"uri": "MAIN:1:POT", "potentiostatic_polynomial": [0.0, 1.0],
                                  "galvanostatic_polynomial": [0.0, 1.0]}],
        "channels": [{"uri": "MAIN:1:POT:U~TBX:1:TBX_U", "dimension": "voltage", "unit": "V", "polynomial": [0.0, 1.0]},
                     {"uri": "MAIN:1:POT:I~TBX:1:TBX_I", "dimension": "current", "unit": "A", "polynomial": [0.0, 1.0]}],
        "impedance_configurations": [{"numerator": "MAIN:1:POT:U~TBX:1:TBX_U",
                                      "denominator": "MAIN:1:POT:I~TBX:1:TBX_I", "impedance_name": "Main cell"}]})"));
    // Member order as the workstation documents it, not as declared.
    std::vector<std::string> keys;
    for (const auto& member : job.getParameterObject()) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"output_potentiostats", "channels", "impedance_configurations"}));
    // Lists without entries are still sent as "[]", not left out. Comparing serialized text covers
    // the order of the members too.
    EXPECT_EQ(
        json::serialize(SetHardwareSettingsJob(SetHardwareSettingsParameters{}, JobOptions{}).getParameterObject()),
        R"({"output_potentiostats":[],"channels":[],"impedance_configurations":[]})");
}

// A result that is odd but still accepted: unknown members named "extra" at the top and inside a
// channel, a number where an impedance configuration belongs, and a string where a whole
// polynomial belongs. The reading test below shows the last two turning into default values.
const std::string FULL = R"({"sync_channels":[{"uri":"MAIN:1:POT:U~TBX:1:TBX_U","dimension":"voltage","unit":"V",)"
                         R"("polynomial":[0.0,1.0],"extra":1}],"impedance_configurations":[5],"async_channels":[],)"
                         R"("output_potentiostats":[{"uri":"nc:33000:POT","potentiostatic_polynomial":[],)"
                         R"("galvanostatic_polynomial":"x"}],"extra":true})";

// `later` is handed in after FULL was read. A refused text must throw, an ignored one must not,
// and both must leave the settings from FULL in place.
struct SettingsCase {
    std::string label;
    std::string later;
    std::optional<boost::json::error> error;  // refused with; none: ignored or read
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.label;
}

class HardwareSettingsResult : public ::testing::TestWithParam<SettingsCase> {};

// FULL goes in first so that there is something to lose: starting from a new job, a reader that
// cleared its settings on failure would go unnoticed.
TEST_P(HardwareSettingsResult, RefusedOrIgnoredKeepsTheEarlierSettings) {
    const auto& c = GetParam();
    GetHardwareSettingsJob job;
    job.processJobResult(endMessage(FULL));
    const HardwareSettings earlier = job.getJobResult();
    // Shows that FULL was really read, since default settings hold no sync channel.
    ASSERT_EQ(earlier.sync_channels.size(), 1u);
    if (c.error) {
        try {
            job.processJobResult(endMessage(c.later));
            // Non-fatal, so the comparison of the settings at the end still runs when nothing was
            // thrown.
            ADD_FAILURE() << "not refused";
        } catch (const boost::system::system_error& e) {
            EXPECT_EQ(e.code(), boost::system::error_code(*c.error)) << e.code().message();
        }
    } else {
        job.processJobResult(endMessage(c.later));
    }
    // Matters most for the cases whose error lies deep inside the first list: what was read before
    // the error must not reach the job's settings.
    EXPECT_EQ(job.getJobResult(), earlier);
}

// The refusals go down level by level: the object, a list, a channel, a member of it, a
// coefficient. ListNotAnArray has only one of the four lists and still reports not_array, whereas
// "{}" reports size_mismatch. In PolynomialWithAString a string stands among the coefficients and
// is refused, unlike the string in place of a whole polynomial that FULL carries for a
// potentiostat.
INSTANTIATE_TEST_SUITE_P(
    Settings, HardwareSettingsResult,
    ::testing::Values(
        SettingsCase{"NoResult", "", std::nullopt}, SettingsCase{"NullResult", "null", std::nullopt},
        SettingsCase{"ArrayResult", "[]", std::nullopt},
        SettingsCase{"EmptyObject", "{}", boost::json::error::size_mismatch},
        SettingsCase{"ListNotAnArray", R"({"sync_channels":{}})", boost::json::error::not_array},
        SettingsCase{
            "ChannelNotAnObject",
            R"({"sync_channels":["x"],"impedance_configurations":[],"async_channels":[],"output_potentiostats":[]})",
            boost::json::error::not_object},
        SettingsCase{"UnitNotAString",
                     R"({"sync_channels":[{"uri":"u","dimension":"d","unit":1,"polynomial":[]}],)"
                     R"("impedance_configurations":[],"async_channels":[],"output_potentiostats":[]})",
                     boost::json::error::not_string},
        SettingsCase{"ChannelWithoutPolynomial",
                     R"({"sync_channels":[{"uri":"u","dimension":"d","unit":"V"}],)"
                     R"("impedance_configurations":[],"async_channels":[],"output_potentiostats":[]})",
                     boost::json::error::size_mismatch},
        SettingsCase{"PolynomialWithAString",
                     R"({"sync_channels":[{"uri":"u","dimension":"d","unit":"V","polynomial":[0,"1"]}],)"
                     R"("impedance_configurations":[],"async_channels":[],"output_potentiostats":[]})",
                     boost::json::error::not_number}),
    [](const auto& row) { return row.param.label; });

// First the tolerated oddities of FULL are looked at, then a second result with four empty lists
// must clear everything: a reading replaces the lists and does not merge into them.
TEST(HardwareSettingsResult, AReadingReplacesAllFourListsAndToleratesWhatTheReadersDo) {
    GetHardwareSettingsJob job;
    job.processJobResult(endMessage(FULL));
    const HardwareSettings read = job.getJobResult();
    EXPECT_EQ(read.sync_channels.front().uri, "MAIN:1:POT:U~TBX:1:TBX_U");
    ASSERT_EQ(read.impedance_configurations.size(), 1u);
    // The entry 5 is kept as a default configuration instead of being dropped, so the list still
    // has one element.
    EXPECT_EQ(read.impedance_configurations.front(), ImpedanceConfiguration{});
    ASSERT_EQ(read.output_potentiostats.size(), 1u);
    EXPECT_EQ(read.output_potentiostats.front().uri, "nc:33000:POT");
    EXPECT_EQ(read.output_potentiostats.front().galvanostatic_polynomial, UserPolynomial{});
    job.processJobResult(endMessage(
        R"({"sync_channels":[],"impedance_configurations":[],"async_channels":[],"output_potentiostats":[]})"));
    EXPECT_EQ(job.getJobResult(), HardwareSettings{});
}

// A full round trip through the link: the set handler rebuilds the sent parameters in the form of
// a reading, and the get handler answers with that.
TEST(HardwareSettingsRun, SetThenGetWhatWasStored) {
    ScriptedWorkstation workstation;
    json::object stored;
    // Both handlers capture `stored` by reference, so the get handler answers with what the set
    // handler left there, not with the empty object present at registration.
    workstation.onJob("set_hardware_settings", [&stored](const json::object& job) {
        const json::object& p = job.at("parameters").as_object();
        // The two directions use different names: what is sent as "channels" is read as
        // "sync_channels". The empty "async_channels" completes the four lists a reading consists
        // of.
        stored = json::object{{"sync_channels", p.at("channels")},
                              {"impedance_configurations", p.at("impedance_configurations")},
                              {"async_channels", json::array{}},
                              {"output_potentiostats", p.at("output_potentiostats")}};
        return ScriptedWorkstation::JobRun{};
    });
    workstation.onJob("get_hardware_settings", [&stored](const json::object&) {
        ScriptedWorkstation::JobRun run;
        run.result = stored;
        return run;
    });
    VorlanLink link(workstation.address(), workstation.port(), VorlanLinkConnectionFlags::NONE, "", "");
    ASSERT_EQ(link.connect(), ErrorObject{});
    // The polynomial {0.1, 2.0} differs from the {0.0, 1.0} of the main channels, so coefficients
    // lost or replaced on the way would show.
    const UserHardwareSettings settings = HardwareSettingsHelper::getConfigForMainWithSyncCurrentChannel(
        {Tbx8Connection{1, 3, UserPolynomial{{0.1, 2.0}}, "", ""}});
    SetHardwareSettingsJob set(settings.toParameters(), JobOptions{});
    // Has to finish before the get job runs; until then `stored` is an empty object without any of
    // the lists.
    EXPECT_EQ(link.doJob(set), ErrorObject{});
    GetHardwareSettingsJob get;
    EXPECT_EQ(link.doJob(get), ErrorObject{});
    const HardwareSettings read = get.getJobResult();
    EXPECT_EQ(read.sync_channels, settings.channels);
    EXPECT_EQ(read.impedance_configurations, settings.impedance_configurations);
    EXPECT_EQ(read.output_potentiostats, settings.output_potentiostats);
    // The last job started is the get job, so this checks that it sends an empty parameter object,
    // not the parameters of the set job before it.
    EXPECT_EQ(workstation.lastRequest("/job/start")->at("job").at("parameters"), json::object{});
    link.disconnect();
}

}  // namespace
