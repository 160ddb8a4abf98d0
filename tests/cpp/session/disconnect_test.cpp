#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>

#include "jobs_setup.hpp"
#include "loopback_setup.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/loopback_workstation.hpp"

// A disconnect and the session's destruction behind completions that start the next operation,
// the usual way to keep one going: a poller whose reply handler asks again, a measurement whose
// end handler starts the job again. Over the real transport and the loopback workstation.
using namespace jobs_test;

namespace {

// An operation that its own completion starts again, until told to stop; it counts its rounds.
struct Loop {
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    // Rounds that the workstation answered: the loop went round over the connection.
    std::atomic<long> answered{0};
};

struct LoopCase {
    std::string name;
    // Starts the loop on `session`; every completion starts the next round unless told to stop.
    std::function<void(LinkJsonSession& session, Loop& loop, ObservedJob& job)> start;
};

void pollStatus(LinkJsonSession& session, Loop& loop) {
    session.sendRequest(
        json::object{{"do", "/status"}},
        [&session, &loop](const json::object& reply) {
            ++loop.rounds;
            if (LinkJsonSession::wasSuccessful(reply)) ++loop.answered;
            if (!loop.stop.load()) pollStatus(session, loop);
        },
        5000);
}

void runJobAgain(LinkJsonSession& session, Loop& loop, ObservedJob& job) {
    session.doJobAsync(job, [&session, &loop, &job](const json::object& done) {
        ++loop.rounds;
        if (!done.contains("error")) ++loop.answered;
        if (!loop.stop.load()) runJobAgain(session, loop, job);
    });
}

// Answers a status request, and a job start with a running job that ends at once.
void answerEverything(LoopbackWorkstation& workstation) {
    workstation.setMessageHandler([](PeerConnection& peer, const PeerEvent& e) {
        const json::object request = parse(e);
        if (!request.contains("request_id")) return;
        if (request.at("do") == "/job/start") {
            peer.sendText(text(reply(request, {{"job_info", jobInfoJson(JOB_ID, "RUNNING", "NOT_FINISHED")}})));
            peer.sendText(text(jobDone(request.at("request_id"), jobInfoJson(JOB_ID, "FINISHED", "NORMAL"))));
            return;
        }
        peer.sendText(text(reply(request)));
    });
}

class DisconnectBehindARestartingLoop : public ::testing::TestWithParam<LoopCase> {};

void PrintTo(const LoopCase& row, std::ostream* out) {
    *out << row.name;
}

}  // namespace

// The disconnect returns once the callback running at that moment and the completions of its own
// end have run; what those start (and fails at once, and completes) runs after it, on the callback
// thread. The destruction refuses what its completions start, so it ends too.
TEST_P(DisconnectBehindARestartingLoop, ReturnsAndSoDoesTheDestruction) {
    LoopbackWorkstation workstation;
    answerEverything(workstation);
    Loop loop;
    ObservedJob job;
    // Owned alone, so that the destruction comes when the test asks for it and nothing queued
    // keeps the session alive.
    auto session = std::make_unique<LinkJsonSession>(workstation.address(), workstation.port(), 0, "", "");
    ASSERT_EQ(session->connect(), ErrorObject{});
    GetParam().start(*session, loop, job);
    ASSERT_TRUE(eventually([&] { return loop.answered.load() >= 3; }));

    // Bounded: should either hang, the loop is stopped so that the test can end.
    const auto bounded = [&](std::future<void>& call, const char* what) {
        if (call.wait_for(LIMIT) == std::future_status::ready) return true;
        ADD_FAILURE() << what << " did not return behind the restarting loop";
        loop.stop = true;
        call.wait();
        return false;
    };

    std::future<void> disconnecting = std::async(std::launch::async, [&] { session->disconnect(); });
    const bool disconnected = bounded(disconnecting, "disconnect");
    EXPECT_EQ(session->getConnectionStatus(), VorlanLinkConnectionStatusEnum::DISCONNECTED);
    if (disconnected) {
        // The loop goes on after the disconnect, each round failing at once.
        const long atReturn = loop.rounds.load();
        EXPECT_TRUE(eventually([&] { return loop.rounds.load() > atReturn + 3; }));
    }

    std::future<void> destroying = std::async(std::launch::async, [&] { session.reset(); });
    bounded(destroying, "the destruction");
    // Nothing of the loop is left to run: the destruction refused its last round.
    const long afterDestruction = loop.rounds.load();
    loop.stop = true;
    EXPECT_EQ(loop.rounds.load(), afterDestruction);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, DisconnectBehindARestartingLoop,
    ::testing::Values(LoopCase{"StatusPollerAsksAgainFromItsReply",
                               [](LinkJsonSession& session, Loop& loop, ObservedJob&) { pollStatus(session, loop); }},
                      LoopCase{"JobStartsAgainFromItsEnd", [](LinkJsonSession& session, Loop& loop,
                                                              ObservedJob& job) { runJobAgain(session, loop, job); }}),
    ByRowName{});
