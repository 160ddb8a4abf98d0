// Every operation of both clients before any connect: no network, one fixed error.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/vorlan_link.hpp"
#include "client/vorlan_link_exc.hpp"
#include "client/vorlan_link_exception.hpp"
#include "json_common/connection/connection_defaults.hpp"
#include "json_common/settings/settings_set.hpp"
#include "session/link_json_session.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/fake_job.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

// The tests compare whole ErrorObjects with this value, so a change to the code or the wording of
// the error shows up in nearly all of them.
const ErrorObject NOT_ESTABLISHED(ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED,
                                  "no network connection has been established yet");

// The error an operation answered, or NONE when it answered with a value.
template <class T>
ErrorObject errorOf(const std::expected<T, ErrorObject>& result) {
    // An operation that unexpectedly succeeds therefore yields an empty error, which differs from
    // NOT_ESTABLISHED and fails the row.
    return result.has_value() ? ErrorObject() : result.error();
}

// One row serves both clients. The call takes the base class by reference, so the raising client's
// behaviour is reached only through virtual dispatch; an override that stopped overriding would
// return its error instead of throwing.
struct OperationCase {
    const char* name;
    std::function<ErrorObject(VorlanLink&)> call;
    // Whether VorlanLinkExc overrides it to throw.
    bool raises;
};

// An unused host: nothing may be contacted anyway.
VorlanLinkExc makeClient() {
    // The client is built directly in the caller's variable, so this needs neither a copy nor a
    // move of it.
    return VorlanLinkExc("127.0.0.1", "9", VorlanLinkConnectionFlags::NONE, "user", "password");
}

const Resource SOME_RESOURCE("resource-0001", ResourceTypeEnum::WAVE);

// Each row creates its own jobs and buffers inside the lambda, so nothing carries over from one
// client's run to the other's. A new operation needs a row here, with its flag set according to
// whether the raising client throws for it.
const std::vector<OperationCase> OPERATIONS{
    {"DoJob",
     [](VorlanLink& l) {
         FakeJob job;
         return l.doJob(job);
     },
     true},
    {"GetJobResultData",
     [](VorlanLink& l) {
         FakeJob job;
         return errorOf(l.getJobResultData(job));
     },
     true},
    {"WaitForJobToFinish",
     [](VorlanLink& l) {
         FakeJob job;
         return l.waitForJobToFinish(job);
     },
     true},
    {"CheckJobParameters",
     [](VorlanLink& l) {
         FakeJob job;
         return l.checkJobParameters(job);
     },
     true},
    {"GetSettings", [](VorlanLink& l) { return errorOf(l.getSettings()); }, true},
    {"GetJobInfoList", [](VorlanLink& l) { return errorOf(l.getJobInfoList(false)); }, true},
    {"GetJobInfo",
     [](VorlanLink& l) {
         FakeJob job;
         return errorOf(l.getJobInfo(job));
     },
     true},
    {"GetWorkstationInfo", [](VorlanLink& l) { return errorOf(l.getWorkstationInfo()); }, true},
    {"GetWorkstationStatus", [](VorlanLink& l) { return errorOf(l.getWorkstationStatus()); }, true},
    {"GetOwnConnectionInfo", [](VorlanLink& l) { return errorOf(l.getOwnConnectionInfo()); }, true},
    {"GetQnsConnectionList", [](VorlanLink& l) { return errorOf(l.getQnsConnectionList()); }, true},
    {"DropQnsConnection", [](VorlanLink& l) { return l.dropQnsConnection(WebsocketConnectionInfo{}); }, true},
    {"CreateResource", [](VorlanLink& l) { return errorOf(l.createResource(ResourceTypeEnum::WAVE, "w")); }, true},
    {"CreateResourceFromFile",
     [](VorlanLink& l) { return errorOf(l.createResourceFromFile(ResourceTypeEnum::WAVE, "missing.bin", "")); }, true},
    {"AppendToResource",
     [](VorlanLink& l) {
         return l.appendToResource(SOME_RESOURCE, {'a', 'b'});
     },
     true},
    {"RetrieveResource",
     [](VorlanLink& l) {
         // The buffer starts filled so that clearing or overwriting it on failure would be
         // noticed; an empty one could not show that.
         std::vector<char> out{'k', 'e', 'p', 't'};
         ErrorObject error = l.retrieveResource(SOME_RESOURCE, out, 0, 0);
         // The raising client throws in the line above, so only the plain client gets as far as
         // this check.
         EXPECT_EQ(out, (std::vector<char>{'k', 'e', 'p', 't'}));
         return error;
     },
     true},
    {"RetrieveFullResource",
     [](VorlanLink& l) {
         // A fresh copy for each call, so whatever the operation does to its argument cannot reach
         // the rows that share the constant.
         Resource resource = SOME_RESOURCE;
         std::string out = "kept";
         ErrorObject error = l.retrieveFullResource(resource, out, 0);
         // Both clients reach this check, because this row is marked as one that answers with a
         // value instead of throwing.
         EXPECT_EQ(out, "kept");
         return error;
     },
     false},
    {"DownloadResourceToFile",
     [](VorlanLink& l) { return l.downloadResourceToFile(SOME_RESOURCE, "never_written.bin"); }, true},
    {"DeleteResource", [](VorlanLink& l) { return l.deleteResource(SOME_RESOURCE); }, true},
    {"GetAvailableResources", [](VorlanLink& l) { return errorOf(l.getAvailableResources(ResourceTypeEnum::WAVE)); },
     true},
    {"GetUpdatedResourceInfo",
     [](VorlanLink& l) {
         Resource resource = SOME_RESOURCE;
         return l.getUpdatedResourceInfo(resource);
     },
     true},
};

// Only the TEST_P cases use this fixture. The plain TEST cases below share its name but derive
// from testing::Test, so GetParam is not available to them.
class WithoutSession : public ::testing::TestWithParam<OperationCase> {};

TEST_P(WithoutSession, PlainClientAnswersNotEstablished) {
    VorlanLink link("127.0.0.1", "9", VorlanLinkConnectionFlags::NONE, "user", "password");
    EXPECT_EQ(GetParam().call(link), NOT_ESTABLISHED);
    EXPECT_FALSE(link.isConnected());
}

TEST_P(WithoutSession, RaisingClientThrowsNotEstablishedWhereItOverrides) {
    VorlanLinkExc link = makeClient();
    // Rows without an override must behave exactly as with the plain client, so the error is
    // expected as a return value.
    if (!GetParam().raises) {
        EXPECT_EQ(GetParam().call(link), NOT_ESTABLISHED);
        return;
    }
    try {
        GetParam().call(link);
        // Reached only when the call returned normally; without it a missing throw would pass
        // unnoticed. An exception of another type is not caught here and fails the test by itself.
        ADD_FAILURE() << "no exception";
    } catch (const VorlanLinkException& exception) {
        EXPECT_EQ(exception.error, NOT_ESTABLISHED);
        EXPECT_STREQ(exception.what(), "no network connection has been established yet");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, WithoutSession, ::testing::ValuesIn(OPERATIONS), ByRowName{});

// The returned error is not the only trace: the job itself must end as FAILED with the detail and
// the error filled in, so that code holding only the job can tell why.
TEST(WithoutSession, DoJobRecordsWhyTheJobDidNotRun) {
    VorlanLink link("127.0.0.1", "9", VorlanLinkConnectionFlags::NONE, "", "");
    FakeJob job;
    EXPECT_EQ(link.doJob(job), NOT_ESTABLISHED);
    EXPECT_EQ(job.info.status, JobStatusEnum::FAILED);
    EXPECT_EQ(job.info.status_detail, JobStatusDetailEnum::NOT_CONNECTED);
    EXPECT_EQ(job.info.error, NOT_ESTABLISHED);
}

TEST(WithoutSession, RaisingDoJobMarksTheJobBeforeThrowingAndReturnsWhenSuppressed) {
    VorlanLinkExc link = makeClient();
    FakeJob thrown;
    EXPECT_THROW(link.doJob(thrown), VorlanLinkException);
    // Reading the job after the exception proves the order: the job is marked first, then the
    // error is thrown.
    EXPECT_EQ(thrown.info.status_detail, JobStatusDetailEnum::NOT_CONNECTED);

    // Suppression is chosen by error code. From here on this error comes back from doJob as a
    // value, and waitForJobToFinish follows the same set.
    link.suppressDoJobException(ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED);
    FakeJob returned;
    EXPECT_EQ(link.doJob(returned), NOT_ESTABLISHED);
    EXPECT_EQ(link.waitForJobToFinish(returned), NOT_ESTABLISHED);
    // The other job operations do not look at the set.
    EXPECT_THROW(link.checkJobParameters(returned), VorlanLinkException);
}

TEST(WithoutSession, FailJobWhileDisconnectedNeedsNoClient) {
    FakeJob job;
    // Called on the class, with no client object; it must leave the same three fields as a doJob
    // without a session does.
    VorlanLink::failJobWhileDisconnected(job);
    EXPECT_EQ(job.info.status, JobStatusEnum::FAILED);
    EXPECT_EQ(job.info.status_detail, JobStatusDetailEnum::NOT_CONNECTED);
    EXPECT_EQ(job.info.error, NOT_ESTABLISHED);
}

TEST(WithoutSession, OperationsWithoutAResultDoNothing) {
    // The raising client is the stricter choice: these calls give back no error to compare, so an
    // exception from one of them would end the test as a failure.
    VorlanLinkExc link = makeClient();
    SettingsSet settings;
    settings["potentiostat_mode"] = std::string_view("potentiostatic");
    link.sendStop(QueueStopModeEnum::QUEUE_STOP_MODE_FLUSH);
    link.updateSettings(settings);
    link.cancelPendingOperations();
    link.disconnect();
    EXPECT_EQ(settings["potentiostat_mode"].getStringValue(), "potentiostatic");
    // The entry must look as if no update had been tried: not marked as updated, but with no
    // failure reason either, and with its value unchanged.
    EXPECT_FALSE(settings["potentiostat_mode"].successfullyUpdated());
    EXPECT_EQ(settings["potentiostat_mode"].getUpdateFailureReason(), ErrorObject{});
    EXPECT_EQ(link.getConnectionStatus(), VorlanLinkConnectionStatusEnum::DISCONNECTED);
    EXPECT_FALSE(link.isConnected());
}

// The facade hands its limits to every session it makes; a session made by other means must
// start from the same ones.
TEST(WithoutSession, FacadeAndSessionStartWithTheSameRequestTimeout) {
    // Neither object connects; only the limits they start with are read. Each is compared with the
    // shared constant, not with the other, so a failure shows which side has drifted.
    const VorlanLinkExc link = makeClient();
    const LinkJsonSession session("127.0.0.1", "9", 0, "user", "password");
    EXPECT_EQ(link.getRequestTimeout(), ConnectionDefaults::REQUEST_TIMEOUT);
    EXPECT_EQ(session.getRequestTimeout(), ConnectionDefaults::REQUEST_TIMEOUT);
}

}  // namespace
