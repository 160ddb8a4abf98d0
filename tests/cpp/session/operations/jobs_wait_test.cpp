/*
 * Checks how a wait for an already started job finds its end. The session asks the peer for the
 * job list: a job missing from it or already ended settles the wait, and a pending or running one
 * is waited for until an end with its job id, a cancellation or a lost connection comes. Tests of
 * a running job put the wait on a second thread, let the list be handled, and then cause the end.
 * An end may also overtake the list, so the order in which the peer queues its messages is part of
 * what is tested.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <future>

#include "cpp/session/jobs_setup.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/link_json_session_test_access.hpp"

using namespace jobs_test;

namespace {

// Two distinct errors, so a result shows which end the wait has taken.
const ErrorObject TRIGGERED(ErrorCodeEnum::STOP_CONDITION_TRIGGERED, "stop condition triggered");
const ErrorObject ABORTED(ErrorCodeEnum::STOPPED_MANUALLY, "stopped on the device");

// Compared whole, parameters included, so the id that was looked up has to be in the error.
ErrorObject notFound(const std::string& id) {
    return ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "could not find {0} with {1} '{2}'", "job", "job_id", id);
}

json::object listReply(const json::object& request, json::array jobs) {
    return FakePeer::successReply(request, json::object{{"jobs", std::move(jobs)}});
}

// A job the workstation knows under JOB_ID.
struct Waiting {
    // Declared before `job`, so the job is destroyed first; a wait must have ended before this
    // object goes.
    FakeSessionSetup setup;
    FakeJob job;
    // Signalled by the workstation once it has answered the list request.
    std::promise<void> listAnswered;

    // EXPECT_EQ because gtest's ASSERT macros cannot be used in a constructor.
    Waiting() {
        EXPECT_EQ(setup.session->connect(), ErrorObject{});
        // Set by hand to stand for a job started earlier; no start request is sent.
        job.info.job_id = JOB_ID;
    }

    // The list request is answered with `jobs`; `before` is pushed ahead of the answer.
    void answerList(json::array jobs, std::vector<json::object> before = {}) {
        // The lists are copied into the responder, but `this` is captured too, so the object must
        // stay in place while the peer can still answer.
        setup.peer->setResponder([this, jobs, before](FakePeer& peer, const json::object& request) {
            if (doOf(request) != "/job/list") return;
            // Pushed first, so the session meets these messages while its list request is still
            // open.
            for (const json::object& message : before) peer.pushJson(message);
            peer.pushJson(listReply(request, jobs));
            // Set after the push, so a task queued by whoever waits for it lands behind the
            // answer. A promise can be set once, so each object serves a single list request.
            listAnswered.set_value();
        });
    }

    // The caller must keep the future: dropping one from std::async blocks until the wait has
    // ended.
    std::future<ErrorObject> start() {
        return std::async(std::launch::async, [this] { return setup.session->waitForJobToFinish(job); });
    }

    // Once this returns the wait has its list: the answer was queued before this task.
    void untilListHandled() {
        // The time limit turns a list request that is not sent into a failure instead of a hang.
        ASSERT_EQ(listAnswered.get_future().wait_for(LIMIT), std::future_status::ready);
        ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    }
};

// The session is not connected, yet the error is ID_NOT_FOUND: an empty job id is turned down
// before the connection matters.
TEST(WaitForJobToFinish, JobNeverStartedIsNotFoundAndMarkedFailed) {
    FakeSessionSetup setup;
    FakeJob job;
    EXPECT_EQ(setup.session->waitForJobToFinish(job), notFound(""));
    EXPECT_EQ(job.getLastJobInfo().status, JobStatusEnum::FAILED);
    EXPECT_EQ(job.getLastJobInfo().status_detail, JobStatusDetailEnum::RUNTIME_ERROR);
    EXPECT_EQ(job.getLastJobInfo().error, notFound(""));
}

TEST(WaitForJobToFinish, JobMissingFromTheListIsNotFoundAndMarkedFailed) {
    Waiting w;
    // The list is not empty but holds another job, so the lookup has to compare ids.
    w.answerList(json::array{jobInfoJson("job-9999", "RUNNING", "NOT_FINISHED")});
    EXPECT_EQ(w.setup.session->waitForJobToFinish(w.job), notFound(JOB_ID));
    EXPECT_EQ(w.job.getLastJobInfo().status_detail, JobStatusDetailEnum::RUNTIME_ERROR);
    // Finished jobs must be asked for. Left out of the list, a job that ended before the wait
    // would look as if it did not exist.
    EXPECT_EQ(w.setup.peer->sentRequest(0).at("exclude_finished"), false);
}

TEST(WaitForJobToFinish, FailedListIsTheResult) {
    Waiting w;
    const ErrorObject refusal(ErrorCodeEnum::UNKNOWN_ERR, "busy");
    w.setup.peer->setResponder([&](FakePeer& peer, const json::object& request) {
        peer.pushJson(FakePeer::failedReply(request, errorJson(refusal).as_object()));
    });
    EXPECT_EQ(w.setup.session->waitForJobToFinish(w.job), refusal);
    // The job is not touched for a failed list.
    EXPECT_EQ(w.job.getLastJobInfo().status, JobStatusEnum::UNKNOWN);
}

TEST(WaitForJobToFinish, FinishedJobAnswersAtOnceWithItsError) {
    Waiting w;
    // Another job comes first and is still running, so taking the first entry would leave the wait
    // open.
    w.answerList(json::array{jobInfoJson("job-0000", "RUNNING", "NOT_FINISHED"),
                             jobInfoJson(JOB_ID, "FINISHED", "FUNCTIONAL_LIMIT_OCCURRED", TRIGGERED)});
    // The status is FINISHED, but the error in the job info decides the result.
    EXPECT_EQ(w.setup.session->waitForJobToFinish(w.job), TRIGGERED);
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingOperations(*w.setup.session), 0u);
    // A completed wait leaves the job's own record alone.
    EXPECT_EQ(w.job.getLastJobInfo().status, JobStatusEnum::UNKNOWN);
}

// A job the list shows ended in failure without naming an error did not succeed.
TEST(WaitForJobToFinish, JobThatFailedWithoutAnErrorAnswersAtOnceWithAnError) {
    Waiting w;
    // The missing error is made up from the id and the status, giving the parameters JOB_ID and
    // "FAILED".
    w.answerList(json::array{jobInfoJson(JOB_ID, "FAILED", "RUNTIME_ERROR")});
    EXPECT_EQ(w.setup.session->waitForJobToFinish(w.job),
              ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "job '{0}' ended with the status {1} and no error", JOB_ID,
                          std::string("FAILED")));
}

// How the end of a running job reaches the wait.
struct EndCase {
    const char* name;
    // Pushed ahead of the list answer (the end overtakes the list).
    std::vector<json::object> beforeList;
    // Done once the list was handled.
    std::function<void(FakeSessionSetup&)> after;
    ErrorObject expected;
};

// Ends are matched by job id, since the start belongs to another request: the first row's request
// id is a foreign one and still ends the wait. The rows copy the constants above, which must stay
// defined before them.
const EndCase END_CASES[] = {
    {"JobDoneWhileTheListIsUnderWay",
     {jobDone("someone-elses-request", jobInfoJson(JOB_ID, "FAILED", "SAFETY_LIMIT_OCCURRED", TRIGGERED))},
     nullptr,
     TRIGGERED},
    {"JobDoneEventWhileTheListIsUnderWay",
     {jobDoneEvent(jobInfoJson(JOB_ID, "FAILED", "STOPPED_BY_USER", ABORTED))},
     nullptr,
     ABORTED},
    {"JobDoneAfterTheList",
     {},
     [](FakeSessionSetup& s) {
         // The end of another job must be passed over. Taking it would give ABORTED instead of the
         // empty error.
         s.peer->pushJson(jobDone("r", jobInfoJson("job-0002", "FAILED", "RUNTIME_ERROR", ABORTED)));
         s.peer->pushJson(jobDone("r", jobInfoJson(JOB_ID, "FINISHED", "RUN_TO_COMPLETION")));
     },
     ErrorObject{}},
    {"UnreadableJobDoneEndsTheWaitWithAnError",
     {},
     [](FakeSessionSetup& s) { s.peer->pushJson(jobDone("r", unreadableJobInfo(JOB_ID))); },
     ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}")},
    {"FailedJobDoneWithoutAnErrorIsAnError",
     {},
     [](FakeSessionSetup& s) { s.peer->pushJson(jobDoneEvent(jobInfoJson(JOB_ID, "FAILED", "RUNTIME_ERROR"))); },
     ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "job '{0}' ended with the status {1} and no error", JOB_ID,
                 std::string("FAILED"))},
    {"Cancelled",
     {},
     [](FakeSessionSetup& s) { s.session->cancelPendingOperations(); },
     ErrorObject(ErrorCodeEnum::STOPPED_MANUALLY, "manually stopped")},
    {"ConnectionLost",
     {},
     [](FakeSessionSetup& s) { s.peer->dropConnection(); },
     ErrorObject(ErrorCodeEnum::CONNECTION_WAS_CLOSED, "network connection closed by remote peer")},
};

class WaitForRunningJob : public ::testing::TestWithParam<EndCase> {};

// Whichever end comes first settles the wait, and no operation may stay pending after it.
TEST_P(WaitForRunningJob, EndsWithTheFirstEnd) {
    const EndCase& c = GetParam();
    Waiting w;
    // The list says RUNNING even in the rows where the end came first. That older state must not
    // win, or the wait would go on with no further end to come.
    w.answerList(json::array{jobInfoJson(JOB_ID, "RUNNING", "NOT_FINISHED")}, c.beforeList);
    std::future<ErrorObject> wait = w.start();
    // Fixes the order for the rows with `after`: their end arrives when the list is already
    // handled.
    w.untilListHandled();
    if (c.after) c.after(w.setup);
    const ErrorObject result = finish(wait, *w.setup.session);
    // The parameter is the reader's own text, so just the code and the template are compared.
    if (c.expected.getErrorCodeEnum() == ErrorCodeEnum::JSON_MALFORMED) {
        EXPECT_EQ(result.getErrorCodeEnum(), ErrorCodeEnum::JSON_MALFORMED);
        EXPECT_EQ(result.getMessageFormatString(), c.expected.getMessageFormatString());
    } else {
        EXPECT_EQ(result, c.expected);
    }
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingOperations(*w.setup.session), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, WaitForRunningJob, ::testing::ValuesIn(END_CASES), ByRowName{});

TEST(WaitForJobToFinish, PendingJobIsWaitedForLikeARunningOne) {
    Waiting w;
    w.answerList(json::array{jobInfoJson(JOB_ID, "PENDING", "NOT_FINISHED")});
    std::future<ErrorObject> wait = w.start();
    w.untilListHandled();
    // A zero timeout merely polls: the listed PENDING state must not have ended the wait.
    EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // The job finished, but with an error in its info, and that error is what the wait returns.
    w.setup.peer->pushJson(jobDoneEvent(jobInfoJson(JOB_ID, "FINISHED", "RUN_TO_COMPLETION", TRIGGERED)));
    EXPECT_EQ(finish(wait, *w.setup.session), TRIGGERED);
}

TEST(WaitForJobToFinish, EndsAfterTheWaitChangeNothing) {
    Waiting w;
    w.answerList(json::array{jobInfoJson(JOB_ID, "RUNNING", "NOT_FINISHED")});
    std::future<ErrorObject> wait = w.start();
    w.untilListHandled();
    w.setup.peer->pushJson(jobDoneEvent(jobInfoJson(JOB_ID, "FINISHED", "RUN_TO_COMPLETION")));
    EXPECT_EQ(finish(wait, *w.setup.session), ErrorObject{});
    // A later end of the same job, and a cancellation, find nothing of the wait left.
    w.setup.peer->pushJson(jobDoneEvent(jobInfoJson(JOB_ID, "FAILED", "RUNTIME_ERROR", TRIGGERED)));
    ASSERT_TRUE(w.setup.peer->runOnWorker([] {}));
    w.setup.session->cancelPendingOperations();
    // Neither the late end nor a cancellation with nothing to cancel may cost the session its
    // connection.
    EXPECT_EQ(w.setup.session->getConnectionStatus(), VorlanLinkConnectionStatusEnum::CONNECTED);
}

}  // namespace
