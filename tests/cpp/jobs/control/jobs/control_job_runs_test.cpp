// Control and service jobs run through the client over a real WebSocket against the scripted
// workstation: what each sends, and the typed result it reads back.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "client/vorlan_link.hpp"
#include "jobs/calibration/get_calibration_data_job.hpp"
#include "jobs/calibration/jobs/get_filter_usage_matrix/get_filter_usage_matrix_job.hpp"
#include "jobs/calibration/jobs/get_mesh_json_file/get_mesh_json_file_job.hpp"
#include "jobs/calibration/jobs/set_mesh_json_file/set_mesh_json_file_job.hpp"
#include "jobs/control/jobs/clock_firmware/clock_firmware_jobs.hpp"
#include "jobs/control/jobs/device_utility/device_utility_jobs.hpp"
#include "jobs/control/jobs/hardware_property/hardware_property_jobs.hpp"
#include "jobs/control/jobs/state_queries/state_query_jobs.hpp"
#include "jobs/control/jobs/switching/switching_jobs.hpp"
#include "support/workstation/scripted_workstation.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

namespace json = boost::json;
// Bound on the waits of the sleep test, used once for the arrival of the start request and once
// for the end of the run. Both waits stop as soon as their condition holds, so the length matters
// just when something is stuck.
constexpr auto LIMIT = std::chrono::seconds(10);

// Fixture with a workstation and a client link of its own for each test. GoogleTest builds a new
// object per test, so scripted answers and recorded requests do not carry over from one test to
// the next.
class ControlJobRun : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no job is started over a
    // link that did not connect. TearDown still runs in that case.
    void SetUp() override { ASSERT_EQ(link.connect(), ErrorObject{}); }
    void TearDown() override { link.disconnect(); }

    // The workstation answers jobs of `type` by finishing them with `result`.
    void finishWith(const std::string& type, std::optional<json::value> result) {
        // The result is captured by value because the handler runs later, when a job starts, and
        // finishWith has returned by then. With std::nullopt the run ends without a result.
        // Calling finishWith again for the same type has to replace the earlier answer; the tests
        // that run one job twice count on that.
        workstation.onJob(type, [result](const json::object&) {
            ScriptedWorkstation::JobRun run;
            run.result = result;
            return run;
        });
    }

    // The "job" of the last start request.
    json::object sentJob() const {
        // Without a start request this gives an empty object, so at("type") or at("parameters") in
        // the caller throws and the test fails there, instead of an empty request being
        // dereferenced.
        auto request = workstation.lastRequest("/job/start");
        return request ? request->at("job").as_object() : json::object{};
    }

    // Must stay declared before link: members are initialised in declaration order, and link's
    // initialiser asks the workstation for its address and port. Destruction runs the other way
    // round, so the link goes first.
    ScriptedWorkstation workstation;
    VorlanLink link{workstation.address(), workstation.port(), VorlanLinkConnectionFlags::NONE, "", ""};
};

// Covers both directions of one run: the result object is read into SwitchOnInfo in the order
// applied bias, voltage, current, and the parameters that went out are taken from the recorded
// start request.
TEST_F(ControlJobRun, SwitchOnSendsItsParametersAndReadsWhatWasApplied) {
    finishWith("switch_on", json::parse(R"({"applied_bias":1.5,"voltage":1.49,"current":2e-6})"));
    SwitchOnJob job({"MAIN:1:POT", PotentiostatCoupling::GALVANOSTATIC, 1.5, 2, 1}, JobOptions{});
    EXPECT_EQ(link.doJob(job), ErrorObject{});
    EXPECT_TRUE(job.wasSuccessful());
    EXPECT_EQ(job.getJobResult(), (SwitchOnInfo{1.5, 1.49, 2e-6}));
    const json::object sent = sentJob();
    EXPECT_EQ(sent.at("type"), "switch_on");
    // Comparing serialised text also pins the key order and the kind of the numbers, which
    // comparing JSON objects would not do for the order. The bias goes out as a double and prints
    // as 1.5E0, while the two indexes are integers and print as 2 and 1.
    EXPECT_EQ(json::serialize(sent.at("parameters")),
              R"({"potentiostat":"MAIN:1:POT","coupling":"GALVANOSTATIC","bias":1.5E0,"voltage_range_index":2,)"
              R"("compliance_range_index":1})");
}

// The client turns the reader's exception into a failed run, which has no result: not the earlier
// run's either.
TEST_F(ControlJobRun, AnUnconvertibleResultFailsTheRunAndLeavesItWithoutResult) {
    // The first run must succeed and leave 1.5, 1.49 and 2e-6 in the job, so that the checks after
    // the second run can tell a cleared result from a kept one.
    finishWith("switch_on", json::parse(R"({"applied_bias":1.5,"voltage":1.49,"current":2e-6})"));
    SwitchOnJob job({"MAIN:1:POT", PotentiostatCoupling::POTENTIOSTATIC, 0.0, 0, 0}, JobOptions{});
    ASSERT_EQ(link.doJob(job), ErrorObject{});
    // The same job type is scripted again, now without "current". The workstation still reports a
    // normal finish, so the failure arises on the client's side while it reads the result.
    finishWith("switch_on", json::parse(R"({"applied_bias":1.5,"voltage":1.49})"));
    EXPECT_NE(link.doJob(job).getErrorCodeEnum(), ErrorCodeEnum::NONE);
    EXPECT_FALSE(job.wasSuccessful());
    // The job's own record must show the failure too, not just the error returned by doJob.
    EXPECT_EQ(job.getLastJobInfo().status_detail, JobStatusDetailEnum::RUNTIME_ERROR);
    EXPECT_FALSE(job.hasJobResult());
    // Asking for the result of a run that has none does not throw; it gives a SwitchOnInfo of
    // zeros. Callers have to use hasJobResult to tell that from measured zeros.
    EXPECT_EQ(job.getJobResult(), (SwitchOnInfo{0.0, 0.0, 0.0}));
}

TEST_F(ControlJobRun, PotentiostatStateIsReadBack) {
    // The four scalar indexes all differ (1, 0, 4 and 2), so a reader that took the current range
    // index from a neighbouring key would be caught.
    finishWith("get_potentiostat_state",
               json::parse(R"({"switched_on":true,"autocompensation_on":true,"bias":0.25,"coupling":"GALVANOSTATIC",)"
                           R"("voltage_range_index":1,"compliance_range_index":0,"current_range_index":4,)"
                           R"("bandwidth_index":2,"current_range_integration_time":0.02,)"
                           R"("current_range_relaxation_time":0.01,"active_current_range_indexes":[3,4,5],)"
                           R"("active_bandwidth_indexes":[2]})"));
    GetPotentiostatStateJob job({"MAIN:1:POT"}, JobOptions{});
    EXPECT_EQ(link.doJob(job), ErrorObject{});
    const PotentiostatState state = job.getJobResult();
    EXPECT_TRUE(state.switched_on);
    EXPECT_EQ(state.coupling, PotentiostatCoupling::GALVANOSTATIC);
    EXPECT_EQ(state.current_range_index, 4);
    EXPECT_EQ(state.active_current_range_indexes, (std::vector<std::int32_t>{3, 4, 5}));
    // Compared as parsed JSON, so key order and number formatting play no part here, unlike in the
    // switch_on test.
    EXPECT_EQ(sentJob().at("parameters"), json::parse(R"({"potentiostat":"MAIN:1:POT"})"));
}

// A run's result is its own: a job object run again, whose second end carries no result, reads as a
// job without one, never with the first run's.
struct LaterRunCase {
    // Becomes the last part of the test's name, so it must be unique among the rows and consist of
    // letters, digits or underscores.
    const char* name;
    // Must be the type that the job from make sends, since the workstation picks its scripted
    // answer by this string.
    const char* type;
    const char* firstResult;
    // Called twice per test: once for the job that is run, and once for a fresh job that is not
    // run and shows what "no result" reads like.
    std::function<std::unique_ptr<AbstractMeasurementJob>()> make;
    // The job's result as text, and whether it has one.
    std::function<std::pair<std::string, bool>(const AbstractMeasurementJob&)> read;
    // Text that read gives after the first run. It should differ from what a fresh job reads, or
    // the last check could not tell a leftover result from none.
    std::string firstRead;
};

// Takes WithParamInterface rather than TestWithParam because ControlJobRun already derives from
// ::testing::Test, and TestWithParam would bring in a second copy of that base.
class ResultOfALaterRun : public ControlJobRun, public ::testing::WithParamInterface<LaterRunCase> {};

TEST_P(ResultOfALaterRun, WithoutResultIsNoneRatherThanTheEarlierOne) {
    const LaterRunCase& c = GetParam();
    finishWith(c.type, json::parse(c.firstResult));
    // One job object serves both runs. A new object for the second run would have nothing left
    // over and the test would prove nothing.
    const std::unique_ptr<AbstractMeasurementJob> job = c.make();
    ASSERT_EQ(link.doJob(*job), ErrorObject{});
    EXPECT_EQ(c.read(*job), std::make_pair(c.firstRead, true));
    finishWith(c.type, std::nullopt);
    // A missing result is not an error: the run still succeeds, and just the flag returned by read
    // turns false.
    EXPECT_EQ(link.doJob(*job), ErrorObject{});
    // The expected text comes from a job that was not run, so the rows need not spell out an empty
    // value for each result type.
    EXPECT_EQ(c.read(*job), std::make_pair(c.read(*c.make()).first, false));
}

// Builds the type-erased read function of a row from one that knows the job class. Job is named at
// the call because it cannot be deduced from a lambda passed for a std::function parameter.
template <class Job>
std::function<std::pair<std::string, bool>(const AbstractMeasurementJob&)> readAs(
    std::function<std::string(const Job&)> text) {
    // The text function is captured by value, since the returned function outlives this call.
    return [text](const AbstractMeasurementJob& job) {
        // The cast is to a reference, so a row whose make and read name different job classes
        // throws std::bad_cast and fails instead of reading a wrong object.
        const Job& typed = dynamic_cast<const Job&>(job);
        return std::make_pair(text(typed), typed.hasJobResult());
    };
}

// Numeric results are compared as std::to_string text, which has six decimals: 0.5 becomes
// "0.500000" and 1.49 becomes "1.490000". Both sides go through the same function, so the texts
// match exactly.
INSTANTIATE_TEST_SUITE_P(
    ResultJobs, ResultOfALaterRun,
    ::testing::Values(
        LaterRunCase{
            "MeasureIntegral", "measure_integral", R"({"value":0.5})",
            [] {
                return std::make_unique<MeasureIntegralJob>(MeasureIntegralParameters{"MAIN:1:POT:U", 0.3},
                                                            JobOptions{});
            },
            readAs<MeasureIntegralJob>([](const MeasureIntegralJob& j) { return std::to_string(j.getJobResult()); }),
            std::to_string(0.5)},
        LaterRunCase{
            "GetDateTime", "get_date_time", R"({"datetime":"2025-01-01T00:00:00"})",
            [] { return std::make_unique<GetDateTimeJob>(AbstractMeasurementJob::Parameterless{}, JobOptions{}); },
            readAs<GetDateTimeJob>([](const GetDateTimeJob& j) { return j.getJobResult(); }), "2025-01-01T00:00:00"},
        LaterRunCase{"SwitchOn", "switch_on", R"({"applied_bias":1.5,"voltage":1.49,"current":2e-6})",
                     [] {
                         return std::make_unique<SwitchOnJob>(
                             SwitchOnParameters{"MAIN:1:POT", PotentiostatCoupling::POTENTIOSTATIC, 0.0, 0, 0},
                             JobOptions{});
                     },
                     readAs<SwitchOnJob>([](const SwitchOnJob& j) { return std::to_string(j.getJobResult().voltage); }),
                     std::to_string(1.49)},
        LaterRunCase{"GetCalibrationData", JobNames::GET_CALIBRATION_DATA_JOB_NAME,
                     R"({"data":{"type":"string","value":"gain 2"}})",
                     [] {
                         return std::make_unique<GetCalibrationDataJob>(GetCalibrationDataParameters{"dc", "", {}});
                     },
                     [](const AbstractMeasurementJob& job) {
                         // Written out instead of using readAs because the flag has another source
                         // here: a data type other than UNDEFINED stands for "has a result".
                         const auto& typed = dynamic_cast<const GetCalibrationDataJob&>(job);
                         return std::make_pair(typed.getStringData(),
                                               typed.getCalibrationDataType() != CalibrationDataTypeEnum::UNDEFINED);
                     },
                     "gain 2"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ControlJobRun, BeepAndDateTime) {
    // A beep has nothing to report, so the end carries no result and doJob must still return no
    // error.
    finishWith("beep", std::nullopt);
    BeepJob beep({1000.0, 0.5}, JobOptions{});
    EXPECT_EQ(link.doJob(beep), ErrorObject{});
    EXPECT_EQ(sentJob().at("parameters"), json::parse(R"({"frequency":1000.0,"duration":0.5})"));

    finishWith("get_date_time", json::parse(R"({"datetime":"2025-01-01T00:00:00"})"));
    GetDateTimeJob clock({}, JobOptions{});
    EXPECT_EQ(link.doJob(clock), ErrorObject{});
    EXPECT_EQ(clock.getJobResult(), "2025-01-01T00:00:00");
    // A job without parameters still sends the "parameters" key, with an empty object as its
    // value; at() would throw if the key were left out.
    EXPECT_EQ(sentJob().at("parameters"), json::object{});
}

TEST_F(ControlJobRun, ASleepIsStoppedFromAnotherThread) {
    workstation.onJob("sleep", [](const json::object&) {
        ScriptedWorkstation::JobRun run;
        // Keeps the workstation from ending the job by itself, so the run is still going when the
        // stop arrives.
        run.holdEnd = true;
        return run;
    });
    SleepJob job({3600.0}, JobOptions{});
    // Counted before the job starts. Taken later, the count could already include the start
    // request, and the wait below would look for one more that does not come.
    const std::size_t before = workstation.requests().size();
    // doJob blocks until the run ends, so it needs a thread of its own. The explicit async policy
    // matters: a deferred task would not begin until get(), and wait_for would report deferred
    // rather than ready. The lambda refers to job, which is declared earlier and so outlives the
    // future.
    auto run = std::async(std::launch::async, [&] { return link.doJob(job); });
    // The stop may go out only after a further request has reached the workstation; sent earlier,
    // it could find no job to stop.
    ASSERT_TRUE(workstation.waitForRequests(before + 1, LIMIT));
    link.sendStop(QueueStopModeEnum::QUEUE_STOP_MODE_FLUSH);
    ASSERT_EQ(run.wait_for(LIMIT), std::future_status::ready);
    // Rethrows an exception that doJob may have thrown on the other thread. Its error value is not
    // checked; the stop is read from the job's own record instead.
    run.get();
    EXPECT_EQ(job.getLastJobInfo().status_detail, JobStatusDetailEnum::STOPPED_BY_USER);
}

TEST_F(ControlJobRun, MeshFileArrivesDecodedAcrossLineBreaks) {
    // {"mesh":[1,2,3]} wrapped as a file would be.
    finishWith("\xF0\x9F\x9B\xA0\xEF\xB8\x8F/get_mesh_json_file",
               json::parse(R"({"file":{"name":"mesh.json","content":"eyJtZXNoIjpb\r\nMSwyLDNdfQ=="}})"));
    // The raw string literal keeps \r\n as written, and the JSON parser turns it into a real line
    // break inside the content. The decoder therefore has to skip those two characters to arrive
    // at the expected text.
    GetMeshJsonFileJob job;
    EXPECT_EQ(link.doJob(job), ErrorObject{});
    std::string text;
    for (std::byte b : job.getJobResult()) text += static_cast<char>(b);
    EXPECT_EQ(text, R"({"mesh":[1,2,3]})");
}

TEST_F(ControlJobRun, FilterUsageMatrixIsReadInOrder) {
    finishWith("\xF0\x9F\x9B\xA0\xEF\xB8\x8F/get_filter_usage_matrix", json::parse(R"({"matrix":[[1,2],[3,4]]})"));
    GetFilterUsageMatrixJob job({"TBX8:1"}, JobOptions{});
    EXPECT_EQ(link.doJob(job), ErrorObject{});
    // All four numbers differ, so swapped rows as well as swapped columns would show.
    EXPECT_EQ(job.getJobResult().matrix, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(sentJob().at("parameters"), json::parse(R"({"tbx8_path":"TBX8:1"})"));
}

// Jobs that name a resource: the workstation refuses to finish them when it holds no such one.
class ResourceJobRun : public ControlJobRun {
protected:
    // The base SetUp runs first and connects. The handlers are registered afterwards, which is
    // early enough because no job starts before the test body.
    void SetUp() override {
        ControlJobRun::SetUp();
        workstation.putResource(json::object{{"resource_id", "held-1"}, {"type", "FIRMWARE_UPDATE"}}, "payload");
        for (const char* type : {"set_firmware_update", "\xF0\x9F\x9B\xA0\xEF\xB8\x8F/set_mesh_json_file"}) {
            // One handler serves both job types, since both name their resource under
            // "resource_id". It looks the resource up when the job runs, not when it is
            // registered, so the answer follows what the workstation holds at that moment.
            workstation.onJob(type, [this](const json::object& job) {
                ScriptedWorkstation::JobRun run;
                const std::string id(job.at("parameters").at("resource_id").as_string());
                if (!workstation.resourceContent(id)) {
                    run.status = "FAILED";
                    run.statusDetail = "FAILED_TO_RUN";
                    run.error = ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "no resource '{0}'", id);
                }
                // For a held resource the run is returned as constructed, which the client sees as
                // a successful end.
                return run;
            });
        }
    }
};

TEST_F(ResourceJobRun, FirmwareUpdateWithAHeldAndAMissingResource) {
    SetFirmwareUpdateJob held({"held-1"}, JobOptions{});
    EXPECT_EQ(link.doJob(held), ErrorObject{});
    EXPECT_TRUE(held.wasSuccessful());
    SetFirmwareUpdateJob missing({"missing"}, JobOptions{});
    // The code set by the handler comes back from doJob unchanged, so a caller can tell a missing
    // resource from other failures.
    EXPECT_EQ(link.doJob(missing).getErrorCodeEnum(), ErrorCodeEnum::ID_NOT_FOUND);
    EXPECT_FALSE(missing.wasSuccessful());
}

TEST_F(ResourceJobRun, MeshFileWithAHeldAndAMissingResource) {
    SetMeshJsonFileJob held({"held-1"}, JobOptions{});
    EXPECT_EQ(link.doJob(held), ErrorObject{});
    SetMeshJsonFileJob missing({"missing"}, JobOptions{});
    EXPECT_EQ(link.doJob(missing).getErrorCodeEnum(), ErrorCodeEnum::ID_NOT_FOUND);
}

TEST_F(ControlJobRun, HardwarePropertyIsSetThenReadBack) {
    // Shared by both handlers by reference, so these two job types may run only while this test
    // body does. It starts as false, so reading back 3 proves that the set handler stored the
    // value.
    HardwarePropertyValue stored = false;
    workstation.onJob("set_hardware_property", [&stored](const json::object& job) {
        stored = *hardwarePropertyValueFromJson(job.at("parameters").at("value"));
        return ScriptedWorkstation::JobRun{};
    });
    workstation.onJob("get_hardware_property", [&stored](const json::object&) {
        ScriptedWorkstation::JobRun run;
        run.result = json::object{{"value", json::value_from(stored)}};
        return run;
    });
    SetHardwarePropertyJob set({"XSWT32:1", "MUX_CHANNEL", 3}, JobOptions{});
    EXPECT_EQ(link.doJob(set), ErrorObject{});
    // The value must go out as the integer 3; sent as a double it would print as 3E0 and the texts
    // would differ.
    EXPECT_EQ(json::serialize(sentJob().at("parameters")), R"({"uri":"XSWT32:1","key":"MUX_CHANNEL","value":3})");
    GetHardwarePropertyJob get({"XSWT32:1", "MUX_CHANNEL"}, JobOptions{});
    EXPECT_EQ(link.doJob(get), ErrorObject{});
    EXPECT_EQ(get.getJobResult(), HardwarePropertyValue{3});
}

}  // namespace
