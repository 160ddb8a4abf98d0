// The raising client against a scripted workstation: which outcomes throw, which are returned,
// and how the caller's set of accepted job errors changes that.

#include "client/vorlan_link_exc.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "client/vorlan_link_exception.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "scripted_workstation.hpp"
#include "support/naming/case_name.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace json = boost::json;
using namespace client_test;

namespace {

// The scripted replies, the preset job ids and the lookup tests all share this id. The last test
// also spells it out inside an expected message, so a change here must be repeated there.
constexpr const char* JOB_ID = "job-0042";

// The template keeps its placeholder and argument apart. The filled-in text is "stop condition
// triggered: max", which is what the exception's message has to equal when this outcome is thrown.
const ErrorObject STOP_CONDITION(ErrorCodeEnum::STOP_CONDITION_TRIGGERED, "stop condition triggered: {0}", "max");
const ErrorObject MANUAL_STOP(ErrorCodeEnum::STOPPED_MANUALLY, "manually stopped");
const ErrorObject TIMED_OUT(ErrorCodeEnum::OPERATION_TIMED_OUT, "operation timed out");

// ---- the set of accepted job errors -----------------------------------------------------------

struct InitialSetCase {
    const char* name;
    ErrorCodeEnum code;
    bool suppressed;
};

class InitialSet : public ::testing::TestWithParam<InitialSetCase> {};

// The link is never connected, so the answers come purely from the state the constructor sets up.
// NONE is not in the set, yet a successful job is still returned without a throw, so success does
// not depend on membership.
TEST_P(InitialSet, HoldsTheTwoStopCodes) {
    const VorlanLinkExc link("127.0.0.1", "9", VorlanLinkConnectionFlags::NONE, "", "");
    EXPECT_EQ(link.isDoJobExceptionSuppressed(GetParam().code), GetParam().suppressed);
}

INSTANTIATE_TEST_SUITE_P(Table, InitialSet,
                         ::testing::Values(InitialSetCase{"StoppedManually", ErrorCodeEnum::STOPPED_MANUALLY, true},
                                           InitialSetCase{"StopCondition", ErrorCodeEnum::STOP_CONDITION_TRIGGERED,
                                                          true},
                                           InitialSetCase{"None", ErrorCodeEnum::NONE, false},
                                           InitialSetCase{"TimedOut", ErrorCodeEnum::OPERATION_TIMED_OUT, false}),
                         ByRowName{});

TEST(SuppressedSet, HoldsEachCodeOnce) {
    VorlanLinkExc link("127.0.0.1", "9", VorlanLinkConnectionFlags::NONE, "", "");
    link.suppressDoJobException(ErrorCodeEnum::OPERATION_TIMED_OUT);
    // Adding the same code twice and removing it once must leave it absent. An implementation that
    // counted suppressions or stored duplicates would still report it as suppressed after the
    // single enable below.
    link.suppressDoJobException(ErrorCodeEnum::OPERATION_TIMED_OUT);
    EXPECT_TRUE(link.isDoJobExceptionSuppressed(ErrorCodeEnum::OPERATION_TIMED_OUT));
    link.enableDoJobException(ErrorCodeEnum::OPERATION_TIMED_OUT);
    EXPECT_FALSE(link.isDoJobExceptionSuppressed(ErrorCodeEnum::OPERATION_TIMED_OUT));
    // This code was not suppressed beforehand, so removing it has to be a harmless no-op.
    link.enableDoJobException(ErrorCodeEnum::CONNECTION_FAILED);
    EXPECT_FALSE(link.isDoJobExceptionSuppressed(ErrorCodeEnum::CONNECTION_FAILED));
}

// ---- a connected raising client -----------------------------------------------------------------

struct Connected {
    // On success the raising client still returns an empty error object. EXPECT is used because
    // the ASSERT macros return from the function, which a constructor does not allow.
    Connected() { EXPECT_EQ(link.connect(), ErrorObject{}); }

    // Must stay declared before the link: members are initialised in declaration order and the
    // link reads the address and port from here. Destruction runs in reverse, so the link goes
    // away while the workstation still exists.
    ScriptedWorkstation workstation;
    VorlanLinkExc link{workstation.address(), workstation.port(), VorlanLinkConnectionFlags::NONE, "", ""};
};

// Starts every job as JOB_ID and ends it with `error`; lists it as finished with that error.
void runJobsEndingWith(ScriptedWorkstation& workstation, const ErrorObject& error) {
    // The handlers run after this function has returned, so they hold their own copy of the error
    // rather than a reference to the caller's object.
    workstation.on("/job/start", [error](PeerConnection& peer, const json::object& request) {
        ScriptedWorkstation::reply(peer, request, {{"job_info", jobInfoJson(JOB_ID, "RUNNING", ErrorObject{})}});
        // Sent on the same peer after the start reply, so the job is acknowledged before it is
        // reported done. It repeats the request id of the start request, and the status is
        // "FAILED" for any error other than none.
        peer.sendText(json::serialize(
            json::object{{"type", "JOB_DONE"},
                         {"request_id", request.at("request_id")},
                         {"job_info", jobInfoJson(JOB_ID, error.isNone() ? "FINISHED" : "FAILED", error)}}));
    });
    // A waiting client starts no job and so gets no JOB_DONE, which leaves this list as the
    // scripted source of its outcome. The status reads "FINISHED" even with an error set, so the
    // outcome has to be taken from the error field.
    workstation.on("/job/list", [error](PeerConnection& peer, const json::object& request) {
        ScriptedWorkstation::reply(peer, request, {{"jobs", json::array{jobInfoJson(JOB_ID, "FINISHED", error)}}});
    });
}

enum class JobOperation { DO_JOB, WAIT_FOR_JOB_TO_FINISH };

// Runs either way of reaching a job's end, so one table can check both. Return values and
// exceptions of the link both pass through to the test.
ErrorObject runOperation(VorlanLinkExc& link, JobOperation operation, RecordingJob& job) {
    if (operation == JobOperation::DO_JOB) return bounded(link, [&] { return link.doJob(job); });
    // Waiting needs the id up front, since no start reply supplies it here. It matches the id in
    // the scripted job list.
    job.info.job_id = JOB_ID;
    return bounded(link, [&] { return link.waitForJobToFinish(job); });
}

struct JobOutcomeCase {
    const char* name;
    ErrorObject outcome;
    // Changes the accepted set before the operation runs. A null entry keeps the initial set and
    // must be tested before the call, because calling an empty std::function throws.
    std::function<void(VorlanLinkExc&)> adjust;
    bool throws;
};

// Six outcome rows combined with two operations give twelve tests, so doJob and waitForJobToFinish
// are held to the same rule.
class JobOutcome : public ::testing::TestWithParam<std::tuple<JobOutcomeCase, JobOperation>> {};

TEST_P(JobOutcome, IsReturnedOrThrownByTheSet) {
    const auto& [testCase, operation] = GetParam();
    Connected client;
    runJobsEndingWith(client.workstation, testCase.outcome);
    if (testCase.adjust) testCase.adjust(client.link);

    RecordingJob job;
    if (testCase.throws) {
        try {
            runOperation(client.link, operation, job);
            // Reached only when the operation returns normally. Without it, a missing exception
            // would let the test pass unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const VorlanLinkException& exception) {
            EXPECT_EQ(exception.error, testCase.outcome);
            EXPECT_EQ(exception.message, testCase.outcome.getMessageFormatted());
        }
    } else {
        EXPECT_EQ(runOperation(client.link, operation, job), testCase.outcome);
    }
    // Checked on both paths: a job that ends with an error, thrown or not, must leave the
    // connection up.
    EXPECT_TRUE(client.link.isConnected());
}

// Rows come in pairs around the set. A stop condition is in it at first and is returned; once
// enabled it is removed and the same outcome throws. A timeout starts outside it and throws; once
// suppressed it is returned as a plain error value.
INSTANTIATE_TEST_SUITE_P(
    Table, JobOutcome,
    ::testing::Combine(
        ::testing::Values(
            JobOutcomeCase{"Success", ErrorObject{}, nullptr, false},
            JobOutcomeCase{"StopConditionIsAResult", STOP_CONDITION, nullptr, false},
            JobOutcomeCase{"ManualStopIsAResult", MANUAL_STOP, nullptr, false},
            JobOutcomeCase{"StopConditionThrowsOnceEnabled", STOP_CONDITION,
                           [](VorlanLinkExc& l) { l.enableDoJobException(ErrorCodeEnum::STOP_CONDITION_TRIGGERED); },
                           true},
            JobOutcomeCase{"TimeoutThrows", TIMED_OUT, nullptr, true},
            JobOutcomeCase{"TimeoutIsAResultOnceSuppressed", TIMED_OUT,
                           [](VorlanLinkExc& l) { l.suppressDoJobException(ErrorCodeEnum::OPERATION_TIMED_OUT); },
                           false}),
        ::testing::Values(JobOperation::DO_JOB, JobOperation::WAIT_FOR_JOB_TO_FINISH)),
    [](const auto& row) {
        // Gives names such as "TimeoutThrows_DoJob". The suffix is required, because each row runs
        // with both operations and GoogleTest rejects duplicate parameter names.
        return std::string(std::get<0>(row.param).name) +
               (std::get<1>(row.param) == JobOperation::DO_JOB ? "_DoJob" : "_WaitForJobToFinish");
    });

TEST(RaisingClient, OnlyTheJobOutcomesLookAtTheSet) {
    Connected client;
    // The same code would be returned as a value if a job ended with it. The two requests below
    // fail with it and must throw all the same.
    client.link.suppressDoJobException(ErrorCodeEnum::OPERATION_TIMED_OUT);
    for (const char* action : {"/job/check_parameters", "/status"}) {
        client.workstation.on(action, [](PeerConnection& peer, const json::object& request) {
            ScriptedWorkstation::fail(peer, request, TIMED_OUT);
        });
    }
    RecordingJob job;
    try {
        client.link.checkJobParameters(job);
        ADD_FAILURE() << "checkJobParameters did not throw";
    } catch (const VorlanLinkException& exception) {
        EXPECT_EQ(exception.error, TIMED_OUT);
    }
    try {
        client.link.getWorkstationStatus();
        ADD_FAILURE() << "getWorkstationStatus did not throw";
    } catch (const VorlanLinkException& exception) {
        EXPECT_EQ(exception.error, TIMED_OUT);
    }
}

TEST(RaisingClient, ConnectThrowsEvenForASuppressedCode) {
    ScriptedWorkstation workstation;
    // Set before connecting, because the refusal happens during the WebSocket upgrade. HTTP status
    // 401 has to surface as UNAUTHORIZED. The Connected fixture cannot serve here, since its
    // constructor expects the connection to succeed.
    workstation.workstation.refuseUpgradesWith(401);
    VorlanLinkExc link(workstation.address(), workstation.port(), VorlanLinkConnectionFlags::NONE, "", "");
    link.suppressDoJobException(ErrorCodeEnum::UNAUTHORIZED);
    try {
        link.connect();
        ADD_FAILURE() << "no exception";
    } catch (const VorlanLinkException& exception) {
        EXPECT_EQ(exception.error, ErrorObject(ErrorCodeEnum::UNAUTHORIZED, "unauthorized"));
        EXPECT_STREQ(exception.what(), "unauthorized");
    }
    EXPECT_FALSE(link.isConnected());
}

TEST(RaisingClient, ValuesPassThroughUnchanged) {
    Connected client;
    client.workstation.on("/status", [](PeerConnection& peer, const json::object& request) {
        ScriptedWorkstation::reply(
            peer, request,
            {{"workstation_status", {{"busy", true}, {"uptime", 3600}, {"last_dc_calibration", "never"}}}});
    });
    const auto status = client.link.getWorkstationStatus();
    ASSERT_TRUE(status.has_value());
    // The status fields are ordered uptime, busy, calibration, unlike the JSON above, so 3600
    // comes first here. Values are matched by key, not by position.
    EXPECT_EQ(*status, (WorkstationStatus{3600, true, "never"}));
}

TEST(RaisingClient, RefusedCreationRaisesTheWorkstationsError) {
    Connected client;
    const ErrorObject refusal(ErrorCodeEnum::UNKNOWN_ERR, "storage full");
    // Stays registered for the whole test, so it answers both the raising call and the plain call
    // that follows.
    client.workstation.on("/WAVE/create", [refusal](PeerConnection& peer, const json::object& request) {
        ScriptedWorkstation::fail(peer, request, refusal);
    });
    try {
        client.link.createResource(ResourceTypeEnum::WAVE, "sweep");
        ADD_FAILURE() << "a refused creation did not throw";
    } catch (const VorlanLinkException& exception) {
        EXPECT_EQ(exception.error, refusal);
    }
    // The plain facade hands the same refusal back as its error value.
    const auto created =
        static_cast<VorlanLink&>(client.link).VorlanLink::createResource(ResourceTypeEnum::WAVE, "sweep");
    // Asserted before the error is read, because an error may only be taken from a result that
    // holds no value.
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), refusal);
}

TEST(RaisingClient, RetrieveFullResourceReturnsItsError) {
    Connected client;
    Resource resource("resource-0001", ResourceTypeEnum::WAVE);
    // The stated size of 100 exceeds the 10 passed to the call below, so it is rejected with
    // PARAMETER_VALUE_TOO_HIGH. The empty action list shows this happens before any request is
    // sent. The error arrives as a return value even on the raising client.
    resource.info.size = 100;
    std::string out = "kept";
    const ErrorObject error = client.link.retrieveFullResource(resource, out, 10);
    EXPECT_EQ(error.getErrorCodeEnum(), ErrorCodeEnum::PARAMETER_VALUE_TOO_HIGH);
    EXPECT_TRUE(client.workstation.actions().empty());
}

// ---- the job's result --------------------------------------------------------------------------

const LiveDataHeader HEADER{"Open Circuit Voltage", "OCV", {{"Time", "s", "urn:t"}, {"Potential", "V", "urn:e"}}};

// Serves one DC result for JOB_ID whose job information carries `error`.
void serveResultEndingWith(ScriptedWorkstation& workstation, const ErrorObject& error) {
    // Each inner list is one column, so the two columns of two values make two rows: (0.0, 0.81)
    // and (0.5, 0.82). The job information is left empty here, so an error seen by the test must
    // come from the resource header, not the payload.
    const DcDataset served(LiveDataHeader(HEADER), DcDataset::Tracks{{0.0, 0.5}, {0.81, 0.82}}, JobInfo{});
    const std::string payload = dcDatasetToBinary(served).value();
    // The three column lists run in parallel: entry 0 of each describes Time and entry 1
    // Potential, as in HEADER. Boost.JSON reads a braced list as an object when every element is a
    // pair led by a string, and otherwise as an array, so "columns" is an object holding three
    // arrays.
    const json::object header{
        {"measurement_type", HEADER.measurement_type},
        {"measurement_type_short", HEADER.measurement_type_short},
        {"columns", {{"dimensions", {"Time", "Potential"}}, {"units", {"s", "V"}}, {"urns", {"urn:t", "urn:e"}}}}};
    const json::object resource{{"resource_id", "result-0042"},
                                {"type", "JOB_RESULT"},
                                {"sub_type", "DATASET_DC"},
                                {"created_by", "JOB"},
                                {"job_id", JOB_ID},
                                {"size", payload.size()},
                                {"header",
                                 {{"job_info", jobInfoJson(JOB_ID, error.isNone() ? "FINISHED" : "FAILED", error)},
                                  {"job_data_header", header}}}};
    workstation.on("/JOB_RESULT/list", [resource](PeerConnection& peer, const json::object& request) {
        ScriptedWorkstation::reply(peer, request, {{"resources", json::array{resource}}});
    });
    workstation.on("/JOB_RESULT/info", [resource](PeerConnection& peer, const json::object& request) {
        ScriptedWorkstation::reply(peer, request, {{"resource", resource}});
    });
    workstation.on("/JOB_RESULT/download", [payload](PeerConnection& peer, const json::object& request) {
        // The text reply goes out first and the data follows as a separate binary message.
        ScriptedWorkstation::reply(peer, request);
        peer.sendBinary(payload);
    });
}

struct ResultCase {
    const char* name;
    // The error the measuring job ended with, not a failure of the transfer: the list, info and
    // download requests succeed in every row.
    ErrorObject jobError;
    std::function<void(VorlanLinkExc&)> adjust;
    bool throws;
};

class ResultOutcome : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ResultOutcome, DatasetIsReturnedOnlyForAnAcceptedJobError) {
    Connected client;
    serveResultEndingWith(client.workstation, GetParam().jobError);
    if (GetParam().adjust) GetParam().adjust(client.link);
    RecordingJob job;
    job.info.job_id = JOB_ID;

    if (GetParam().throws) {
        try {
            bounded(client.link, [&] { return client.link.getJobResultData(job); });
            ADD_FAILURE() << "no exception";
        } catch (const VorlanLinkException& exception) {
            EXPECT_EQ(exception.error, GetParam().jobError);
        }
        // Ends the throwing rows here, since the remaining checks need a returned dataset.
        return;
    }
    const auto result = bounded(client.link, [&] { return client.link.getJobResultData(job); });
    ASSERT_TRUE(result.has_value());
    ASSERT_NE(*result, nullptr);
    // An accepted error is not dropped. It stays in the dataset's job information, so a caller can
    // still tell a stopped job from one that finished normally.
    EXPECT_EQ((*result)->getJobInfo().error, GetParam().jobError);
    const auto dataset = std::dynamic_pointer_cast<DcDataset>(*result);
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(dataset->getRowCount(), 2u);
}

// The rows follow the same set as the job outcomes. MANUAL_STOP yields the dataset at first and
// throws once enabled, although the stored data is the same in both cases.
INSTANTIATE_TEST_SUITE_P(
    Table, ResultOutcome,
    ::testing::Values(ResultCase{"FinishedJob", ErrorObject{}, nullptr, false},
                      ResultCase{"ManuallyStoppedJob", MANUAL_STOP, nullptr, false},
                      ResultCase{"JobEndedByStopCondition", STOP_CONDITION, nullptr, false},
                      ResultCase{"JobFailedOtherwise", TIMED_OUT, nullptr, true},
                      ResultCase{"ManuallyStoppedOnceEnabled", MANUAL_STOP,
                                 [](VorlanLinkExc& l) { l.enableDoJobException(ErrorCodeEnum::STOPPED_MANUALLY); },
                                 true},
                      ResultCase{"OtherFailureOnceSuppressed", TIMED_OUT,
                                 [](VorlanLinkExc& l) { l.suppressDoJobException(ErrorCodeEnum::OPERATION_TIMED_OUT); },
                                 false}),
    ByRowName{});

TEST(RaisingClient, MissingResultThrowsTheLookupError) {
    Connected client;
    // An empty list is a successful reply, so the error has to be raised by the client's own
    // lookup and not by the workstation.
    client.workstation.on("/JOB_RESULT/list", [](PeerConnection& peer, const json::object& request) {
        ScriptedWorkstation::reply(peer, request, {{"resources", json::array{}}});
    });
    RecordingJob job;
    job.info.job_id = JOB_ID;
    try {
        bounded(client.link, [&] { return client.link.getJobResultData(job); });
        ADD_FAILURE() << "no exception";
    } catch (const VorlanLinkException& exception) {
        // The error is compared as template plus arguments, while what() is compared as finished
        // text, with {0}, {1} and {2} replaced in order by the resource kind, the key name and the
        // job id.
        EXPECT_EQ(exception.error, ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "could not find {0} with {1} '{2}'",
                                               "job result resource", "job_id", JOB_ID));
        EXPECT_STREQ(exception.what(), "could not find job result resource with job_id 'job-0042'");
    }
}

}  // namespace
