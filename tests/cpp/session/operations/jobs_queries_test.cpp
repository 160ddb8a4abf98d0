/*
 * Tables pair a canned reply, stop mode or send outcome with what one session call must produce,
 * and a parameterised body runs every row of its table. The query bodies get a session and peer
 * from Answering, make the call, then read the request back as sentRequest(0), so the query has to
 * be the first request recorded. The stop tests connect a FakeSessionSetup themselves, since a
 * stop waits for no reply. Separate tests cover calls made without a connection or without a
 * usable job id.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>

#include "cpp/session/jobs_setup.hpp"
#include "support/naming/case_name.hpp"

using namespace jobs_test;

namespace {

// Used both as the error put into a reply and as the expected result, so a match shows that the
// error survives the trip through JSON with its parameter.
const ErrorObject REFUSAL(ErrorCodeEnum::PARAMETER_VALUE_TOO_HIGH, "parameter {0} too high", "scan_rate");
const ErrorObject INCOMPLETE(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "incomplete json object received");
// What getJobInfo gives when the status is not SUCCESS and no error comes with it.
// checkJobParameters answers the same reply with JSON_OBJECT_EXPECTED, so the two expectations
// can't be merged.
const ErrorObject UNKNOWN(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured");

// The id goes in as the third parameter: for "void" the text reads: could not find job with job_id
// 'void'.
ErrorObject notFound(const std::string& id) {
    return ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "could not find {0} with {1} '{2}'", "job", "job_id", id);
}

// ---- parameter check ---------------------------------------------------------------------------

struct CheckCase {
    // Tells the rows apart in the test names; gtest needs these unique within a suite and made of
    // letters, digits and underscores.
    const char* name;
    json::object reply;
    ErrorObject expected;
};

class CheckJobParameters : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckJobParameters, ReplyDecides) {
    Answering a(GetParam().reply);
    FakeJob job("ocv");
    job.options.bypass_queue = true;
    // A marker id: if the check wrote anything from the reply into the job's record, the
    // comparisons at the end would show it.
    job.info.job_id = "job-untouched";
    EXPECT_EQ(a.setup.session->checkJobParameters(job), GetParam().expected);
    const json::object request = a.setup.peer->sentRequest(0);
    EXPECT_EQ(request.at("do"), "/job/check_parameters");
    EXPECT_EQ(request.at("job").at("type"), "ocv");
    // bypass_queue travels beside "job" in the request, not inside it.
    EXPECT_EQ(request.at("bypass_queue"), true);
    EXPECT_EQ(job.getLastJobInfo().job_id, "job-untouched");
    EXPECT_EQ(job.getLastJobInfo().status, JobStatusEnum::UNKNOWN);
}

// A missing status and one that is not text count as the same malformed reply. With FAILED, the
// error must be an object: the text "bad" is treated just like no error at all.
INSTANTIATE_TEST_SUITE_P(
    Replies, CheckJobParameters,
    ::testing::Values(
        CheckCase{"Accepted", {{"status", "SUCCESS"}}, ErrorObject{}},
        CheckCase{"RefusedWithError", {{"status", "FAILED"}, {"error", errorJson(REFUSAL)}}, REFUSAL},
        CheckCase{"RefusedWithoutError",
                  {{"status", "FAILED"}},
                  ErrorObject(ErrorCodeEnum::JSON_OBJECT_EXPECTED, "json object expected")},
        CheckCase{"RefusedWithErrorNotAnObject",
                  {{"status", "FAILED"}, {"error", "bad"}},
                  ErrorObject(ErrorCodeEnum::JSON_OBJECT_EXPECTED, "json object expected")},
        CheckCase{
            "NoStatus", {}, ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "reply status invalid")},
        CheckCase{"StatusNotText",
                  {{"status", true}},
                  ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "reply status invalid")}),
    ByRowName{});

// connect is never called, so there is no reply to judge and the error has to be made on the
// client side.
TEST(CheckJobParametersWithoutSession, IsTheSynthesisedError) {
    FakeSessionSetup setup;
    FakeJob job;
    EXPECT_EQ(setup.session->checkJobParameters(job),
              ErrorObject(ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED, "no network connection has been established yet"));
}

// ---- job information --------------------------------------------------------------------------

struct InfoCase {
    const char* name;
    json::object reply;
    std::optional<ErrorObject> error;  // none: the record with JOB_ID
    // When true, only the code and format string are compared. The UnreadableJobInfo row needs
    // this because its expected error leaves {0} without a parameter.
    bool anyParameters = false;
};

class GetJobInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(GetJobInfo, ReplyDecides) {
    Answering a(GetParam().reply);
    FakeJob job;
    job.info.job_id = JOB_ID;
    const auto result = a.setup.session->getJobInfo(job);
    EXPECT_EQ(a.setup.peer->sentRequest(0).at("job_id").as_string(), JOB_ID);
    if (!GetParam().error) {
        // ASSERT rather than EXPECT, because the lines below dereference the result.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->job_id, JOB_ID);
        EXPECT_EQ(result->status, JobStatusEnum::RUNNING);
    } else if (GetParam().anyParameters) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().getErrorCodeEnum(), GetParam().error->getErrorCodeEnum());
        EXPECT_EQ(result.error().getMessageFormatString(), GetParam().error->getMessageFormatString());
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), *GetParam().error);
    }
    // The job's own record is not updated.
    EXPECT_EQ(job.getLastJobInfo().status, JobStatusEnum::UNKNOWN);
}

// Status is matched by exact letters, so "success" is not a success and ends as UNKNOWN. A SUCCESS
// reply can still mean not found: a record with no id or with the id "void" gives ID_NOT_FOUND,
// naming the id that was asked for, not the one that came back.
INSTANTIATE_TEST_SUITE_P(
    Replies, GetJobInfo,
    ::testing::Values(
        InfoCase{"Found", {{"status", "SUCCESS"}, {"job_info", jobInfoJson(JOB_ID, "RUNNING", "NOT_FINISHED")}}, {}},
        InfoCase{"Refused", {{"status", "FAILED"}, {"error", errorJson(REFUSAL)}}, REFUSAL},
        InfoCase{"RefusedWithoutError", {{"status", "FAILED"}}, UNKNOWN},
        InfoCase{"StatusInOtherLetters", {{"status", "success"}}, UNKNOWN},
        InfoCase{"NoJobInfo", {{"status", "SUCCESS"}}, INCOMPLETE},
        InfoCase{"JobInfoNotAnObject", {{"status", "SUCCESS"}, {"job_info", "x"}}, INCOMPLETE},
        InfoCase{"AnswerWithoutAnId", {{"status", "SUCCESS"}, {"job_info", json::object{}}}, notFound(JOB_ID)},
        InfoCase{"AnswerWithVoidId",
                 {{"status", "SUCCESS"}, {"job_info", jobInfoJson("void", "FAILED", "FAILED_TO_CREATE")}},
                 notFound(JOB_ID)},
        InfoCase{"UnreadableJobInfo",
                 {{"status", "SUCCESS"}, {"job_info", unreadableJobInfo(JOB_ID)}},
                 ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}"),
                 true}),
    ByRowName{});

TEST(GetJobInfoWithoutId, AsksNothingAndMarksNothing) {
    FakeSessionSetup setup;
    // Connected on purpose: the empty sent list at the end then shows that the id was turned down
    // before sending, not that there was no connection.
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    // An empty id and "void" both count as no id, and the error repeats whichever the job held.
    for (const char* id : {"", "void"}) {
        FakeJob job;
        job.info.job_id = id;
        const auto result = setup.session->getJobInfo(job);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), notFound(id));
        EXPECT_EQ(job.getLastJobInfo().status, JobStatusEnum::UNKNOWN);
    }
    EXPECT_TRUE(setup.peer->sent().empty());
}

// ---- job list ----------------------------------------------------------------------------------

struct ListCase {
    const char* name;
    json::object reply;
    std::optional<ErrorObject> error;
    // Expected ids in reply order; left empty in rows with an error, where the body returns before
    // reading it.
    std::vector<std::string> ids;
};

class GetJobInfoList : public ::testing::TestWithParam<ListCase> {};

TEST_P(GetJobInfoList, ReplyDecides) {
    Answering a(GetParam().reply);
    const auto result = a.setup.session->getJobInfoList(true);
    EXPECT_EQ(a.setup.peer->sentRequest(0).at("exclude_finished"), true);
    if (GetParam().error) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), *GetParam().error);
        return;
    }
    ASSERT_TRUE(result.has_value());
    std::vector<std::string> ids;
    // Collected into a vector, so the comparison covers order and length as well as the ids.
    for (const JobInfo& info : *result) ids.push_back(info.job_id);
    EXPECT_EQ(ids, GetParam().ids);
}

// An element that is not an object keeps its place as a default record: job-b, 7, job-a gives the
// ids "job-b", "", "job-a". Only a "jobs" member that is absent or not an array fails the whole
// list.
INSTANTIATE_TEST_SUITE_P(
    Replies, GetJobInfoList,
    ::testing::Values(ListCase{"Empty", {{"status", "SUCCESS"}, {"jobs", json::array{}}}, {}, {}},
                      ListCase{"InArrayOrderAndNonObjectsAsDefaults",
                               {{"status", "SUCCESS"},
                                {"jobs", json::array{jobInfoJson("job-b", "RUNNING", "NOT_FINISHED"), 7,
                                                     jobInfoJson("job-a", "FINISHED", "RUN_TO_COMPLETION")}}},
                               {},
                               {"job-b", "", "job-a"}},
                      ListCase{"NoJobs", {{"status", "SUCCESS"}}, INCOMPLETE, {}},
                      ListCase{"JobsNotAnArray", {{"status", "SUCCESS"}, {"jobs", json::object{}}}, INCOMPLETE, {}},
                      ListCase{"Refused", {{"status", "FAILED"}, {"error", errorJson(REFUSAL)}}, REFUSAL, {}}),
    ByRowName{});

// ---- stop ----------------------------------------------------------------------------------------

struct StopCase {
    const char* name;
    QueueStopModeEnum mode;
    const char* text;
};

class SendStop : public ::testing::TestWithParam<StopCase> {};

// The raw text is compared instead of parsed JSON, so member order, spacing and any extra member
// such as a request_id would all fail.
TEST_P(SendStop, SendsExactlyTheFixedTextWithoutARequestId) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    setup.session->sendStop(GetParam().mode);
    const std::vector<std::string> sent = setup.peer->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], GetParam().text);
}

// The cast 7 is none of the named modes used here; the stop still goes out, but without a "queue"
// member.
INSTANTIATE_TEST_SUITE_P(
    Modes, SendStop,
    ::testing::Values(StopCase{"Flush", QueueStopModeEnum::QUEUE_STOP_MODE_FLUSH, R"({"do":"/stop","queue":"flush"})"},
                      StopCase{"Continue", QueueStopModeEnum::QUEUE_STOP_MODE_CONTINUE,
                               R"({"do":"/stop","queue":"continue"})"},
                      StopCase{"OtherValue", static_cast<QueueStopModeEnum>(7), R"({"do":"/stop"})"}),
    ByRowName{});

TEST(SendStopWithoutSession, SendsNothing) {
    FakeSessionSetup setup;
    setup.session->sendStop(QueueStopModeEnum::QUEUE_STOP_MODE_FLUSH);
    EXPECT_TRUE(setup.peer->sent().empty());
}

struct StopRefusal {
    std::string name;
    AbstractLinkLlSession::SendOutcome outcome;
    // Only the reason; the test adds the prefix "stop not sent: " and the newline.
    const char* told;
};

class SendStopRefused : public ::testing::TestWithParam<StopRefusal> {};

// Nothing is returned to the caller, so a stop the queue refuses is told on standard error, with
// the reason the queue gave, and nothing is sent.
TEST_P(SendStopRefused, IsToldOnStandardError) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    // Set after connect, so that the connection is already up when the refusal applies.
    setup.peer->refuseSendsWith(GetParam().outcome);
    // Capture starts right before the stop, and the whole stream is compared, so a second line or
    // other output during the call would fail.
    testing::internal::CaptureStderr();
    setup.session->sendStop(QueueStopModeEnum::QUEUE_STOP_MODE_CONTINUE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("stop not sent: ") + GetParam().told + "\n");
    EXPECT_TRUE(setup.peer->sent().empty());
}

// The limits 1024 and 64 MiB are part of the compared text, so these rows must change together
// with the messages.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SendStopRefused,
    ::testing::Values(StopRefusal{"Closed", AbstractLinkLlSession::SendOutcome::CLOSED, "network connection lost"},
                      StopRefusal{"TooManyWaiting", AbstractLinkLlSession::SendOutcome::TOO_MANY_WAITING,
                                  "send queue full: 1024 requests are waiting for the workstation to read them"},
                      StopRefusal{"TooManyBytes", AbstractLinkLlSession::SendOutcome::TOO_MANY_BYTES,
                                  "send queue full: the requests waiting for the workstation would hold over 64 MiB"}),
    ByRowName{});

}  // namespace
