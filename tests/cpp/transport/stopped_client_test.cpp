// A client whose own process is stopped for longer than the silence limit (Ctrl-Z, a debugger, a
// frozen cgroup) while the workstation is well: the client runs in a forked child over the real
// WebSocket transport, the loopback stand-in in the parent, and the parent stops the child with
// SIGSTOP and continues it with SIGCONT. The time the client could not listen is not the
// workstation's silence, and what arrived meanwhile is read before any time limit is held against
// the workstation; a workstation that really fell silent is still given up after it was asked.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jobs/control/jobs/device_utility/device_utility_jobs.hpp"
#include "session/link_json_session.hpp"
#include "session/queue_stop_mode_enum.hpp"
#include "support/session/session_fixture.hpp"
#include "support/session/stoppable_child.hpp"
#include "support/transport/limited_session_factory.hpp"
#include "support/transport/loopback_workstation.hpp"
#include "support/workstation/scripted_workstation.hpp"
#include "threads/late_wake.hpp"
#include "threads/wait_interruption.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using Status = VorlanLinkConnectionStatusEnum;

// Bounds of waits that end by an event; only "it ended instead of hanging" depends on them.
constexpr auto LIMIT = std::chrono::milliseconds(20000);
// Longer than the silence limit below, and than a request's time limit.
constexpr auto STOP = std::chrono::milliseconds(3000);
// How long after the stop the connection is watched: twice the silence limit.
constexpr auto WATCH = std::chrono::milliseconds(3000);
constexpr int REQUEST_TIMEOUT_MS = 1000;
// The time limit of the request whose reply comes during the stop: long enough that the stop
// surely begins before it runs out, however loaded the machine; and a stop twice as long.
constexpr int HELD_REQUEST_TIMEOUT_MS = 3000;
constexpr auto LONG_STOP = std::chrono::milliseconds(2 * HELD_REQUEST_TIMEOUT_MS);
// Stops that each wake a wait late (longer than the tolerance and a slice together), more of them
// than a limit has allowances (the first may come before the wait has begun), with a little
// running between them; then a limit that outlasts them all by a few seconds, and the stop across
// its end.
constexpr auto EARLY_STOP = LateWake::TOLERANCE + 3 * WaitInterruption::SLICE;
constexpr auto EARLY_RUN = WaitInterruption::SLICE;
constexpr unsigned EARLY_STOPS = LateWake::MOST_CATCH_UPS + 2;
constexpr auto WATCHED_LIMIT = (EARLY_STOP + EARLY_RUN) * EARLY_STOPS + std::chrono::milliseconds(4000);
constexpr auto LAST_STOP_BEFORE_THE_END = std::chrono::milliseconds(1500);
constexpr auto LAST_STOP_PAST_THE_END = std::chrono::milliseconds(1500);

// A ping after 300 ms without traffic, and the connection lost after 1.5 s in which nothing
// arrived while the client listened.
LinkLlTimeLimits silenceLimits() {
    LinkLlTimeLimits limits;
    limits.heartbeatTick = 50ms;
    limits.silenceLimit = 1500ms;
    return limits;
}

std::string statusText(Status status) {
    return status == Status::CONNECTED ? "CONNECTED" : status == Status::DISCONNECTED ? "DISCONNECTED" : "OTHER";
}

std::string statusesText(const std::vector<Status>& statuses) {
    std::string text;
    for (Status status : statuses) {
        if (!text.empty()) text += ',';
        text += statusText(status);
    }
    return text;
}

// "SUCCESS", or the code of the error a failed reply carries.
std::string outcome(const json::object& reply) {
    const json::value* status = reply.if_contains("status");
    if (status != nullptr && status->is_string() && status->get_string() == "SUCCESS") return "SUCCESS";
    const json::value* error = reply.if_contains("error");
    if (error == nullptr || !error->is_object()) return "FAILED";
    const json::value* code = error->as_object().if_contains("code");
    return code != nullptr && code->is_string() ? std::string(code->get_string()) : "FAILED";
}

// The client's side, in the child: a session over the stand-in with the silence limits above,
// which tells its connection statuses.
struct Client {
    Client(const ScriptedWorkstation& workstation, const LinkLlTimeLimits& limits)
        : session(new LimitedSessionFactory<>(workstation.address(), workstation.port(), 0, limits)) {
        session.setConnectionStatusCallback([this](Status s) { statuses.put(s); });
    }
    // Before the session, which reports into it until it is gone.
    Inbox<Status> statuses;
    LinkJsonSession session;
};

// The workstation answers "/status" at once, and holds "/slow" until the test answers it.
class Workstation {
public:
    Workstation() {
        script.on("/status",
                  [](PeerConnection& peer, const json::object& request) { ScriptedWorkstation::reply(peer, request); });
        script.on("/slow", [this](PeerConnection&, const json::object& request) {
            std::lock_guard lock(mutex);
            slow = request;
            held.notify_all();
        });
        script.on("/hush", [](PeerConnection& peer, const json::object& request) {
            ScriptedWorkstation::reply(peer, request);
            peer.goSilent();
        });
        script.onJob("sleep", [](const json::object&) {
            ScriptedWorkstation::JobRun run;
            run.holdEnd = true;
            return run;
        });
    }

    // The "/slow" request, once it has arrived.
    std::optional<json::object> heldRequest(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        held.wait_for(lock, limit, [this] { return slow.has_value(); });
        return slow;
    }

private:
    std::mutex mutex;
    std::condition_variable held;
    std::optional<json::object> slow;

public:
    // Last, so that its I/O thread stops before the state its scripts use goes.
    ScriptedWorkstation script;
};

// Stops the child for `length` and continues it.
void stopFor(StoppableChild& child, std::chrono::milliseconds length, const std::function<void()>& meanwhile = {}) {
    ASSERT_TRUE(child.stop());
    if (meanwhile) meanwhile();
    // The stop itself: the child cannot run, whatever this thread waits for.
    std::this_thread::sleep_for(length);
    child.resume();
}

// Stops the child more often than a limit has allowances, early in a limit that began at `began`,
// then once more from shortly before the limit's end to past it, doing `meanwhile` during that stop.
void stopEarlyThenAcrossTheEnd(StoppableChild& child, std::chrono::steady_clock::time_point began,
                               std::chrono::milliseconds limit, const std::function<void()>& meanwhile) {
    for (unsigned i = 0; i < EARLY_STOPS; ++i) {
        stopFor(child, EARLY_STOP);
        // The child runs: its waits wake, late, and wait on.
        std::this_thread::sleep_for(EARLY_RUN);
    }
    const auto end = began + limit;
    ASSERT_LT(std::chrono::steady_clock::now(), end - LAST_STOP_BEFORE_THE_END / 2)
        << "the early stops took up the whole limit";
    std::this_thread::sleep_until(end - LAST_STOP_BEFORE_THE_END);
    ASSERT_TRUE(child.stop());
    meanwhile();
    std::this_thread::sleep_until(end + LAST_STOP_PAST_THE_END);
    child.resume();
}

TEST(StoppedClient, KeepsAnIdleConnectionWhoseWorkstationAnswers) {
    if (!StoppableChild::mayStartThreads())
        GTEST_SKIP() << "the client runs in a forked child, which this build cannot give threads";
    Workstation workstation;
    StoppableChild child([&](StoppableChild::Line& line) -> std::string {
        Client client(workstation.script, silenceLimits());
        if (client.session.connect() != ErrorObject{}) return "no connection";
        std::string report = outcome(client.session.sendRequest(json::object{{"do", "/status"}}, REQUEST_TIMEOUT_MS));
        line.say("idle");
        if (!line.hear(LIMIT)) return "no word from the test";
        report += ' ';
        report += outcome(client.session.sendRequest(json::object{{"do", "/status"}}, REQUEST_TIMEOUT_MS));
        report += ' ';
        report += statusesText(client.statuses.all());
        client.session.disconnect();
        return report;
    });
    ASSERT_TRUE(child.started());
    const std::shared_ptr<PeerConnection> peer = workstation.script.workstation.waitForConnection(LIMIT);
    ASSERT_TRUE(peer);
    ASSERT_EQ(child.hear(LIMIT), "idle");

    stopFor(child, STOP);
    EXPECT_FALSE(peer->waitUntilEnded(WATCH)) << "the client gave up a workstation that answers";
    child.say("check");
    EXPECT_EQ(child.hear(LIMIT), "SUCCESS SUCCESS CONNECTED");
}

TEST(StoppedClient, KeepsAJobWithoutLiveDataWhoseWorkstationAnswers) {
    if (!StoppableChild::mayStartThreads())
        GTEST_SKIP() << "the client runs in a forked child, which this build cannot give threads";
    Workstation workstation;
    StoppableChild child([&](StoppableChild::Line& line) -> std::string {
        Client client(workstation.script, silenceLimits());
        client.session.setRequestTimeout(std::chrono::milliseconds(REQUEST_TIMEOUT_MS));
        if (client.session.connect() != ErrorObject{}) return "no connection";
        SleepJob job({3600.0}, JobOptions{});
        auto run = std::async(std::launch::async, [&] { return client.session.doJob(job); });
        // Once the start has reached the workstation, a request answered after it shows that the
        // start's reply has been read as well: nothing is left unread when the stop comes.
        if (!line.hear(LIMIT)) {
            client.session.cancelPendingOperations();
            return "no word from the test";
        }
        line.say(outcome(client.session.sendRequest(json::object{{"do", "/status"}}, REQUEST_TIMEOUT_MS)) == "SUCCESS"
                     ? "running"
                     : "no answer");
        if (!line.hear(LIMIT)) {
            client.session.cancelPendingOperations();
            return "no word from the test";
        }
        // The stop ends the job, when the connection is still there to carry it.
        client.session.sendStop(QueueStopModeEnum::QUEUE_STOP_MODE_FLUSH);
        if (run.wait_for(LIMIT) != std::future_status::ready) {
            client.session.cancelPendingOperations();
            return "the job still runs";
        }
        const ErrorObject ended = run.get();
        std::string report = ended == ErrorObject{} ? "OK" : ended.getMessageFormatted();
        report += job.getLastJobInfo().status_detail == JobStatusDetailEnum::STOPPED_BY_USER ? " STOPPED_BY_USER"
                                                                                             : " NOT_STOPPED_BY_USER";
        report += ' ';
        report += statusesText(client.statuses.all());
        client.session.disconnect();
        return report;
    });
    ASSERT_TRUE(child.started());
    const std::shared_ptr<PeerConnection> peer = workstation.script.workstation.waitForConnection(LIMIT);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(workstation.script.waitForRequests(1, LIMIT));
    ASSERT_TRUE(workstation.script.lastRequest("/job/start"));
    child.say("started");
    ASSERT_EQ(child.hear(LIMIT), "running");

    stopFor(child, STOP);
    EXPECT_FALSE(peer->waitUntilEnded(WATCH)) << "the client gave up a workstation that answers";
    child.say("stop the job");
    EXPECT_EQ(child.hear(LIMIT), "OK STOPPED_BY_USER CONNECTED");
}

TEST(StoppedClient, AsksAndThenGivesUpAWorkstationThatFellSilentMeanwhile) {
    if (!StoppableChild::mayStartThreads())
        GTEST_SKIP() << "the client runs in a forked child, which this build cannot give threads";
    Workstation workstation;
    StoppableChild child([&](StoppableChild::Line& line) -> std::string {
        Client client(workstation.script, silenceLimits());
        if (client.session.connect() != ErrorObject{}) return "no connection";
        // Answered, and from then on the workstation says nothing and reads nothing.
        std::string report = outcome(client.session.sendRequest(json::object{{"do", "/hush"}}, REQUEST_TIMEOUT_MS));
        line.say("hushed");
        if (!line.hear(LIMIT)) return "no word from the test";
        report += client.statuses.waitFor(2, LIMIT) ? " given up" : " still waits";
        report += ' ';
        report += statusesText(client.statuses.all());
        return report;
    });
    ASSERT_TRUE(child.started());
    const std::shared_ptr<PeerConnection> peer = workstation.script.workstation.waitForConnection(LIMIT);
    ASSERT_TRUE(peer);
    ASSERT_EQ(child.hear(LIMIT), "hushed");

    std::size_t swallowedBeforeResume = 0;
    ASSERT_TRUE(child.stop());
    // What the client sent before its stop has been read by the end of the stop.
    std::this_thread::sleep_for(STOP);
    swallowedBeforeResume = peer->bytesSwallowed();
    child.resume();
    EXPECT_TRUE(peer->waitUntilEnded(LIMIT)) << "the client still holds a workstation that says nothing";
    EXPECT_GT(peer->bytesSwallowed(), swallowedBeforeResume) << "the client gave up without asking first";
    child.say("watch");
    EXPECT_EQ(child.hear(LIMIT), "SUCCESS given up CONNECTED,DISCONNECTED");
}

// A stop early in the silence, then one after the workstation had been silent most of half the
// limit: the first tick after the second stop still leaves the workstation half the limit to
// answer, since the early stop took nothing off its silence that needed taking.
TEST(StoppedClient, LeavesAWorkstationHalfTheSilenceLimitAfterAStopThatFollowsAnEarlyOne) {
    if (!StoppableChild::mayStartThreads())
        GTEST_SKIP() << "the client runs in a forked child, which this build cannot give threads";
    LinkLlTimeLimits limits;
    limits.heartbeatTick = 50ms;
    limits.silenceLimit = 4000ms;
    Workstation workstation;
    StoppableChild child([&](StoppableChild::Line& line) -> std::string {
        Client client(workstation.script, limits);
        if (client.session.connect() != ErrorObject{}) return "no connection";
        std::string report = outcome(client.session.sendRequest(json::object{{"do", "/hush"}}, REQUEST_TIMEOUT_MS));
        line.say("hushed");
        if (!line.hear(LIMIT)) return "no word from the test";
        report += client.statuses.waitFor(2, LIMIT) ? " given up" : " still waits";
        return report;
    });
    ASSERT_TRUE(child.started());
    const std::shared_ptr<PeerConnection> peer = workstation.script.workstation.waitForConnection(LIMIT);
    ASSERT_TRUE(peer);
    ASSERT_EQ(child.hear(LIMIT), "hushed");

    stopFor(child, EARLY_STOP);
    // The child listens to a silent workstation for more than half the limit, less than all of it.
    std::this_thread::sleep_for(limits.silenceLimit * 5 / 8);
    stopFor(child, EARLY_STOP);
    const auto resumed = std::chrono::steady_clock::now();
    ASSERT_TRUE(peer->waitUntilEnded(LIMIT)) << "the client still holds a workstation that says nothing";
    EXPECT_GE(std::chrono::steady_clock::now() - resumed, limits.silenceLimit / 2 - WaitInterruption::SLICE)
        << "given up before the workstation had half the limit to answer";
    child.say("watch");
    EXPECT_EQ(child.hear(LIMIT), "SUCCESS given up");
}

// BLOCKING_WATCHED: a blocking call that its caller watches (a script's Ctrl-C check) wakes every
// slice, so stops early in its limit wake it late although they stretch nothing; after as many of
// them as a limit has allowances, the stop across the limit's end, during which the reply arrives,
// still gets its allowance.
enum class Waits { ASYNCHRONOUSLY, BLOCKING, BLOCKING_WATCHED };

class StoppedClientRequest : public testing::TestWithParam<Waits> {};

// The reply is large, so that reading it takes the client's worker a while after the stop: a time
// limit that does not let the worker catch up first ends the request before its reply is read.
TEST_P(StoppedClientRequest, DeliversAReplyThatArrivedWhileItWasStopped) {
    if (!StoppableChild::mayStartThreads())
        GTEST_SKIP() << "the client runs in a forked child, which this build cannot give threads";
    Workstation workstation;
    StoppableChild child([&](StoppableChild::Line&) -> std::string {
        Client client(workstation.script, LinkLlTimeLimits{});
        if (client.session.connect() != ErrorObject{}) return "no connection";
        const json::object request{{"do", "/slow"}};
        std::string report;
        if (GetParam() == Waits::BLOCKING) {
            report = outcome(client.session.sendRequest(request, HELD_REQUEST_TIMEOUT_MS));
        } else if (GetParam() == Waits::BLOCKING_WATCHED) {
            const WaitInterruption::Scope watched([] { return false; });
            report = outcome(client.session.sendRequest(request, static_cast<int>(WATCHED_LIMIT.count())));
        } else {
            std::promise<json::object> reply;
            client.session.sendRequest(
                request, [&reply](const json::object& message) { reply.set_value(message); }, HELD_REQUEST_TIMEOUT_MS);
            std::future<json::object> answered = reply.get_future();
            if (answered.wait_for(LIMIT) != std::future_status::ready) {
                client.session.cancelPendingOperations();
                return "no end";
            }
            report = outcome(answered.get());
        }
        report += ' ';
        report += statusesText(client.statuses.all());
        client.session.disconnect();
        return report;
    });
    ASSERT_TRUE(child.started());
    const std::shared_ptr<PeerConnection> peer = workstation.script.workstation.waitForConnection(LIMIT);
    ASSERT_TRUE(peer);
    const std::optional<json::object> request = workstation.heldRequest(LIMIT);
    ASSERT_TRUE(request);
    const auto asked = std::chrono::steady_clock::now();

    const auto answer = [&] {
        ScriptedWorkstation::reply(*peer, *request, {{"padding", std::string(1024 * 1024, 'x')}});
    };
    if (GetParam() == Waits::BLOCKING_WATCHED) {
        stopEarlyThenAcrossTheEnd(child, asked, WATCHED_LIMIT, answer);
    } else {
        stopFor(child, LONG_STOP, answer);
    }
    EXPECT_EQ(child.hear(LIMIT), "SUCCESS CONNECTED");
}

INSTANTIATE_TEST_SUITE_P(Ways, StoppedClientRequest,
                         testing::Values(Waits::ASYNCHRONOUSLY, Waits::BLOCKING, Waits::BLOCKING_WATCHED),
                         [](const auto& row) {
                             return row.param == Waits::BLOCKING           ? "Blocking"
                                    : row.param == Waits::BLOCKING_WATCHED ? "BlockingWatchedAfterEarlyStops"
                                                                           : "Asynchronous";
                         });

enum class Form { FUTURE, CONDITION };

// The same for a watched wait of either form on its own, made ready by another thread of the child
// that hears the word only once the child runs again, and takes a moment more: well within the
// allowance, far beyond the instant a wait that had spent its allowances on the early stops
// would take to give up.
class StoppedWatchedWait : public testing::TestWithParam<Form> {};

TEST_P(StoppedWatchedWait, EarlyStopsLeaveTheAllowanceToTheStopAcrossItsEnd) {
    if (!StoppableChild::mayStartThreads())
        GTEST_SKIP() << "the wait runs in a forked child, which this build cannot give threads";
    const Form form = GetParam();
    StoppableChild child([form](StoppableChild::Line& line) -> std::string {
        std::promise<void> answered;
        std::future<void> future = answered.get_future();
        std::mutex mutex;
        std::condition_variable wake;
        bool ready = false;
        std::thread answering([&] {
            if (line.hear(2 * WATCHED_LIMIT)) {
                // The moment a reader takes to read what arrived during the stop.
                const auto readUntil = std::chrono::steady_clock::now() + LateWake::CATCH_UP / 5;
                while (std::chrono::steady_clock::now() < readUntil) std::this_thread::yield();
            }
            answered.set_value();
            const std::lock_guard lock(mutex);
            ready = true;
            wake.notify_all();
        });
        line.say("waiting");
        WaitInterruption::Outcome outcome = WaitInterruption::Outcome::READY;
        {
            const WaitInterruption::Scope watched([] { return false; });
            const auto deadline = std::chrono::steady_clock::now() + WATCHED_LIMIT;
            if (form == Form::FUTURE) {
                outcome = WaitInterruption::wait(future, deadline);
            } else {
                std::unique_lock lock(mutex);
                outcome = WaitInterruption::wait(
                    wake, lock, [&] { return ready; }, deadline);
            }
        }
        answering.join();
        return outcome == WaitInterruption::Outcome::READY       ? "READY"
               : outcome == WaitInterruption::Outcome::TIMED_OUT ? "TIMED_OUT"
                                                                 : "INTERRUPTED";
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.hear(LIMIT), "waiting");
    const auto asked = std::chrono::steady_clock::now();
    stopEarlyThenAcrossTheEnd(child, asked, WATCHED_LIMIT, [&] { child.say("answer"); });
    EXPECT_EQ(child.hear(LIMIT), "READY");
}

INSTANTIATE_TEST_SUITE_P(Forms, StoppedWatchedWait, testing::Values(Form::FUTURE, Form::CONDITION),
                         [](const auto& row) { return row.param == Form::FUTURE ? "Future" : "Condition"; });

}  // namespace
