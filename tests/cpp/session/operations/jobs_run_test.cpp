/*
 * Runs jobs against a session whose peer is scripted in the test, and compares the error handed
 * back, the record the job keeps and the count of live-data handlers added and removed. A test
 * connects, tells the peer how to answer, starts a run, and then lets the peer, a cancellation or
 * a lost connection end it. The answers have to be in place before the run starts, because a
 * blocking run holds its thread until the end arrives. Where the test must act during such a run,
 * the run goes to a second thread and the test waits for a sent request or a job info first.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <future>
#include <optional>

#include "cpp/session/jobs_setup.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/link_json_session_test_access.hpp"

using namespace jobs_test;

namespace {

// ---- the outcomes of a blocking run ------------------------------------------------------------

// What the workstation does with the start request; the run starts after this.
using Script = std::function<void(FakeSessionSetup&)>;
// What happens once the run is under way: after its start was answered, or once the start request
// left when `afterSend` is set.
using During = std::function<void(FakeSessionSetup&)>;

// One row of the outcome table. `script` runs before doJob and `during`, which may be null, while
// doJob is blocked; `error` is what doJob has to return. The remaining values describe the job's
// record after the run.
struct RunCase {
    const char* name;
    Script script;
    During during;
    // Picks the wait that comes ahead of `during`. A row whose start gets no answer must set it,
    // since no job info would arrive to wait for.
    bool afterSend;
    ErrorObject error;
    // Only the code and the template are known (the parameter is a reader's text).
    bool anyParameters;
    // The status, detail and job id are read from the job's record after doJob has returned, not
    // from a message.
    JobStatusEnum status;
    JobStatusDetailEnum detail;
    // "void" in the rows where the start produced no job, JOB_ID in the rows where it was
    // accepted.
    std::string jobId;
    // The error the job's record keeps, when it is not the one returned.
    std::optional<ErrorObject> recorded = std::nullopt;
};

// ASSERT_EQ needs a function returning void, and its failure leaves this helper, not the test that
// called it.
void connect(FakeSessionSetup& s) {
    ASSERT_EQ(s.session->connect(), ErrorObject{});
}

// Starts are answered with `reply` built from the request; nothing else is answered.
Script answerStart(std::function<json::object(const json::object&)> reply,
                   std::function<std::optional<json::object>(const json::object&)> then = nullptr) {
    // Both functions are captured by value, here and in the responder, because they are called
    // long after answerStart has returned.
    return [reply, then](FakeSessionSetup& s) {
        connect(s);
        s.peer->setResponder([reply, then](FakePeer& peer, const json::object& request) {
            // Any other request stays unanswered, so a row cannot get a second reply by accident.
            if (doOf(request) != "/job/start") return;
            peer.pushJson(reply(request));
            if (then) {
                // The follow-up is pushed right behind the start reply, so the run is accepted
                // first and ended next. Without `then`, or when it gives nullopt, the run stays
                // open until something else ends it.
                if (std::optional<json::object> next = then(request)) peer.pushJson(*next);
            }
        });
    };
}

// The usual accepted start: the reply already names JOB_ID, so the job has an id and the state
// RUNNING on record before any end arrives.
json::object started(const json::object& request) {
    return FakePeer::successReply(request, json::object{{"job_info", jobInfoJson(JOB_ID, "RUNNING", "NOT_FINISHED")}});
}

// Has a parameter, so the row using it also shows that "voltage" survives the way through the
// reply's JSON.
const ErrorObject TOO_HIGH(ErrorCodeEnum::PARAMETER_VALUE_TOO_HIGH, "parameter {0} too high", "voltage");
const ErrorObject TRIGGERED(ErrorCodeEnum::STOP_CONDITION_TRIGGERED, "stop condition triggered");
// Has no parameter of its own. It goes with `anyParameters`, where the code, the template and the
// number of parameters are compared, but not the text.
const ErrorObject MALFORMED_ANY(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}");

// The rows copy the error constants while the table is initialised, so those must stay defined
// above it: globals of one source file are built in the order they are written.
const RunCase RUN_CASES[] = {
    {"NotConnected", [](FakeSessionSetup&) {}, nullptr, false,
     ErrorObject(ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED, "no network connection has been established yet"), false,
     JobStatusEnum::FAILED, JobStatusDetailEnum::FAILED_TO_CREATE, "void"},
    {"SendRefused",
     [](FakeSessionSetup& s) {
         // The connection has to succeed before sends are refused. Otherwise the row would end
         // with CONNECTION_NOT_ESTABLISHED, like the row above, instead of CONNECTION_BROKEN.
         connect(s);
         s.peer->refuseSends(true);
     },
     nullptr, false, ErrorObject(ErrorCodeEnum::CONNECTION_BROKEN, "network connection lost"), false,
     JobStatusEnum::FAILED, JobStatusDetailEnum::FAILED_TO_CREATE, "void"},
    {"RefusedByTheWorkstation",
     answerStart([](const json::object& r) { return FakePeer::failedReply(r, errorJson(TOO_HIGH).as_object()); }),
     nullptr, false, TOO_HIGH, false, JobStatusEnum::FAILED, JobStatusDetailEnum::FAILED_TO_CREATE, "void"},
    {"StartTimedOut",
     [](FakeSessionSetup& s) {
         // No responder is set, so the start request stays open until the shortened timeout ends
         // it. The 50 ms keep the test quick.
         connect(s);
         s.session->setRequestTimeout(std::chrono::milliseconds(50));
     },
     nullptr, false, ErrorObject(ErrorCodeEnum::OPERATION_TIMED_OUT, "operation timed out"), false,
     JobStatusEnum::FAILED, JobStatusDetailEnum::FAILED_TO_CREATE, "void"},
    {"StartReplyWithoutStatus", answerStart([](const json::object& r) {
         // The request id is right, so the reply is matched to the start and the missing status is
         // the one thing wrong with it.
         return json::object{{"type", "REPLY"}, {"request_id", r.at("request_id")}};
     }),
     nullptr, false, ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "reply status invalid"), false,
     JobStatusEnum::FAILED, JobStatusDetailEnum::FAILED_TO_CREATE, "void"},
    {"StartReplyStatusNotText", answerStart([](const json::object& r) {
         // A status of the wrong JSON type is reported just like a missing one, and must not
         // escape as an exception.
         return json::object{{"type", "REPLY"}, {"request_id", r.at("request_id")}, {"status", 1}};
     }),
     nullptr, false, ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "reply status invalid"), false,
     JobStatusEnum::FAILED, JobStatusDetailEnum::FAILED_TO_CREATE, "void"},
    {"StartFailedWithoutError", answerStart([](const json::object& r) {
         // A failure that names no error still has to come back as one. An empty ErrorObject would
         // read as success.
         return json::object{{"type", "REPLY"}, {"request_id", r.at("request_id")}, {"status", "FAILED"}};
     }),
     nullptr, false, ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured"), false, JobStatusEnum::FAILED,
     JobStatusDetailEnum::FAILED_TO_CREATE, "void"},
    {"RanToCompletion",
     answerStart(started,
                 [](const json::object& r) {
                     // The end repeats the id of the start request, which is what ties it to this
                     // run.
                     return jobDone(r.at("request_id"), jobInfoJson(JOB_ID, "FINISHED", "RUN_TO_COMPLETION"));
                 }),
     nullptr, false, ErrorObject{}, false, JobStatusEnum::FINISHED, JobStatusDetailEnum::RUN_TO_COMPLETION, JOB_ID},
    {"RanIntoAnError",
     answerStart(started,
                 [](const json::object& r) {
                     // The error sits inside the job info and becomes the return value of doJob as
                     // well as the recorded error.
                     return jobDone(r.at("request_id"),
                                    jobInfoJson(JOB_ID, "FAILED", "SAFETY_LIMIT_OCCURRED", TRIGGERED));
                 }),
     nullptr, false, TRIGGERED, false, JobStatusEnum::FAILED, JobStatusDetailEnum::SAFETY_LIMIT_OCCURRED, JOB_ID},
    {"JobDoneWithoutJobInfoIsAnErrorAndKeepsTheStartInfo",
     answerStart(started,
                 [](const json::object& r) {
                     // With no job info there is nothing to update the record from. doJob returns
                     // JSON_MALFORMED while the record stays RUNNING with an empty error, which is
                     // why this row sets `recorded`.
                     return json::object{{"type", "JOB_DONE"}, {"request_id", r.at("request_id")}};
                 }),
     nullptr, false,
     ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "job end without job information"), false,
     JobStatusEnum::RUNNING, JobStatusDetailEnum::NOT_FINISHED, JOB_ID, ErrorObject{}},
    {"ConnectionLostWhileRunning", answerStart(started), [](FakeSessionSetup& s) { s.peer->dropConnection(); }, false,
     ErrorObject(ErrorCodeEnum::CONNECTION_WAS_CLOSED, "network connection closed by remote peer"), false,
     JobStatusEnum::FAILED, JobStatusDetailEnum::CONNECTION_LOSS, JOB_ID},
    {"CancelledWhileRunning", answerStart(started), [](FakeSessionSetup& s) { s.session->cancelPendingOperations(); },
     false, ErrorObject(ErrorCodeEnum::STOPPED_MANUALLY, "manually stopped"), false, JobStatusEnum::FAILED,
     JobStatusDetailEnum::STOPPED_BY_USER, JOB_ID},
    {"CancelledBeforeTheStartWasAnswered", [](FakeSessionSetup& s) { connect(s); },
     [](FakeSessionSetup& s) { s.session->cancelPendingOperations(); }, true,
     ErrorObject(ErrorCodeEnum::STOPPED_MANUALLY, "manually stopped"), false, JobStatusEnum::FAILED,
     JobStatusDetailEnum::FAILED_TO_CREATE, "void"},
    {"UnreadableJobDoneIsAnErrorValue",
     answerStart(started, [](const json::object& r) { return jobDone(r.at("request_id"), unreadableJobInfo(JOB_ID)); }),
     nullptr, false, MALFORMED_ANY, true, JobStatusEnum::FAILED, JobStatusDetailEnum::RUNTIME_ERROR, JOB_ID},
    {"UnreadableStartInfoIsReplacedByTheJobDone",
     answerStart(
         [](const json::object& r) {
             // Job info that cannot be read in the start reply does not end the run. The session
             // goes on to wait for the JOB_DONE.
             return FakePeer::successReply(r, json::object{{"job_info", unreadableJobInfo(JOB_ID)}});
         },
         [](const json::object& r) {
             // This readable info supplies the final record, so nothing of the earlier reading
             // failure is left in it.
             return jobDone(r.at("request_id"), jobInfoJson(JOB_ID, "FINISHED", "RUN_TO_COMPLETION"));
         }),
     nullptr, false, ErrorObject{}, false, JobStatusEnum::FINISHED, JobStatusDetailEnum::RUN_TO_COMPLETION, JOB_ID},
};

class DoJobOutcome : public ::testing::TestWithParam<RunCase> {};

// Takes one row through doJob and checks that the caller, the job's record and the session's
// bookkeeping agree about the end.
TEST_P(DoJobOutcome, ReturnsTheErrorTheJobRecords) {
    const RunCase& c = GetParam();
    FakeSessionSetup setup;
    // Has to come before the run starts: it connects and sets the answers the start request will
    // meet.
    c.script(setup);
    ObservedJob job;
    // doJob blocks, so it gets its own thread. `run` is declared after `setup` and `job`, and the
    // destructor of a std::async future waits for its task, so both outlive the run even when an
    // assertion leaves the test early.
    std::future<ErrorObject> run = std::async(std::launch::async, [&] { return setup.session->doJob(job); });
    if (c.during) {
        if (c.afterSend) {
            // The request is out but unanswered. Cancelling here gives FAILED_TO_CREATE and
            // "void", as no job is known yet.
            ASSERT_TRUE(setup.peer->waitForSent(1));
        } else {
            // The first job info shows that the start reply was handled. Cancelling from here on
            // gives STOPPED_BY_USER with JOB_ID, although the returned error is the same as before
            // the answer.
            ASSERT_TRUE(job.infos.waitFor(1));
        }
        c.during(setup);
    }
    // The record is read after this, when doJob has returned and its thread no longer works on the
    // job.
    const ErrorObject returned = finish(run, *setup.session);

    if (c.anyParameters) {
        EXPECT_EQ(returned.getErrorCodeEnum(), c.error.getErrorCodeEnum());
        EXPECT_EQ(returned.getMessageFormatString(), c.error.getMessageFormatString());
        // The template has the single placeholder {0}, so exactly one parameter must come with it,
        // whatever its text.
        EXPECT_EQ(returned.getMessageParameters().size(), 1u);
    } else {
        EXPECT_EQ(returned, c.error);
    }
    const JobInfo& info = job.getLastJobInfo();
    // As a rule the record keeps the very error that was returned; a row with `recorded` set is
    // the exception.
    EXPECT_EQ(info.error, c.recorded ? *c.recorded : returned);
    EXPECT_EQ(info.status, c.status);
    EXPECT_EQ(info.status_detail, c.detail);
    EXPECT_EQ(info.job_id, c.jobId);
    // The live-data handlers were there for exactly the run.
    EXPECT_EQ(job.registrations.load(), 1);
    EXPECT_EQ(job.removals.load(), 1);
    // An entry left here would mean the session still expects an end for this run. This holds for
    // rows that failed before sending, too.
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingJobs(*setup.session), 0u);
}

// gtest needs the names from the generator to be unique within the suite, so no two rows may share
// one.
INSTANTIATE_TEST_SUITE_P(Outcomes, DoJobOutcome, ::testing::ValuesIn(RUN_CASES), ByRowName{});

// ---- the start request and the blocking control run ------------------------------------------

TEST(JobStart, RequestCarriesTheJobAndItsOptionsWithTheRequestIdLast) {
    FakeSessionSetup setup;
    connect(setup);
    // Start reply and end are both pushed as soon as the request arrives, so the blocking call
    // below can run on the test's own thread.
    setup.peer->setResponder([](FakePeer& peer, const json::object& request) {
        peer.pushJson(started(request));
        peer.pushJson(jobDone(request.at("request_id"), jobInfoJson(JOB_ID, "FINISHED", "RUN_TO_COMPLETION")));
    });
    ObservedJob job("beep");
    // Both options are switched on so that each has to show up in the request under its own key.
    job.options.bypass_queue = true;
    job.options.discard_result_data = true;
    const json::object done = setup.session->doControlJob(job);

    const json::object request = setup.peer->sentRequest(0);
    std::vector<std::string> keys;
    // Boost.JSON iterates an object in insertion order, so this list shows the order in which the
    // request was built. Comparing whole objects would not, since their equality ignores order.
    for (const auto& member : request) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"do", "job", "bypass_queue", "discard_result_data", "request_id"}));
    EXPECT_EQ(request.at("do"), "/job/start");
    EXPECT_EQ(request.at("job"), (json::object{{"type", "beep"},
                                               {"parameters", json::object{}},
                                               {"stop_conditions", json::array{}},
                                               {"job_meta", json::object{}}}));
    EXPECT_EQ(request.at("bypass_queue"), true);
    EXPECT_EQ(request.at("discard_result_data"), true);
    // The request id is a version-4 UUID and the JOB_DONE is matched by it.
    const std::string id(request.at("request_id").as_string());
    // Stops the test before the index below if the id is too short. 36 is 32 hex digits plus four
    // hyphens.
    ASSERT_EQ(id.size(), 36u);
    // The groups are 8-4-4-4-12 digits long, so the third group starts at 8 + 1 + 4 + 1 = 14, and
    // its first digit is the version.
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(done.at("request_id"), request.at("request_id"));
    // The job read the message.
    EXPECT_EQ(job.lastResult, done);
    EXPECT_EQ(job.getLastJobInfo().status, JobStatusEnum::FINISHED);
}

// The start is refused, so no JOB_DONE comes from the peer and the session builds one for the
// caller. Handlers registered for JOB_DONE must see messages from the peer, not this substitute.
TEST(JobStart, RefusedStartEndsWithAMadeUpJobDoneThatTheJobDoneHandlersDoNotSee) {
    FakeSessionSetup setup;
    connect(setup);
    const ErrorObject refusal(ErrorCodeEnum::PARAMETER_VALUE_TOO_HIGH, "too high");
    setup.peer->setResponder([&](FakePeer& peer, const json::object& request) {
        peer.pushJson(FakePeer::failedReply(request, errorJson(refusal).as_object()));
    });
    Inbox<json::object> handlersSaw;
    // Kept in a variable because the same pointer is needed again to take the handler away.
    auto callback =
        std::make_shared<LinkJsonSession::CompletionHandlerType>([&](const json::object& m) { handlersSaw.put(m); });
    setup.session->setEventHandler(EventTypeEnum::JOB_DONE, callback);

    const json::object done = setup.session->doControlJob("beep", {}, {}, {}, JobOptions{}, nullptr);
    // The refusal appears twice in the message, at the top level and in the job info, so a reader
    // of either finds it.
    const json::object expectedInfo{
        {"job_id", "void"}, {"status", "FAILED"}, {"status_detail", "FAILED_TO_CREATE"}, {"error", errorJson(refusal)}};
    EXPECT_EQ(done, (json::object{{"type", "JOB_DONE"},
                                  {"error", errorJson(refusal)},
                                  {"request_id", setup.peer->sentRequest(0).at("request_id")},
                                  {"job_info", expectedInfo}}));
    // The comparison above ignores the order of the keys, so it is checked separately.
    std::vector<std::string> keys;
    for (const auto& member : done) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "error", "request_id", "job_info"}));
    // Everything the worker had queued has run: no handler heard of the made-up end.
    ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    EXPECT_EQ(handlersSaw.size(), 0u);
    // The handler refers to `handlersSaw`, which is destroyed before the session, so it is removed
    // while the inbox still exists.
    setup.session->clearEventHandler(EventTypeEnum::JOB_DONE, callback);
}

// Job info is optional in a successful start reply: the run counts as started without it and stays
// open for its end.
TEST(JobStart, StartReplyWithoutJobInfoLeavesTheJobInfoAndTheRunStillEnds) {
    FakeSessionSetup setup;
    connect(setup);
    setup.peer->setResponder([](FakePeer& peer, const json::object& request) {
        if (doOf(request) != "/job/start") return;
        peer.pushJson(FakePeer::successReply(request));
    });
    ObservedJob job;
    std::future<ErrorObject> run = std::async(std::launch::async, [&] { return setup.session->doJob(job); });
    ASSERT_TRUE(setup.peer->waitForSent(1));
    // The start reply is handled before this runs: it is queued before.
    ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    // No info was delivered, yet one job is still pending. Together these show that the reply
    // neither failed the run nor finished it.
    EXPECT_EQ(job.infos.size(), 0u);
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingJobs(*setup.session), 1u);
    setup.peer->pushJson(
        jobDone(setup.peer->sentRequest(0).at("request_id"), jobInfoJson(JOB_ID, "FINISHED", "RUN_TO_COMPLETION")));
    EXPECT_EQ(finish(run, *setup.session), ErrorObject{});
    // The id comes from the end alone, since the start reply had none to give.
    EXPECT_EQ(job.getLastJobInfo().job_id, JOB_ID);
}

// The first JOB_DONE uses up the run's entry. The second has no run to go to, but is still an
// event for the registered handlers.
TEST(JobStart, SecondJobDoneOfTheSameRequestOnlyReachesTheHandlers) {
    FakeSessionSetup setup;
    connect(setup);
    setup.peer->setResponder([](FakePeer& peer, const json::object& request) {
        peer.pushJson(started(request));
        const json::object done =
            jobDone(request.at("request_id"), jobInfoJson(JOB_ID, "FINISHED", "RUN_TO_COMPLETION"));
        peer.pushJson(done);
        peer.pushJson(done);
    });
    Inbox<json::object> handlersSaw;
    auto callback =
        std::make_shared<LinkJsonSession::CompletionHandlerType>([&](const json::object& m) { handlersSaw.put(m); });
    setup.session->setEventHandler(EventTypeEnum::JOB_DONE, callback);
    Inbox<json::object> jobEnds;
    setup.session->doControlJob(
        "beep", {}, [&](const json::object& m) { jobEnds.put(m); }, {}, {}, JobOptions{}, nullptr);
    // The wait is on the handlers because they receive both messages, while the completion handler
    // must have been called once.
    ASSERT_TRUE(handlersSaw.waitFor(2));
    EXPECT_EQ(jobEnds.size(), 1u);
    setup.session->clearEventHandler(EventTypeEnum::JOB_DONE, callback);
}

// Two runs are open together and end in reverse order, so matching by order of arrival would swap
// their results.
TEST(JobStart, SeveralJobsAtOnceAreEachMatchedByTheirOwnRequest) {
    FakeSessionSetup setup;
    connect(setup);
    // Starts are held until both are sent, then ended in the reverse order.
    setup.peer->holdEverything();
    Inbox<json::object> first;
    Inbox<json::object> second;
    setup.session->doControlJob(
        "one", {}, [&](const json::object& m) { first.put(m); }, {}, {}, JobOptions{}, nullptr);
    setup.session->doControlJob(
        "two", {}, [&](const json::object& m) { second.put(m); }, {}, {}, JobOptions{}, nullptr);
    ASSERT_TRUE(setup.peer->waitForSent(2));
    // Sent requests are indexed in sending order: 0 belongs to "one" and 1 to "two".
    const json::object one = setup.peer->sentRequest(0);
    const json::object two = setup.peer->sentRequest(1);
    // Both starts are answered with the same JOB_ID, so the request id is all that tells the runs
    // apart.
    setup.peer->pushJson(started(two));
    setup.peer->pushJson(started(one));
    setup.peer->pushJson(jobDone(two.at("request_id"), jobInfoJson("job-0002", "FINISHED", "RUN_TO_COMPLETION")));
    setup.peer->pushJson(jobDone(one.at("request_id"), jobInfoJson("job-0001", "FINISHED", "RUN_TO_COMPLETION")));
    ASSERT_TRUE(first.waitFor(1));
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_EQ(first.all()[0].at("job_info").at("job_id"), "job-0001");
    EXPECT_EQ(second.all()[0].at("job_info").at("job_id"), "job-0002");
}

// Without a connection the run fails at its start and its end has an empty handler to go to. That
// must be skipped, and the run must still leave no entry behind.
TEST(JobStart, EmptyCompletionHandlerIsHarmless) {
    FakeSessionSetup setup;
    setup.session->doControlJob("beep", {}, LinkJsonSession::CompletionHandlerType{}, {}, {}, JobOptions{}, nullptr);
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingJobs(*setup.session), 0u);
}

TEST(JobStart, GivenMetadataReplacesTheJobsOwn) {
    FakeSessionSetup setup;
    connect(setup);
    // The start stays unanswered, which keeps the run open while the request is inspected.
    setup.peer->holdEverything();
    FakeJob job;
    Inbox<json::object> ends;
    setup.session->doControlJob(
        job, [&](const json::object& m) { ends.put(m); }, json::object{{"sample", "A7"}});
    ASSERT_TRUE(setup.peer->waitForSent(1));
    EXPECT_EQ(setup.peer->sentRequest(0).at("job").at("job_meta"), (json::object{{"sample", "A7"}}));
    // The completion handler refers to `ends`, so the run is ended and its end awaited before the
    // inbox goes away.
    setup.session->cancelPendingOperations();
    ASSERT_TRUE(ends.waitFor(1));
}

// ---- asynchronous runs keep their live data until their end ----------------------------------

TEST(DoJobAsync, LiveDataArrivesUntilTheJobDoneThenTheHandlersAreGone) {
    FakeSessionSetup setup;
    connect(setup);
    // Just the start is answered. The run stays open until the test pushes the end itself.
    setup.peer->setResponder([](FakePeer& peer, const json::object& request) { peer.pushJson(started(request)); });
    ObservedJob job;
    // An asynchronous run does not send the job's own metadata; the request below must carry an
    // empty job_meta.
    job.metadata = {{"ignored", "yes"}};
    Inbox<json::object> ends;
    // Returns while the job is still running. The lambda refers to `job` and `ends`, so both have
    // to live until the end was heard.
    setup.session->doJobAsync(job, [&](const json::object& m) {
        // The live-data handlers are gone before the caller hears of the end.
        EXPECT_EQ(job.removals.load(), 1);
        ends.put(m);
    });
    ASSERT_TRUE(job.infos.waitFor(1));
    EXPECT_EQ(setup.peer->sentRequest(0).at("job").at("job_meta"), json::object{});
    EXPECT_EQ(job.removals.load(), 0);

    setup.peer->pushJson(liveHeaderEvent());
    setup.peer->pushJson(liveRowsEvent());
    ASSERT_TRUE(job.liveRows.waitFor(1));
    setup.peer->pushJson(
        jobDone(setup.peer->sentRequest(0).at("request_id"), jobInfoJson(JOB_ID, "FINISHED", "RUN_TO_COMPLETION")));
    ASSERT_TRUE(ends.waitFor(1));
    // The same event as before, now after the end. Once the worker has got past it, the count of
    // rows must still be 1.
    setup.peer->pushJson(liveRowsEvent());
    ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    EXPECT_EQ(job.liveRows.size(), 1u);
    EXPECT_EQ(job.registrations.load(), 1);
    EXPECT_EQ(job.removals.load(), 1);
    // Nothing read the result into the job.
    EXPECT_EQ(job.lastResult, json::object{});
}

// A way to end an accepted run without a JOB_DONE from the peer, and the error code the substitute
// end must carry.
struct AsyncEndCase {
    const char* name;
    std::function<void(FakeSessionSetup&)> end;
    ErrorCodeEnum code;
};

class DoJobAsyncMadeUpEnd : public ::testing::TestWithParam<AsyncEndCase> {};

// The peer sends no JOB_DONE here, so the end is built by the session, and the live-data handlers
// have to go on that path as well.
TEST_P(DoJobAsyncMadeUpEnd, RemovesTheHandlersToo) {
    FakeSessionSetup setup;
    connect(setup);
    setup.peer->setResponder([](FakePeer& peer, const json::object& request) { peer.pushJson(started(request)); });
    ObservedJob job;
    Inbox<json::object> ends;
    setup.session->doJobAsync(job, [&](const json::object& m) { ends.put(m); });
    // Makes sure the start was accepted, so the end meets a running job and not an unanswered
    // request.
    ASSERT_TRUE(job.infos.waitFor(1));
    GetParam().end(setup);
    ASSERT_TRUE(ends.waitFor(1));
    // to_number accepts a JSON number stored as signed or unsigned, so the check does not depend
    // on how the number was stored.
    EXPECT_EQ(static_cast<ErrorCodeEnum>(ends.all()[0].at("error").at("number").to_number<std::int64_t>()),
              GetParam().code);
    EXPECT_EQ(job.removals.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DoJobAsyncMadeUpEnd,
    ::testing::Values(AsyncEndCase{"Cancelled", [](FakeSessionSetup& s) { s.session->cancelPendingOperations(); },
                                   ErrorCodeEnum::STOPPED_MANUALLY},
                      AsyncEndCase{"ConnectionLost", [](FakeSessionSetup& s) { s.peer->dropConnection(); },
                                   ErrorCodeEnum::CONNECTION_WAS_CLOSED}),
    ByRowName{});

TEST(DoJobAsync, StartThatCannotBeSentEndsAtOnceWithoutHandlersLeft) {
    ObservedJob job;
    Inbox<json::object> ends;
    // Declared last so that it is destroyed first: the session is gone before the job and the
    // inbox its callback refers to.
    FakeSessionSetup setup;
    setup.session->doJobAsync(job, [&](const json::object& m) { ends.put(m); });
    // Ended at once, heard on the callback thread.
    ASSERT_TRUE(ends.waitFor(1));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends.all()[0].at("error").at("number"), 4096);
    // The handlers are registered even though the start is not sent, so this path has to remove
    // them itself.
    EXPECT_EQ(job.registrations.load(), 1);
    EXPECT_EQ(job.removals.load(), 1);
    // The caller's job was not touched: no result processing for asynchronous runs.
    EXPECT_EQ(job.getLastJobInfo().job_id, "");
}

}  // namespace
