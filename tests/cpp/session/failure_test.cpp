#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "client/vorlan_link.hpp"
#include "jobs_setup.hpp"
#include "json_common/logging/error_factory_json.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "loopback_setup.hpp"
#include "session/resource.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/link_json_session_test_access.hpp"
#include "support/transport/certificate_factory.hpp"
#include "support/transport/loopback_workstation.hpp"
#include "threads/thread_start.hpp"
#include "threads/wait_interruption.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

// How a client session fails, over the real transport and the loopback workstation: callbacks
// that throw, a workstation that stops answering, threads the machine refuses, a cancel that meets
// a call before it has registered.
using namespace jobs_test;
using Access = LinkJsonSessionTestAccess;

namespace {

// A workstation that accepts every job start with JOB_ID and answers every other request; it
// counts the starts.
void acceptJobs(LoopbackWorkstation& workstation, std::atomic<int>* starts = nullptr) {
    workstation.setMessageHandler([starts](PeerConnection& peer, const PeerEvent& e) {
        const json::object request = parse(e);
        if (!request.contains("request_id")) return;
        if (request.at("do") == "/job/start") {
            if (starts != nullptr) ++*starts;
            peer.sendText(text(reply(request, {{"job_info", jobInfoJson(JOB_ID, "RUNNING", "NOT_FINISHED")}})));
        } else {
            peer.sendText(text(reply(request)));
        }
    });
}

// Callbacks that throw, many of them, so that some are called before the callbacks that must still
// see the event and some after (they are called in the order of their addresses).
std::vector<LinkJsonSession::EventCallback> throwingCallbacks(LinkJsonSession& session, EventTypeEnum type) {
    std::vector<LinkJsonSession::EventCallback> callbacks;
    for (int i = 0; i < 16; ++i) {
        callbacks.push_back(std::make_shared<LinkJsonSession::CompletionHandlerType>(
            [](const json::object&) { throw std::runtime_error("a script's callback failed"); }));
        session.setEventHandler(type, callbacks.back());
    }
    return callbacks;
}

std::vector<double> rowTags(ObservedJob& job) {
    std::vector<double> out;
    for (const json::object& e : job.liveRows.all()) {
        out.push_back(e.at("data").as_array()[0].as_array()[0].to_number<double>());
    }
    return out;
}

struct ThrowingCase {
    std::string name;
    EventTypeEnum type;
};

class ThrowingClientWideHandler : public ::testing::TestWithParam<ThrowingCase> {};

}  // namespace

// ---- calls into user code ----------------------------------------------------------------------

// A client-wide handler that throws on a part of the live-data stream hides nothing from the job:
// its rows, and the end of its stream (rows after it are not the job's), arrive as without it.
TEST_P(ThrowingClientWideHandler, HidesNothingFromTheJobsOwnStream) {
    LoopbackWorkstation workstation;
    std::promise<json::value> started;
    workstation.setMessageHandler([&started](PeerConnection& peer, const PeerEvent& e) {
        const json::object request = parse(e);
        if (!request.contains("request_id") || request.at("do") != "/job/start") return;
        peer.sendText(text(reply(request, {{"job_info", jobInfoJson(JOB_ID, "RUNNING", "NOT_FINISHED")}})));
        started.set_value(request.at("request_id"));
    });
    auto client = connected(workstation);
    auto peer = workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);
    const auto throwing = throwingCallbacks(*client, GetParam().type);

    ObservedJob job;
    Inbox<json::object> end;
    client->doJobAsync(job, [&](const json::object& m) { end.put(m); });
    ASSERT_TRUE(job.infos.waitFor(1));
    peer->sendText(
        text(event({{"type", "LIVE_DATA_HEADER"}, {"header", json::object{}}, {"job_info", {{"job_id", JOB_ID}}}})));
    for (int r = 0; r < 10; ++r) peer->sendText(text(event({{"type", "LIVE_DATA_ROWS"}, {"data", {{1.0, 0.0}}}})));
    peer->sendText(text(event({{"type", "LIVE_DATA_FINISHED"}})));
    peer->sendText(text(event({{"type", "LIVE_DATA_ROWS"}, {"data", {{9.0, 0.0}}}})));
    std::future<json::value> requestId = started.get_future();
    ASSERT_EQ(requestId.wait_for(LIMIT), std::future_status::ready);
    peer->sendText(text(jobDone(requestId.get(), jobInfoJson(JOB_ID, "FINISHED", "RUN_TO_COMPLETION"))));
    ASSERT_TRUE(end.waitFor(1));
    Access::settle(*client);
    EXPECT_EQ(rowTags(job), std::vector<double>(10, 1.0));
    for (const auto& callback : throwing) client->clearEventHandler(GetParam().type, callback);
}

INSTANTIATE_TEST_SUITE_P(SessionFailure, ThrowingClientWideHandler,
                         ::testing::Values(ThrowingCase{"Header", EventTypeEnum::LIVE_DATA_HEADER},
                                           ThrowingCase{"Rows", EventTypeEnum::LIVE_DATA_ROWS},
                                           ThrowingCase{"Finished", EventTypeEnum::LIVE_DATA_FINISHED}),
                         ByRowName{});

// The wait for a job started earlier is one of the library's own watchers: client-wide JOB_DONE
// handlers that throw do not keep the end of the job from it.
TEST(SessionFailure, ThrowingJobDoneHandlersDoNotHoldAWaitForAJob) {
    LoopbackWorkstation workstation;
    std::promise<void> listed;
    workstation.setMessageHandler([&listed](PeerConnection& peer, const PeerEvent& e) {
        const json::object request = parse(e);
        if (!request.contains("request_id") || request.at("do") != "/job/list") return;
        peer.sendText(text(reply(request, {{"jobs", json::array{jobInfoJson(JOB_ID, "RUNNING", "NOT_FINISHED")}}})));
        listed.set_value();
    });
    auto client = connected(workstation);
    auto peer = workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);
    const auto throwing = throwingCallbacks(*client, EventTypeEnum::JOB_DONE);

    ObservedJob job;
    JobInfo info;
    info.job_id = JOB_ID;
    job.setLastJobInfo(info);
    std::future<ErrorObject> waited = std::async(std::launch::async, [&] { return client->waitForJobToFinish(job); });
    // The wait has asked for the list (and so registered) before the job ends.
    ASSERT_EQ(listed.get_future().wait_for(LIMIT), std::future_status::ready);
    peer->sendText(text(jobDone("another-clients-request", jobInfoJson(JOB_ID, "FINISHED", "RUN_TO_COMPLETION"))));
    EXPECT_EQ(finish(waited, *client), ErrorObject{});
    for (const auto& callback : throwing) client->clearEventHandler(EventTypeEnum::JOB_DONE, callback);
}

// ---- a workstation that stops answering --------------------------------------------------------

// The close handshake gets a short grace, then the socket is cut: neither a peer that reads
// nothing more nor one whose receive buffer is full holds disconnect for the handshake limit.
TEST(SessionFailure, DisconnectFromASilentWorkstationEndsAfterAShortGrace) {
    static const TestCertificate ca = CertificateFactory::makeCa();
    static const TestCertificate server = CertificateFactory::makeServer(ca);
    for (const bool tls : {false, true})
        for (const bool fillTheSocket : {false, true}) {
            SCOPED_TRACE(std::string(tls ? "TLS, " : "plain, ") +
                         (fillTheSocket ? "writes pending" : "nothing pending"));
            LoopbackWorkstation::Options options;
            if (tls) options.tls = CertificateFactory::identity(server);
            LoopbackWorkstation workstation(options);
            auto client = connected(
                workstation,
                tls ? VorlanLinkConnectionFlags::USE_SSL | VorlanLinkConnectionFlags::SKIP_SSL_CERT_VALIDATION : 0u);
            auto peer = workstation.waitForConnection(LIMIT);
            ASSERT_NE(peer, nullptr);
            peer->stopReading();
            // The read under way still takes one message, and would answer the close handshake:
            // one request uses it up, and from then on the workstation reads nothing.
            const std::size_t readBefore = peer->messagesReceived();
            client->sendRequest(
                json::object{{"do", "/noop"}}, [](const json::object&) {}, 60000);
            ASSERT_TRUE(peer->waitForMessages(readBefore + 1, LIMIT));
            if (fillTheSocket) {
                const json::object large{{"do", "/noop"}, {"padding", std::string(256 * 1024, 'x')}};
                for (int i = 0; i < 64; ++i)
                    client->sendRequest(
                        large, [](const json::object&) {}, 60000);
            }
            std::future<void> closed = std::async(std::launch::async, [&] { client->disconnect(); });
            // Far below the handshake limit of 30 s, far above the grace.
            ASSERT_EQ(closed.wait_for(std::chrono::seconds(8)), std::future_status::ready);
            EXPECT_EQ(client->getConnectionStatus(), VorlanLinkConnectionStatusEnum::DISCONNECTED);
            // The workstation answers again: the client connects anew.
            peer->resumeReading();
            EXPECT_EQ(client->connect(), ErrorObject{});
            client->disconnect();
        }
}

// ---- threads the machine refuses ---------------------------------------------------------------

namespace {

struct RefusedStart {
    std::string name;
    ThreadStart::Kind kind;
    // A name: a numeric address is connected without a lookup thread.
    bool byName = false;
};

class RefusedConnectThread : public ::testing::TestWithParam<RefusedStart> {};

}  // namespace

// A connect whose thread cannot start fails with an error value, leaves nothing claiming the thread,
// and the next connect works.
TEST_P(RefusedConnectThread, FailsTheConnectAndTheNextConnectWorks) {
    LoopbackWorkstation workstation;
    acceptJobs(workstation);
    auto client = std::make_shared<LinkJsonSession>(GetParam().byName ? "localhost" : workstation.address(),
                                                    workstation.port(), 0, "", "");
    ThreadStart::refuseNext(GetParam().kind, 1);
    const ErrorObject refused = client->connect();
    EXPECT_EQ(refused.getErrorCodeEnum(), ErrorCodeEnum::UNEXPECTED_EXCEPTION);
    EXPECT_NE(refused.getMessageFormatted().find("could not start"), std::string::npos)
        << refused.getMessageFormatted();
    EXPECT_FALSE(Access::watchdogRunning(*client));
    client->disconnect();
    EXPECT_EQ(client->getConnectionStatus(), VorlanLinkConnectionStatusEnum::DISCONNECTED);

    EXPECT_EQ(client->connect(), ErrorObject{});
    EXPECT_TRUE(LinkJsonSession::wasSuccessful(client->sendRequest(json::object{{"do", "/noop"}}, 5000)));
    client->disconnect();
}

INSTANTIATE_TEST_SUITE_P(SessionFailure, RefusedConnectThread,
                         ::testing::Values(RefusedStart{"Connect", ThreadStart::Kind::CONNECT},
                                           RefusedStart{"Worker", ThreadStart::Kind::WORKER},
                                           RefusedStart{"Lookup", ThreadStart::Kind::LOOKUP, true},
                                           RefusedStart{"Watchdog", ThreadStart::Kind::WATCHDOG}),
                         ByRowName{});

// The facade reports the same and stays usable.
TEST(SessionFailure, AClientWhoseWorkerCannotStartReportsItAndConnectsNextTime) {
    LoopbackWorkstation workstation;
    VorlanLink link(workstation.address(), workstation.port(), 0, "", "");
    ThreadStart::refuseNext(ThreadStart::Kind::WORKER, 1);
    EXPECT_EQ(link.connect().getErrorCodeEnum(), ErrorCodeEnum::UNEXPECTED_EXCEPTION);
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(link.connect(), ErrorObject{});
    EXPECT_TRUE(link.isConnected());
    link.disconnect();
}

// A callback thread that cannot start leaves its completions queued: the next start runs them, and
// while it still cannot start, disconnect runs them itself instead of waiting for ever.
TEST(SessionFailure, CompletionsOfARefusedCallbackThreadRunLaterAndDisconnectEnds) {
    for (const unsigned refusals : {1u, 1000000u}) {
        SCOPED_TRACE(refusals == 1 ? "refused once" : "refused throughout");
        LoopbackWorkstation workstation;
        acceptJobs(workstation);
        auto client = connected(workstation);
        Access::settle(*client);
        ThreadStart::refuseNext(ThreadStart::Kind::CALLBACKS, refusals);
        Inbox<json::object> replies;
        client->sendRequest(
            json::object{{"do", "/noop"}}, [&](const json::object& m) { replies.put(m); }, 5000);
        client->sendRequest(
            json::object{{"do", "/noop"}}, [&](const json::object& m) { replies.put(m); }, 5000);
        if (refusals == 1) {
            EXPECT_TRUE(replies.waitFor(2));
        } else {
            ASSERT_TRUE(eventually([&] { return Access::pendingRequests(*client) == 0; }));
        }
        std::future<void> closed = std::async(std::launch::async, [&] { client->disconnect(); });
        ASSERT_EQ(closed.wait_for(LIMIT), std::future_status::ready);
        EXPECT_EQ(replies.all().size(), 2u);
        ThreadStart::refuseNext(ThreadStart::Kind::CALLBACKS, 0);

        // The session is whole again: it connects and calls back.
        EXPECT_EQ(client->connect(), ErrorObject{});
        client->sendRequest(
            json::object{{"do", "/noop"}}, [&](const json::object& m) { replies.put(m); }, 5000);
        EXPECT_TRUE(replies.waitFor(3));
        client->disconnect();
    }
}

// A lone completion posted while the callback thread is refused does not wait for a later post:
// the session tries the start again by itself.
TEST(SessionFailure, ALoneCompletionOfARefusedCallbackThreadIsDelivered) {
    LoopbackWorkstation workstation;
    acceptJobs(workstation);
    auto client = connected(workstation);
    // The loop ends here; the next post must start a new callback thread.
    Access::settle(*client);
    ThreadStart::refuseNext(ThreadStart::Kind::CALLBACKS, 1);
    Inbox<json::object> replies;
    client->sendRequest(
        json::object{{"do", "/noop"}}, [&](const json::object& m) { replies.put(m); }, 5000);
    EXPECT_TRUE(replies.waitFor(1));
    client->disconnect();
}

// The job's own code (its job information, its failure mark) runs with no lock of the session
// held: it may call back into the session from there.
TEST(SessionFailure, JobInformationReachesTheJobWithNoLibraryLockHeld) {
    LoopbackWorkstation workstation;
    acceptJobs(workstation);
    auto client = connected(workstation);
    class CancellingJob : public ObservedJob {
    public:
        explicit CancellingJob(LinkJsonSession& session) : session(session) {}
        void setLastJobInfo(const JobInfo& info) override {
            ObservedJob::setLastJobInfo(info);
            if (info.job_id != JOB_ID || reentered.exchange(true)) return;
            // From another thread, as a script's other thread would; then from this very one.
            std::future<std::size_t> pending =
                std::async(std::launch::async, [this] { return Access::pendingJobs(session); });
            registryFree = pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            session.cancelPendingOperations();
        }
        LinkJsonSession& session;
        std::atomic<bool> reentered{false};
        std::atomic<bool> registryFree{false};
    } job(*client);
    Inbox<json::object> end;
    client->doJobAsync(job, [&](const json::object& m) { end.put(m); });
    ASSERT_TRUE(end.waitFor(1));
    EXPECT_TRUE(job.registryFree.load());
    EXPECT_EQ(json::value_to<ErrorObject>(end.all()[0].at("error")).getErrorCodeEnum(),
              ErrorCodeEnum::STOPPED_MANUALLY);
    client->disconnect();
}

// ---- a caller that gives up --------------------------------------------------------------------

// Every wait of a blocking call ends when its caller gives up (a script's Ctrl-C), also a download
// waiting for the slot that another download holds, and the session stays usable.
TEST(SessionFailure, ACallerWhoGivesUpEndsEveryKindOfWait) {
    LoopbackWorkstation workstation;
    // Answers every request except "/hold", whose reply never comes; a download's content never
    // comes either.
    workstation.setMessageHandler([](PeerConnection& peer, const PeerEvent& e) {
        const json::object request = parse(e);
        if (!request.contains("request_id")) return;
        if (request.at("do") == "/job/start") {
            peer.sendText(text(reply(request, {{"job_info", jobInfoJson(JOB_ID, "RUNNING", "NOT_FINISHED")}})));
        } else if (request.at("do") != "/hold") {
            peer.sendText(text(reply(request)));
        }
    });
    auto client = connected(workstation);
    Access::setDownloadTimeout(*client, std::chrono::seconds(60));
    client->setRequestTimeout(std::chrono::seconds(60));
    // Holds the download slot for the download case below.
    std::future<ErrorObject> holder = std::async(std::launch::async, [&] {
        Resource held = jobResult("result-1");
        std::string out;
        return client->retrieveFullResource(held, out, 0);
    });
    ASSERT_TRUE(eventually([&] { return Access::downloadPending(*client); }));

    const auto givingUp = [](auto call) {
        return std::async(std::launch::async, [call] {
            const WaitInterruption::Scope scope([] { return true; });
            return call();
        });
    };
    std::vector<std::pair<std::string, std::future<ErrorObject>>> calls;
    calls.emplace_back("request", givingUp([&] {
                           return LinkJsonSession::getError(client->sendRequest(json::object{{"do", "/hold"}}, 60000));
                       }));
    calls.emplace_back("job", givingUp([&] {
                           ObservedJob job;
                           return client->doJob(job);
                       }));
    calls.emplace_back("download waiting for the slot", givingUp([&] {
                           Resource waiting = jobResult("result-2");
                           std::string out;
                           return client->retrieveFullResource(waiting, out, 0);
                       }));
    for (auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        ASSERT_EQ(call.wait_for(LIMIT), std::future_status::ready);
        EXPECT_EQ(call.get().getErrorCodeEnum(), ErrorCodeEnum::STOPPED_MANUALLY);
    }
    client->cancelPendingOperations();
    EXPECT_EQ(holder.wait_for(LIMIT), std::future_status::ready);
    EXPECT_EQ(Access::pendingJobs(*client), 0u);
    EXPECT_TRUE(LinkJsonSession::wasSuccessful(client->sendRequest(json::object{{"do", "/noop"}}, 5000)));
    client->disconnect();
}

// ---- disconnect and cancel -------------------------------------------------------------------

// Two disconnects at once: neither returns while the callback running at that moment runs on.
TEST(SessionFailure, EveryConcurrentDisconnectWaitsForTheRunningCallback) {
    LoopbackWorkstation workstation;
    VorlanLink link(workstation.address(), workstation.port(), 0, "", "");
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> returned{false};
    std::atomic<bool> first{true};
    link.setConnectionStatusCallback([&](VorlanLinkConnectionStatusEnum status) {
        if (status != VorlanLinkConnectionStatusEnum::CONNECTED || !first.exchange(false)) return;
        entered.set_value();
        released.wait();
        returned = true;
    });
    ASSERT_EQ(link.connect(), ErrorObject{});
    ASSERT_EQ(entered.get_future().wait_for(LIMIT), std::future_status::ready);

    const auto disconnecting = [&] {
        link.disconnect();
        return returned.load();
    };
    std::future<bool> a = std::async(std::launch::async, disconnecting);
    // The second starts once the first has taken the session away.
    ASSERT_TRUE(eventually([&] { return !link.isConnected(); }));
    std::future<bool> b = std::async(std::launch::async, disconnecting);
    // Either would return now if it did not wait for the callback.
    EXPECT_EQ(b.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
}

// A cancel that comes after a run began but before the run registered its job still ends the run;
// nothing is started on the workstation.
TEST(SessionFailure, ACancelBetweenAJobsStartAndItsRegistrationEndsTheRun) {
    LoopbackWorkstation workstation;
    std::atomic<int> starts{0};
    acceptJobs(workstation, &starts);
    auto client = connected(workstation);
    auto peer = workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);

    // The job registers its live data before its start is sent: the cancel comes right there.
    class CancelledWhileRegistering : public ObservedJob {
    public:
        explicit CancelledWhileRegistering(LinkJsonSession& session) : session(session) {}
        void setEventHandlers(SessionEventRegistry& registry) override {
            ObservedJob::setEventHandlers(registry);
            session.cancelPendingOperations();
        }
        LinkJsonSession& session;
    } job(*client);

    std::future<ErrorObject> run = std::async(std::launch::async, [&] { return client->doJob(job); });
    const ErrorObject outcome = finish(run, *client);
    EXPECT_EQ(outcome.getErrorCodeEnum(), ErrorCodeEnum::STOPPED_MANUALLY);
    EXPECT_EQ(Access::pendingJobs(*client), 0u);
    EXPECT_TRUE(LinkJsonSession::wasSuccessful(client->sendRequest(json::object{{"do", "/noop"}}, 5000)));
    EXPECT_EQ(starts.load(), 0);
    client->disconnect();
}

namespace {

// A call held where it has registered but not yet sent, while the connection ends and a new one
// is made: which point holds it, and the call.
struct HeldCallCase {
    std::string name;
    SessionCallHold::Point point;
    std::function<ErrorObject(LinkJsonSession& session, ObservedJob& job)> call;
};

class CallHeldAcrossAReconnect : public ::testing::TestWithParam<HeldCallCase> {};

void PrintTo(const HeldCallCase& row, std::ostream* out) {
    *out << row.name;
}

// What the workstation read on one connection, up to and with the reply to a last request: the
// action of every text message.
std::vector<std::string> actionsRead(LinkJsonSession& session, PeerConnection& peer) {
    EXPECT_TRUE(LinkJsonSession::wasSuccessful(session.sendRequest(json::object{{"do", "/noop"}}, 5000)));
    std::vector<std::string> read;
    while (std::optional<PeerEvent> event = peer.nextEvent(std::chrono::milliseconds(0))) {
        if (event->kind == PeerEventKind::TEXT) read.emplace_back(parse(*event).at("do").as_string());
    }
    return read;
}

}  // namespace

// A disconnect that comes while a call has registered but not yet sent ends the call with the
// connection's end; released after a reconnect, the call sends nothing on the new connection
// (a job would run there while its caller was told it failed), nor on the old one.
TEST_P(CallHeldAcrossAReconnect, EndsWithTheConnectionAndSendsNothingOnTheNext) {
    LoopbackWorkstation workstation;
    acceptJobs(workstation);
    auto client = connected(workstation);
    auto first = workstation.waitForConnection(LIMIT);
    ASSERT_NE(first, nullptr);

    std::promise<void> reached;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    const SessionCallHold::Point point = GetParam().point;
    Access::holdCalls(*client, [&, released](SessionCallHold::Point at) {
        if (at != point || held.exchange(true)) return;
        reached.set_value();
        // Bounded: a test that fails never leaves the call behind.
        EXPECT_EQ(released.wait_for(LIMIT), std::future_status::ready);
    });

    ObservedJob job;
    std::future<ErrorObject> call = std::async(std::launch::async, [&] { return GetParam().call(*client, job); });
    ASSERT_EQ(reached.get_future().wait_for(LIMIT), std::future_status::ready);
    client->disconnect();
    ASSERT_EQ(client->connect(), ErrorObject{});
    auto second = workstation.waitForConnection(LIMIT);
    ASSERT_NE(second, nullptr);
    release.set_value();

    const ErrorObject outcome = finish(call, *client);
    expectError(outcome, ErrorFactory::makeError<ErrorCodeEnum::CONNECTION_WAS_CLOSED>());
    EXPECT_EQ(actionsRead(*client, *second), std::vector<std::string>{"/noop"});
    std::vector<std::string> onFirst;
    while (std::optional<PeerEvent> event = first->nextEvent(std::chrono::milliseconds(0))) {
        if (event->kind == PeerEventKind::TEXT) onFirst.emplace_back(parse(*event).at("do").as_string());
    }
    EXPECT_EQ(onFirst, std::vector<std::string>{});
    EXPECT_EQ(Access::pendingJobs(*client), 0u);
    EXPECT_EQ(Access::pendingRequests(*client), 0u);
    client->disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallHeldAcrossAReconnect,
    ::testing::Values(
        HeldCallCase{"JobBetweenItsRegistrationAndItsStartRequests", SessionCallHold::Point::JOB_REGISTERED,
                     [](LinkJsonSession& session, ObservedJob& job) { return session.doJob(job); }},
        HeldCallCase{"JobStartRegisteredNotHandedOver", SessionCallHold::Point::REQUEST_REGISTERED,
                     [](LinkJsonSession& session, ObservedJob& job) { return session.doJob(job); }},
        HeldCallCase{"RequestRegisteredNotHandedOver", SessionCallHold::Point::REQUEST_REGISTERED,
                     [](LinkJsonSession& session, ObservedJob&) {
                         const json::object reply = session.sendRequest(json::object{{"do", "/held"}}, 5000);
                         return LinkJsonSession::getError(reply);
                     }}),
    ByRowName{});

namespace {

// A workstation that answers every request (a job start with a running job) and stops reading
// once it has answered "/sync"; then one large request of the client holds the write, and what the
// client queues behind it waits in the send queue until the workstation reads again.
struct StalledWrite {
    LoopbackWorkstation workstation;
    std::shared_ptr<LinkJsonSession> client;
    std::shared_ptr<PeerConnection> peer;
    // Far larger than what the sockets buffer: its write cannot end while the workstation reads nothing.
    const std::string padding = std::string(32 * 1024 * 1024, 'x');
    Inbox<json::object> large;

    // The calls queued behind the large request end by `requestTimeout` unless they set their own.
    void stall(std::chrono::milliseconds requestTimeout) {
        workstation.setMessageHandler([](PeerConnection& peer, const PeerEvent& e) {
            const json::object request = parse(e);
            if (!request.contains("request_id")) return;
            if (request.at("do") == "/job/start") {
                peer.sendText(text(reply(request, {{"job_info", jobInfoJson(JOB_ID, "RUNNING", "NOT_FINISHED")}})));
                return;
            }
            peer.sendText(text(reply(request)));
            if (request.at("do") == "/sync") peer.stopReading();
        });
        client = connected(workstation);
        client->setRequestTimeout(requestTimeout);
        peer = workstation.waitForConnection(LIMIT);
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(LinkJsonSession::wasSuccessful(client->sendRequest(json::object{{"do", "/sync"}}, 5000)));
        client->sendRequest(
            json::object{{"do", "/settings/set"}, {"settings", {{"padding", padding}}}},
            [&](const json::object& m) { large.put(m); }, 60000);
        ASSERT_TRUE(peer->waitForUnreadBytes(LIMIT));
    }

    // Lets the workstation read again and returns the action of every request it has read, once
    // the reply to a last request has come (so everything sent before it has been read).
    std::vector<std::string> readOnceResumed() {
        peer->resumeReading();
        EXPECT_TRUE(LinkJsonSession::wasSuccessful(client->sendRequest(json::object{{"do", "/noop"}}, 30000)));
        std::vector<std::string> read;
        while (std::optional<PeerEvent> event = peer->nextEvent(std::chrono::milliseconds(0))) {
            if (event->kind != PeerEventKind::TEXT) continue;
            const json::object request = parse(*event);
            read.emplace_back(request.at("do").as_string());
            if (read.back() == "/settings/set") {
                EXPECT_EQ(request.at("settings").at("padding").as_string().size(), padding.size());
            }
        }
        return read;
    }
};

const std::vector<std::string> ONLY_THE_LARGE_REQUEST{"/sync", "/settings/set", "/noop"};

}  // namespace

// A workstation that stops reading holds one large request in the write; a job start and a plain
// request queued behind it are taken back by the cancel that ends them: they end as cancelled and
// the workstation, once it reads again, receives the large request whole and nothing of theirs.
TEST(SessionFailure, ACancelWithdrawsTheQueuedTextsOfTheCallsItEnds) {
    StalledWrite stalled;
    // No time limit of the test's calls runs out before the cancel.
    ASSERT_NO_FATAL_FAILURE(stalled.stall(std::chrono::minutes(1)));
    auto& client = stalled.client;
    ObservedJob job;
    Inbox<json::object> jobEnd;
    client->doJobAsync(job, [&](const json::object& m) { jobEnd.put(m); });
    Inbox<json::object> status;
    client->sendRequest(
        json::object{{"do", "/status"}}, [&](const json::object& m) { status.put(m); }, 60000);

    client->cancelPendingOperations();
    ASSERT_TRUE(jobEnd.waitFor(1, LIMIT));
    ASSERT_TRUE(status.waitFor(1, LIMIT));
    ASSERT_TRUE(stalled.large.waitFor(1, LIMIT));
    EXPECT_EQ(errorNumber(status.all()[0]), 65539u);
    // The large request was under way: it counts as sent, and its call ends as a sent one does.
    EXPECT_EQ(errorNumber(stalled.large.all()[0]), 65539u);
    const json::object end = jobEnd.all()[0];
    EXPECT_EQ(end.at("job_info").at("job_id"), "void");
    EXPECT_EQ(end.at("job_info").at("status_detail"), "FAILED_TO_CREATE");
    EXPECT_EQ(errorNumber(end), 65539u);

    EXPECT_EQ(stalled.readOnceResumed(), ONLY_THE_LARGE_REQUEST);
    client->disconnect();
}

namespace {

struct TimedOutCall {
    std::string name;
    // Makes the call behind the stalled write and returns the error its time limit ended it with.
    std::function<json::object(LinkJsonSession&)> call;
    friend void PrintTo(const TimedOutCall& c, std::ostream* os) { *os << c.name; }
};

json::object timedOutError(const json::object& reply) {
    return reply.at("error").as_object();
}

class TimeLimitBehindAStalledWrite : public ::testing::TestWithParam<TimedOutCall> {};

}  // namespace

// A call whose time limit runs out while its text still waits behind a large write ends as timed
// out and has sent nothing: once the workstation reads again, it receives the large request whole
// and nothing of that call (a job start above all, or the job would run unobserved).
TEST_P(TimeLimitBehindAStalledWrite, TakesBackTheTextOfTheCallItEnds) {
    StalledWrite stalled;
    ASSERT_NO_FATAL_FAILURE(stalled.stall(std::chrono::milliseconds(300)));
    const json::object error = GetParam().call(*stalled.client);
    EXPECT_EQ(error.at("code"), "OPERATION_TIMED_OUT");
    EXPECT_EQ(Access::pendingRequests(*stalled.client), 1u);  // the large request's
    // A download whose request never left is owed no content: the next one does not wait for it.
    EXPECT_FALSE(Access::downloadOwed(*stalled.client));

    EXPECT_EQ(stalled.readOnceResumed(), ONLY_THE_LARGE_REQUEST);
    ASSERT_TRUE(stalled.large.waitFor(1, LIMIT));
    EXPECT_TRUE(LinkJsonSession::wasSuccessful(stalled.large.all()[0]));
    stalled.client->disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    SessionFailure, TimeLimitBehindAStalledWrite,
    ::testing::Values(TimedOutCall{"BlockingRequest",
                                   [](LinkJsonSession& client) {
                                       return timedOutError(client.sendRequest(json::object{{"do", "/status"}}, -1));
                                   }},
                      TimedOutCall{"AsynchronousRequest",
                                   [](LinkJsonSession& client) {
                                       Inbox<json::object> replies;
                                       client.sendRequest(
                                           json::object{{"do", "/status"}},
                                           [&](const json::object& m) { replies.put(m); }, -1);
                                       EXPECT_TRUE(replies.waitFor(1, LIMIT));
                                       return timedOutError(replies.all().at(0));
                                   }},
                      TimedOutCall{"BlockingJobStart",
                                   [](LinkJsonSession& client) {
                                       ObservedJob job;
                                       const ErrorObject error = client.doJob(job);
                                       EXPECT_EQ(job.getLastJobInfo().job_id, "void");
                                       return json::value_from(error).as_object();
                                   }},
                      TimedOutCall{"AsynchronousJobStart",
                                   [](LinkJsonSession& client) {
                                       ObservedJob job;
                                       Inbox<json::object> ends;
                                       client.doJobAsync(job, [&](const json::object& m) { ends.put(m); });
                                       EXPECT_TRUE(ends.waitFor(1, LIMIT));
                                       const json::object end = ends.all().at(0);
                                       EXPECT_EQ(end.at("job_info").at("status_detail"), "FAILED_TO_CREATE");
                                       return timedOutError(end);
                                   }},
                      TimedOutCall{
                          "Download",
                          [](LinkJsonSession& client) {
                              Resource resource = jobResult("result");
                              std::string content;
                              return json::value_from(client.retrieveFullResource(resource, content, 0)).as_object();
                          }}),
    ByRowName{});

// A download whose request a cancel takes back from the send queue is owed nothing: its content
// cannot come, so the next download does not wait for it.
TEST(SessionFailure, ACancelledDownloadWhoseRequestNeverLeftIsOwedNothing) {
    StalledWrite stalled;
    ASSERT_NO_FATAL_FAILURE(stalled.stall(std::chrono::minutes(1)));
    auto& client = stalled.client;
    std::promise<ErrorObject> downloaded;
    std::thread downloading([&] {
        Resource resource = jobResult("result");
        std::string content;
        downloaded.set_value(client->retrieveFullResource(resource, content, 0));
    });
    // Its request waits behind the large one.
    const bool waiting = eventually([&] { return Access::pendingRequests(*client) == 2; });

    client->cancelPendingOperations();
    std::future<ErrorObject> outcome = downloaded.get_future();
    const bool ended = outcome.wait_for(LIMIT) == std::future_status::ready;
    if (!ended) client->disconnect();
    downloading.join();
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(ended);
    EXPECT_EQ(outcome.get().getErrorCodeEnum(), ErrorCodeEnum::STOPPED_MANUALLY);
    EXPECT_FALSE(Access::downloadOwed(*client));
    EXPECT_EQ(stalled.readOnceResumed(), ONLY_THE_LARGE_REQUEST);
    client->disconnect();
}
