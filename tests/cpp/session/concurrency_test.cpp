#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jobs_setup.hpp"
#include "json_common/logging/error_factory_json.hpp"
#include "loopback_setup.hpp"
#include "session/detail/session_job_run.hpp"
#include "support/session/link_json_session_test_access.hpp"
#include "support/transport/loopback_workstation.hpp"

// What a lab does past one client with one job: several clients on one workstation, jobs queued
// behind each other on one connection, callbacks that reach other clients, floods of live data
// and clients that disconnect in the middle of it. Over the real transport and the loopback
// workstation.
using namespace jobs_test;
using Access = LinkJsonSessionTestAccess;

namespace {

json::object header(std::string_view jobId) {
    return event({{"type", "LIVE_DATA_HEADER"}, {"header", json::object{}}, {"job_info", {{"job_id", jobId}}}});
}

json::object rows(double tag) {
    return event({{"type", "LIVE_DATA_ROWS"}, {"data", {{tag, 0.0}}}});
}

json::object finished() {
    return event({{"type", "LIVE_DATA_FINISHED"}});
}

// An event of about `size` bytes that no handler of the job model reads.
std::string paddedEvent(std::size_t size) {
    json::object message = event({{"type", "MESSAGE_FROM_SERVER"}, {"message", {{"text", ""}}}});
    const std::size_t bare = text(message).size();
    message["event"].as_object()["message"].as_object()["text"] = std::string(size > bare ? size - bare : 0, 'x');
    return text(message);
}

}  // namespace

// ---- a job object runs once at a time ----------------------------------------------------------

TEST(SessionConcurrency, AJobObjectAlreadyRunningIsRefusedOnAnyClientAndRunsAgainAfterItsEnd) {
    LoopbackWorkstation workstation;
    std::promise<std::shared_ptr<PeerConnection>> held;
    std::atomic<int> starts{0};
    workstation.setMessageHandler([&](PeerConnection& peer, const PeerEvent& e) {
        const json::object request = parse(e);
        if (!request.contains("request_id")) return;
        if (request.at("do") != "/job/start") return;
        peer.sendText(text(reply(request, {{"job_info", jobInfoJson(JOB_ID, "RUNNING", "NOT_FINISHED")}})));
        if (starts++ == 0) return;  // the first run ends when the test says so
        peer.sendText(text(jobDone(request.at("request_id"), jobInfoJson(JOB_ID, "FINISHED", "RUN_TO_COMPLETION"))));
    });
    auto a = connected(workstation);
    auto b = connected(workstation);
    ObservedJob job;
    Inbox<json::object> firstEnd;
    a->doJobAsync(job, [&](const json::object& m) { firstEnd.put(m); });
    ASSERT_TRUE(job.infos.waitFor(1));

    // Refused at once, on the other client and on the same one, without touching the running job.
    const ErrorObject refused = SessionJobRun::alreadyRunningError();
    expectError(b->doJob(job), refused);
    Inbox<json::object> secondEnd;
    a->doJobAsync(job, [&](const json::object& m) { secondEnd.put(m); });
    ASSERT_TRUE(secondEnd.waitFor(1));
    expectError(json::value_to<ErrorObject>(secondEnd.all()[0].at("error")), refused);
    EXPECT_EQ(job.registrations.load(), 1);
    EXPECT_EQ(job.getLastJobInfo().status, JobStatusEnum::RUNNING);

    // The first run ends by the connection's end: its registrations go with it, and the job runs
    // again on the other client.
    a->disconnect();
    ASSERT_TRUE(firstEnd.waitFor(1));
    EXPECT_EQ(job.removals.load(), 1);
    EXPECT_EQ(b->doJob(job), ErrorObject{});
    EXPECT_EQ(job.registrations.load(), 2);
    EXPECT_EQ(job.removals.load(), 2);
}

// ---- request ids ----------------------------------------------------------------------------------

TEST(SessionConcurrency, RequestIdsDifferBetweenSessionsAndBetweenProcesses) {
    LinkJsonSession first(nullptr);
    LinkJsonSession second(nullptr);
    const std::string mine(first.newRequestId());
    EXPECT_NE(mine, std::string(second.newRequestId()));

    // A process started the same way draws its first id from a fresh session too.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LinkJsonSession fresh(nullptr);
        const std::string id(fresh.newRequestId());
        const ssize_t written = write(pipeEnds[1], id.data(), id.size());
        _exit(written == static_cast<ssize_t>(id.size()) ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string theirs(36, '\0');
    const ssize_t got = read(pipeEnds[0], theirs.data(), theirs.size());
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, 36);
    EXPECT_NE(theirs, mine);
    EXPECT_NE(theirs, std::string(LinkJsonSession(nullptr).newRequestId()));
}

// ---- live data reach the job whose stream it is ---------------------------------------------------

TEST(SessionConcurrency, AJobQueuedBehindAnotherGetsOnlyItsOwnLiveData) {
    LoopbackWorkstation workstation;
    std::mutex mutex;
    std::vector<json::object> starts;
    std::shared_ptr<PeerConnection> peer;
    workstation.setMessageHandler([&](PeerConnection& connection, const PeerEvent& e) {
        const json::object request = parse(e);
        if (!request.contains("request_id") || request.at("do") != "/job/start") return;
        std::lock_guard lock(mutex);
        const std::string id = starts.empty() ? "job-running" : "job-queued";
        connection.sendText(text(reply(request, {{"job_info", jobInfoJson(id, "RUNNING", "NOT_FINISHED")}})));
        starts.push_back(request);
    });
    auto client = connected(workstation);
    peer = workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);

    ObservedJob running("running_job");
    ObservedJob queued("queued_job");
    Inbox<json::object> ends;
    client->doJobAsync(running, [&](const json::object& m) { ends.put(m); });
    ASSERT_TRUE(running.infos.waitFor(1));
    // The running job's stream has begun when the second job is queued.
    peer->sendText(text(header("job-running")));
    for (int r = 0; r < 5; ++r) peer->sendText(text(rows(1.0)));
    client->doJobAsync(queued, [&](const json::object& m) { ends.put(m); });
    ASSERT_TRUE(queued.infos.waitFor(1));
    for (int r = 0; r < 15; ++r) peer->sendText(text(rows(1.0)));
    peer->sendText(text(finished()));
    // Rows outside any stream belong to nobody.
    peer->sendText(text(rows(9.0)));
    {
        std::lock_guard lock(mutex);
        peer->sendText(text(jobDone(starts[0].at("request_id"), jobInfoJson("job-running", "FINISHED", "RUN"))));
    }
    peer->sendText(text(header("job-queued")));
    for (int r = 0; r < 20; ++r) peer->sendText(text(rows(2.0)));
    peer->sendText(text(finished()));
    {
        std::lock_guard lock(mutex);
        peer->sendText(text(jobDone(starts[1].at("request_id"), jobInfoJson("job-queued", "FINISHED", "RUN"))));
    }
    ASSERT_TRUE(ends.waitFor(2));

    const auto tags = [](ObservedJob& job) {
        std::vector<double> out;
        for (const json::object& e : job.liveRows.all())
            out.push_back(e.at("data").as_array()[0].as_array()[0].to_number<double>());
        return out;
    };
    EXPECT_EQ(tags(running), std::vector<double>(20, 1.0));
    EXPECT_EQ(tags(queued), std::vector<double>(20, 2.0));
}

// ---- the callback queue -----------------------------------------------------------------------

// A handler slower than the stream: the worker stops reading while the queue is full, so what
// waits for the handler stays within the bound, and every event still arrives, in order.
TEST(SessionConcurrency, AFloodBehindASlowHandlerStaysWithinTheQueueBoundAndArrivesWhole) {
    constexpr std::size_t LIMIT_BYTES = 64 * 1024;
    constexpr std::size_t EVENT_BYTES = 1024;
    constexpr std::size_t EVENTS = 3000;  // about 47 times the bound
    LoopbackWorkstation workstation;
    auto client = connected(workstation);
    client->setEventQueueByteLimit(LIMIT_BYTES);
    auto peer = workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);
    // What one such event is charged (the memory it holds): the queue goes over its bound by one
    // event at most.
    const auto held = Access::holdCallbacks(*client);
    peer->sendText(paddedEvent(EVENT_BYTES));
    ASSERT_TRUE(eventually([&] { return Access::queuedEventBytes(*client) > 0; }));
    const std::size_t oneEvent = Access::queuedEventBytes(*client);
    held();
    Access::settle(*client);

    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<std::size_t> calls{0};
    std::atomic<std::size_t> mostQueued{0};
    auto handler = std::make_shared<LinkJsonSession::CompletionHandlerType>([&](const json::object&) {
        if (calls++ == 0) opened.wait();
        std::size_t queued = Access::queuedEventBytes(*client);
        std::size_t most = mostQueued.load();
        while (queued > most && !mostQueued.compare_exchange_weak(most, queued)) {
        }
    });
    client->setEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, handler);
    peer->sendRepeated(paddedEvent(EVENT_BYTES), false, EVENTS);

    // The queue fills up to its bound while the first call waits, and goes no further.
    ASSERT_TRUE(eventually([&] { return Access::queuedEventBytes(*client) >= LIMIT_BYTES; }));
    gate.set_value();
    ASSERT_TRUE(eventually([&] { return calls.load() == EVENTS; }));
    EXPECT_LE(mostQueued.load(), LIMIT_BYTES + oneEvent);
    client->clearEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, handler);
}

// Disconnect drops the backlog of events instead of working it off, and still completes what it
// ends, exactly once.
TEST(SessionConcurrency, DisconnectDropsTheQueuedEventsAndCompletesWhatItEnds) {
    LoopbackWorkstation workstation;
    auto client = connected(workstation);
    auto peer = workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);

    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<std::size_t> calls{0};
    auto handler = std::make_shared<LinkJsonSession::CompletionHandlerType>([&](const json::object&) {
        if (calls++ == 0) opened.wait();
    });
    client->setEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, handler);
    Inbox<json::object> replies;
    client->sendRequest(
        json::object{{"do", "/never/answered"}}, [&](const json::object& m) { replies.put(m); }, 60000);
    peer->sendRepeated(paddedEvent(256), false, 10000);
    ASSERT_TRUE(eventually([&] { return Access::queuedEventBytes(*client) > 100 * 256; }));

    auto disconnecting = std::async(std::launch::async, [&] { client->disconnect(); });
    // The backlog is gone before the call that holds the callback thread has returned.
    ASSERT_TRUE(eventually([&] { return Access::queuedEventBytes(*client) == 0; }));
    gate.set_value();
    ASSERT_EQ(disconnecting.wait_for(LIMIT), std::future_status::ready);
    EXPECT_EQ(calls.load(), 1u);
    ASSERT_EQ(replies.size(), 1u);
    expectError(LinkJsonSession::getError(replies.all()[0]),
                ErrorFactory::makeError<ErrorCodeEnum::CONNECTION_WAS_CLOSED>());
    // The next connection's events are delivered again.
    ASSERT_EQ(client->connect(), ErrorObject{});
    auto next = workstation.waitForConnection(LIMIT);
    ASSERT_NE(next, nullptr);
    next->sendText(paddedEvent(64));
    ASSERT_TRUE(eventually([&] { return calls.load() == 2; }));
    client->clearEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, handler);
}

// ---- callbacks that reach another client --------------------------------------------------------

enum class CrossCall { DISCONNECT, CLEAR_HANDLER };

class CrossClientCallbacks : public ::testing::TestWithParam<CrossCall> {};

// Client A's callback works on client B while B's callback works on A, at the same moment: both
// calls return, and neither waits for the other's callback thread.
TEST_P(CrossClientCallbacks, EndWithoutDeadlock) {
    LoopbackWorkstation workstation;
    auto a = connected(workstation);
    auto peerA = workstation.waitForConnection(LIMIT);
    auto b = connected(workstation);
    auto peerB = workstation.waitForConnection(LIMIT);
    ASSERT_NE(peerA, nullptr);
    ASSERT_NE(peerB, nullptr);

    std::latch bothInside(2);
    std::promise<void> aDone, bDone;
    LinkJsonSession::EventCallback onA, onB;
    onA = std::make_shared<LinkJsonSession::CompletionHandlerType>([&](const json::object&) {
        bothInside.arrive_and_wait();
        b->disconnect();
        aDone.set_value();
    });
    onB = std::make_shared<LinkJsonSession::CompletionHandlerType>([&](const json::object&) {
        bothInside.arrive_and_wait();
        if (GetParam() == CrossCall::DISCONNECT) {
            a->disconnect();
        } else {
            a->clearEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, onA);
        }
        bDone.set_value();
    });
    a->setEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, onA);
    b->setEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, onB);
    peerA->sendText(paddedEvent(64));
    peerB->sendText(paddedEvent(64));
    EXPECT_EQ(aDone.get_future().wait_for(LIMIT), std::future_status::ready);
    EXPECT_EQ(bDone.get_future().wait_for(LIMIT), std::future_status::ready);
    EXPECT_EQ(b->getConnectionStatus(), VorlanLinkConnectionStatusEnum::DISCONNECTED);
    a->disconnect();
}

INSTANTIATE_TEST_SUITE_P(All, CrossClientCallbacks, ::testing::Values(CrossCall::DISCONNECT, CrossCall::CLEAR_HANDLER),
                         [](const auto& param) {
                             return param.param == CrossCall::DISCONNECT ? std::string("Disconnect")
                                                                         : std::string("ClearHandler");
                         });

// ---- jobs nested across clients ------------------------------------------------------------------

namespace {

// A job whose first live-data rows run `onRows`, on its client's callback thread.
class NestingJob : public ObservedJob {
public:
    std::function<void()> onRows;
    void setEventHandlers(SessionEventRegistry& session) override {
        session.setEventHandler(EventTypeEnum::LIVE_DATA_ROWS, rowsCallback);
    }
    void removeEventHandlers(SessionEventRegistry& session) override {
        session.clearEventHandler(EventTypeEnum::LIVE_DATA_ROWS, rowsCallback);
    }

private:
    std::atomic<bool> ran{false};
    LinkJsonSession::EventCallback rowsCallback =
        std::make_shared<LinkJsonSession::CompletionHandlerType>([this](const json::object&) {
            if (onRows && !ran.exchange(true)) onRows();
        });
};

enum class Release { CANCEL, DISCONNECT };

}  // namespace

class NestedJobsAcrossClients : public ::testing::TestWithParam<Release> {};

// A job's live-data callback on client A runs a job on B, whose callback runs a job on A: each
// callback thread waits in the other client's job, so neither can deliver an end. Cancelling (or
// disconnecting) both clients still ends all three calls, with the reason's error.
TEST_P(NestedJobsAcrossClients, AreEndedByReleasingBothClients) {
    LoopbackWorkstation workstation;
    std::atomic<int> started{0};
    Inbox<std::string> starts;
    workstation.setMessageHandler([&](PeerConnection& peer, const PeerEvent& e) {
        const json::object request = parse(e);
        if (!request.contains("request_id") || request.at("do") != "/job/start") return;
        const std::string id = "job-000" + std::to_string(++started);
        peer.sendText(text(reply(request, {{"job_info", jobInfoJson(id, "RUNNING", "NOT_FINISHED")}})));
        peer.sendText(text(header(id)));
        peer.sendText(text(rows(1.0)));
        starts.put(id);  // the end never comes by itself
    });
    auto a = connected(workstation);
    auto b = connected(workstation);

    NestingJob outer, onB, innerOnA;
    std::promise<ErrorObject> onBEnded, innerEnded;
    outer.onRows = [&] { onBEnded.set_value(b->doJob(onB)); };
    onB.onRows = [&] { innerEnded.set_value(a->doJob(innerOnA)); };
    auto run = std::async(std::launch::async, [&] { return a->doJob(outer); });
    ASSERT_TRUE(starts.waitFor(3, LIMIT));

    if (GetParam() == Release::CANCEL) {
        a->cancelPendingOperations();
        b->cancelPendingOperations();
    } else {
        // Side by side: a disconnect returns once its client's running callback has, and each
        // callback waits in a call that only the other disconnect ends.
        auto other = std::async(std::launch::async, [&] { b->disconnect(); });
        a->disconnect();
        EXPECT_EQ(other.wait_for(LIMIT), std::future_status::ready);
    }
    const ErrorObject expected = GetParam() == Release::CANCEL
                                     ? ErrorFactory::makeError<ErrorCodeEnum::STOPPED_MANUALLY>()
                                     : ErrorFactory::makeError<ErrorCodeEnum::CONNECTION_WAS_CLOSED>();
    std::future<ErrorObject> inner = innerEnded.get_future();
    std::future<ErrorObject> middle = onBEnded.get_future();
    ASSERT_EQ(inner.wait_for(LIMIT), std::future_status::ready);
    ASSERT_EQ(middle.wait_for(LIMIT), std::future_status::ready);
    ASSERT_EQ(run.wait_for(LIMIT), std::future_status::ready);
    expectError(inner.get(), expected);
    expectError(middle.get(), expected);
    expectError(run.get(), expected);
    a->disconnect();
    b->disconnect();
}

INSTANTIATE_TEST_SUITE_P(All, NestedJobsAcrossClients, ::testing::Values(Release::CANCEL, Release::DISCONNECT),
                         [](const auto& param) {
                             return param.param == Release::CANCEL ? std::string("Cancel") : std::string("Disconnect");
                         });

// ---- downloads ----------------------------------------------------------------------------------

// The content of a download that ran out of time arrives late: it is dropped, and the next
// download gets its own content.
TEST(SessionConcurrency, LateContentOfATimedOutDownloadNeverReachesTheNextDownload) {
    LoopbackWorkstation workstation;
    // Released and joined before the workstation goes, however the test ends.
    struct LateSender {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::once_flag once;
        std::mutex mutex;
        std::thread thread;
        void open() {
            std::call_once(once, [&] { release.set_value(); });
        }
        ~LateSender() {
            open();
            std::lock_guard lock(mutex);
            if (thread.joinable()) thread.join();
        }
    } late;
    workstation.setMessageHandler([&](PeerConnection& peer, const PeerEvent& e) {
        const json::object request = parse(e);
        if (!request.contains("request_id")) return;
        const std::string id(request.at("resource_id").as_string());
        peer.sendText(text(reply(request)));
        if (id == "result-1") {
            // Sent only once the test says so, after the download has given up.
            std::lock_guard lock(late.mutex);
            late.thread = std::thread([&peer, released = late.released] {
                released.wait();
                peer.sendBinary("CONTENT-OF-RESULT-ONE");
            });
        } else {
            peer.sendBinary("content of result two");
        }
    });
    auto client = connected(workstation);
    Access::setDownloadTimeout(*client, std::chrono::milliseconds(200));
    Resource first = jobResult("result-1");
    std::string content;
    expectError(client->retrieveFullResource(first, content, 0),
                ErrorFactory::makeError<ErrorCodeEnum::OPERATION_TIMED_OUT>());

    Access::setDownloadTimeout(*client, LIMIT);
    auto second = std::async(std::launch::async, [&] {
        Resource r = jobResult("result-2");
        std::string out;
        ErrorObject error = client->retrieveFullResource(r, out, 0);
        return std::make_pair(error, out);
    });
    // The second download waits for the content still owed, which then comes.
    ASSERT_TRUE(eventually([&] { return Access::downloadOwed(*client); }));
    late.open();
    ASSERT_EQ(second.wait_for(LIMIT), std::future_status::ready);
    const auto [error, out] = second.get();
    EXPECT_EQ(error, ErrorObject{});
    EXPECT_EQ(out, "content of result two");
    client->disconnect();
}

// ---- the connection status callback -----------------------------------------------------------------

TEST(SessionConcurrency, AStatusCallbackRemovedWhileAChangeIsQueuedIsNotCalled) {
    LoopbackWorkstation workstation;
    auto client = std::make_shared<LinkJsonSession>(workstation.address(), workstation.port(), 0, "", "");
    std::atomic<int> called{0};
    client->setConnectionStatusCallback([&](VorlanLinkConnectionStatusEnum) { ++called; });
    const auto release = Access::holdCallbacks(*client);
    ASSERT_EQ(client->connect(), ErrorObject{});
    client->setConnectionStatusCallback(nullptr);
    release();
    Access::settle(*client);
    EXPECT_EQ(called.load(), 0);
    client->disconnect();
}

// ---- request timers across reconnects -------------------------------------------------------------

TEST(SessionConcurrency, RequestTimersLeaveNoEntryAcrossReconnects) {
    LoopbackWorkstation workstation;
    auto client = std::make_shared<LinkJsonSession>(workstation.address(), workstation.port(), 0, "", "");
    Inbox<json::object> replies;
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(client->connect(), ErrorObject{});
        for (int r = 0; r < 4; ++r) {
            client->sendRequest(
                json::object{{"do", "/never/answered"}}, [&](const json::object& m) { replies.put(m); }, 60000);
        }
        client->disconnect();
        EXPECT_EQ(Access::requestTimerEntries(*client), 0u) << "round " << round;
    }
    EXPECT_EQ(replies.size(), 120u);
}
