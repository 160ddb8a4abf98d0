// The hardware information job: the device tree read whole from the result, the last good one
// kept, and a run over the scripted workstation.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "client/vorlan_link.hpp"
#include "cpp/jobs/control/jobs/control_job_test_support.hpp"
#include "jobs/control/jobs/hardware_info/get_hardware_info_job.hpp"
#include "support/workstation/scripted_workstation.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

namespace json = boost::json;
using control_test::endMessage;

// One entry stands in every list, so that a test can read back one member of each; the tests below
// compare its serial number, list sizes, 1e6, 12 and "TBX8" literally, and changing those values
// here means changing them there.
const std::string TREE = R"({
  "workstation": {"protocol_version": 12, "serial_number": "QN4-0042", "model_name": "QN4", "firmware_version": "3.1",
                  "firmware_build_id": "b7", "cpu_card_uuid": "u", "system_mac": "m", "system_name": "lab",
                  "mode": "NORMAL"},
  "paths": [{"url": "MAIN:1:POT:U~TBX:1:TBX_U", "urn": "n", "sampling": "simultan", "source": "voltage",
             "relevance": 1, "gain_ranges": [{"index": 0, "enabled": true, "nominal_gain": 1}],
             "filter_ranges": [{"index": 0, "enabled": true, "frequency": 1e6}]}],
  "potentiostats": [{"url": "MAIN:1:POT", "urn": "100042:POT", "identifier": "i", "serialnumber": "100042",
                     "software": "s", "has_calibration_data": true, "dac_resolution": 16,
                     "current_ranges": [{"index": 0, "enabled": true, "current": 1, "resistance": 1}],
                     "voltage_ranges": [{"index": 0, "voltage": 5}], "bandwidth_ranges": [{"index": 0, "enabled": true}],
                     "compliance_ranges": [{"index": 0, "compliance": 12}]}],
  "cards": [{"name": "TBX8", "symbol": "T", "serialnumber": "7", "firmware": "1", "hardware": "A"}]})";

// `later` is the result text handed in second. With `error` set, that text must throw exactly this
// code; without it, it must be passed over silently. `label` becomes the test name, so it must be
// unique and hold only letters, digits and underscores.
struct InfoCase {
    std::string label;
    std::string later;
    std::optional<boost::json::error> error;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// InfoCase.
void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.label;
}

class HardwareInfoResult : public ::testing::TestWithParam<InfoCase> {};

TEST_P(HardwareInfoResult, KeepsTheLastGoodTree) {
    const auto& c = GetParam();
    GetHardwareInfoJob job;
    job.processJobResult(endMessage(TREE));
    // A copy, so that the second call cannot change what the end of the test compares with.
    const HardwareInfo good = job.getJobResult();
    // Without these two checks a job that read nothing would pass: the default tree would simply
    // equal itself at the end.
    ASSERT_EQ(good.workstation.serial_number, "QN4-0042");
    ASSERT_EQ(good.potentiostats.size(), 1u);
    if (c.error) {
        // Caught by hand instead of with EXPECT_THROW, because the error code is compared as well
        // as the type.
        try {
            job.processJobResult(endMessage(c.later));
            ADD_FAILURE() << "not refused";
        } catch (const boost::system::system_error& e) {
            EXPECT_EQ(e.code(), boost::system::error_code(*c.error)) << e.code().message();
        }
    } else {
        job.processJobResult(endMessage(c.later));
    }
    // Reached on both branches: a refusal must leave no half-read tree behind either.
    EXPECT_EQ(job.getJobResult(), good);
}

// Results that are no object are ignored, while objects of the wrong shape are refused.
// PathsNotAnArray carries all four top-level members so that the wrong type of `paths` is what
// gets reported, not the size_mismatch that "{}" gives.
INSTANTIATE_TEST_SUITE_P(
    Info, HardwareInfoResult,
    ::testing::Values(InfoCase{"NoResult", "", std::nullopt}, InfoCase{"NullResult", "null", std::nullopt},
                      InfoCase{"StringResult", R"("x")", std::nullopt}, InfoCase{"ArrayResult", "[]", std::nullopt},
                      InfoCase{"EmptyObject", "{}", boost::json::error::size_mismatch},
                      InfoCase{"PathsNotAnArray", R"({"workstation":{},"paths":{},"potentiostats":[],"cards":[]})",
                               boost::json::error::not_array}),
    [](const auto& row) { return row.param.label; });

TEST(HardwareInfoResult, ANewJobHoldsTheDefaultTreeAndSendsNoParameters) {
    GetHardwareInfoJob job;
    EXPECT_EQ(job.getJobResult(), HardwareInfo{});
    EXPECT_EQ(job.getParameterObject(), json::object{});
    EXPECT_EQ(job.getName(), "get_hardware_info");
}

TEST(HardwareInfoRun, TheDeviceTreeIsReadBack) {
    ScriptedWorkstation workstation;
    workstation.onJob("get_hardware_info", [](const json::object&) {
        ScriptedWorkstation::JobRun run;
        run.result = json::parse(TREE);
        return run;
    });
    VorlanLink link(workstation.address(), workstation.port(), VorlanLinkConnectionFlags::NONE, "", "");
    ASSERT_EQ(link.connect(), ErrorObject{});
    GetHardwareInfoJob job;
    EXPECT_EQ(link.doJob(job), ErrorObject{});
    const HardwareInfo info = job.getJobResult();
    EXPECT_EQ(info.workstation.protocol_version, 12);
    // Asserted, not expected, because front() on an empty vector is undefined.
    ASSERT_EQ(info.paths.size(), 1u);
    EXPECT_EQ(info.paths.front().filter_ranges.front().frequency, 1e6);
    ASSERT_EQ(info.potentiostats.size(), 1u);
    EXPECT_EQ(info.potentiostats.front().compliance_ranges.front().compliance, 12.0);
    ASSERT_EQ(info.cards.size(), 1u);
    EXPECT_EQ(info.cards.front().name, "TBX8");
    link.disconnect();
}

}  // namespace
