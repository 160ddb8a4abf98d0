// What a script does from inside a callback: disconnect, cancel, ask again (blocking or not), or
// drop the client altogether. Every combination must end within a time limit, and every pending
// operation must be completed exactly once, over the real transport against the loopback stand-in.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "client/vorlan_link.hpp"
#include "events/vorlanlinkeventhandler.hpp"
#include "scripted_workstation.hpp"
#include "session/link_json_session.hpp"
#include "support/session/session_fixture.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace json = boost::json;
using namespace client_test;

namespace {

using Status = VorlanLinkConnectionStatusEnum;

// Where the call is made from: the completion of an answered request, the completion of one that
// timed out, a handler for a pushed event, a job's live data, the status change to DISCONNECTED,
// or the end of a job.
enum class Inside {
    REQUEST_COMPLETION,
    TIMEOUT_COMPLETION,
    EVENT_HANDLER,
    LIVE_DATA_HANDLER,
    STATUS_CALLBACK,
    JOB_DONE
};
enum class Call { DISCONNECT, CANCEL_PENDING, BLOCKING_REQUEST, ASYNC_REQUEST, DROP_CLIENT };

struct Case {
    Inside inside;
    Call call;
};

// These texts become part of the test names, so they must stay distinct and hold only letters,
// digits or underscores.
const char* name(Inside inside) {
    switch (inside) {
        case Inside::REQUEST_COMPLETION:
            return "RequestCompletion";
        case Inside::TIMEOUT_COMPLETION:
            return "TimeoutCompletion";
        case Inside::EVENT_HANDLER:
            return "EventHandler";
        case Inside::LIVE_DATA_HANDLER:
            return "LiveDataHandler";
        case Inside::STATUS_CALLBACK:
            return "StatusCallback";
        case Inside::JOB_DONE:
            return "JobDoneCallback";
    }
    return "?";
}

const char* name(Call call) {
    switch (call) {
        case Call::DISCONNECT:
            return "Disconnect";
        case Call::CANCEL_PENDING:
            return "CancelPending";
        case Call::BLOCKING_REQUEST:
            return "BlockingRequest";
        case Call::ASYNC_REQUEST:
            return "AsyncRequest";
        case Call::DROP_CLIENT:
            return "DropClient";
    }
    return "?";
}

// googletest finds this by argument-dependent lookup and prints a failing parameter as, for
// example, "JobDone" case text joined to the call: JobDoneCallback_Disconnect.
void PrintTo(const Case& c, std::ostream* os) {
    *os << name(c.inside) << "_" << name(c.call);
}

// The error numbers the held request may end with: CLOSED when the connection ends under it,
// STOPPED when it is cancelled by hand.
constexpr std::uint64_t CLOSED = 0x1004;
constexpr std::uint64_t STOPPED = 0x10003;

// Completions of one operation: how often, and the error number of the first.
struct Completions {
    std::atomic<int> count{0};
    std::atomic<std::uint64_t> firstError{0};
    void record(const json::object& message) {
        // fetch_add returns the count before the increment, so only the first completion stores
        // its error. A second one raises the count to 2 and leaves the first error readable.
        if (count.fetch_add(1) == 0) {
            const json::value* error = message.if_contains("error");
            // A message without an error object records 0, the same as before any completion, so
            // the count has to be checked as well.
            firstError = error != nullptr && error->is_object() ? error->at("number").to_number<std::uint64_t>() : 0;
        }
    }
};

// A job whose live data reaches `onRows`.
class LiveJob : public FakeJob {
public:
    std::function<void()> onRows;
    void setEventHandlers(SessionEventRegistry& session) override {
        // The handler is kept in a member because removeEventHandlers must name the same pointer
        // that was registered. It captures this, so the job must outlive any call of the handler.
        callback = std::make_shared<LinkJsonSession::CompletionHandlerType>([this](const json::object&) {
            // onRows stays empty in the JOB_DONE case, where the rows still arrive and are
            // ignored.
            if (onRows) onRows();
        });
        session.setEventHandler(EventTypeEnum::LIVE_DATA_ROWS, callback);
    }
    void removeEventHandlers(SessionEventRegistry& session) override {
        session.clearEventHandler(EventTypeEnum::LIVE_DATA_ROWS, callback);
    }
    LinkJsonSession::EventCallback callback;
};

// The client's only owner, as the facade is: dropping it from a callback must be safe.
class Owner {
public:
    void hold(std::shared_ptr<LinkJsonSession> s) {
        std::lock_guard lock(mutex);
        session = std::move(s);
    }
    // The caller gets its own reference, so a drop by another thread cannot end the session while
    // the caller is using it.
    std::shared_ptr<LinkJsonSession> get() {
        std::lock_guard lock(mutex);
        return session;
    }
    // Locals are destroyed in reverse order: the lock is released first, then the last reference
    // goes. Were the session destroyed under the mutex, a callback run by its destructor that
    // called get() would block on it. A second drop moves a null pointer and does nothing.
    void drop() {
        std::shared_ptr<LinkJsonSession> last;
        std::lock_guard lock(mutex);
        last = std::move(session);
    }

private:
    std::mutex mutex;
    std::shared_ptr<LinkJsonSession> session;
};

class CallbackReentry : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        workstation.on("/id", [](PeerConnection& peer, const json::object& request) {
            ScriptedWorkstation::reply(peer, request, {{"workstation", {{"protocol_version", 12}}}});
        });
        // Never answers, so a request sent here stays pending until its timeout, a cancel or the
        // end of the connection.
        workstation.on("/hold", [](PeerConnection&, const json::object&) {});
        workstation.on("/push_event", [](PeerConnection& peer, const json::object& request) {
            ScriptedWorkstation::reply(peer, request);
            peer.sendText(json::serialize(
                json::object{{"type", "EVENT"},
                             {"event", {{"type", "MESSAGE_FROM_SERVER"}, {"message", {{"severity", "DEBUG"}}}}}}));
        });
        // The reply goes out before the close, so the request itself can complete normally and the
        // held one is left for the disconnect to end.
        workstation.on("/close", [](PeerConnection& peer, const json::object& request) {
            ScriptedWorkstation::reply(peer, request);
            peer.close();
        });
        // Plays a whole job in one go: the start reply, a live data header, one row, then JOB_DONE
        // with the request_id of the start request. No further request is needed to reach either
        // job callback.
        workstation.on("/job/start", [](PeerConnection& peer, const json::object& request) {
            ScriptedWorkstation::reply(peer, request, {{"job_info", jobInfoJson("job-0001", "RUNNING", {})}});
            peer.sendText(json::serialize(json::object{
                {"type", "EVENT"}, {"event", {{"type", "LIVE_DATA_HEADER"}, {"header", json::object{}}}}}));
            peer.sendText(json::serialize(
                json::object{{"type", "EVENT"}, {"event", {{"type", "LIVE_DATA_ROWS"}, {"data", {{1.0, 2.0}}}}}}));
            peer.sendText(json::serialize(json::object{{"type", "JOB_DONE"},
                                                       {"request_id", request.at("request_id")},
                                                       {"job_info", jobInfoJson("job-0001", "FINISHED", {})}}));
        });

        // The deleter shares ownership of the promise, so it can still be fulfilled when the
        // session outlives the fixture.
        auto destroyed = std::make_shared<std::promise<void>>();
        sessionGone = destroyed->get_future();
        owner.hold(std::shared_ptr<LinkJsonSession>(
            new LinkJsonSession(workstation.address(), workstation.port(), VorlanLinkConnectionFlags::NONE, "", ""),
            [destroyed](LinkJsonSession* s) {
                // The promise is set after the delete, so sessionGone becomes ready only once the
                // session's destructor has returned.
                delete s;
                destroyed->set_value();
            }));
    }

    // Runs the case's call, once, from inside the callback.
    void callInside() {
        // A callback can come more than once, and a second done.set_value() would throw. The
        // exchange lets only the first caller through.
        if (called.exchange(true)) return;
        // This reference keeps the session alive through the call. With DROP_CLIENT it may be the
        // last one, and the session is then destroyed on the callback thread as this function
        // returns.
        const std::shared_ptr<LinkJsonSession> session = owner.get();
        EXPECT_TRUE(session == nullptr || session->runsOnCallbackThread());
        switch (GetParam().call) {
            case Call::DISCONNECT:
                session->disconnect();
                break;
            case Call::CANCEL_PENDING:
                session->cancelPendingOperations();
                break;
            case Call::BLOCKING_REQUEST:
                // The test expects this to come back with a FAILED reply instead of waiting: the
                // reply would have to be delivered by the very thread that is blocked here.
                blockingReply = session->sendRequest(json::object{{"do", "/id"}}, 5000);
                break;
            case Call::ASYNC_REQUEST:
                session->sendRequest(
                    json::object{{"do", "/id"}}, [this](const json::object& m) { asyncRequest.record(m); }, 5000);
                break;
            case Call::DROP_CLIENT:
                owner.drop();
                break;
        }
        // Setting the promise comes last, so the test, after waiting for it, sees a finished
        // blockingReply without a lock.
        done.set_value();
    }

    ScriptedWorkstation workstation;
    Owner owner;
    std::future<void> sessionGone;
    std::atomic<bool> called{false};
    std::promise<void> done;
    Completions held;
    Completions own;
    Completions asyncRequest;
    std::optional<json::object> blockingReply;
    LiveJob job;
};

TEST_P(CallbackReentry, EndsInTimeAndCompletesEverythingOnce) {
    const Case c = GetParam();
    std::shared_ptr<LinkJsonSession> session = owner.get();
    // The callback is installed before connect and answers only to DISCONNECTED, so status changes
    // on the way up do not use up the single call.
    if (c.inside == Inside::STATUS_CALLBACK) {
        session->setConnectionStatusCallback([this](Status s) {
            if (s == Status::DISCONNECTED) callInside();
        });
    }
    ASSERT_EQ(session->connect(), ErrorObject{});
    // This request is pending when the callback makes its call. Its timeout of 60000 ms is long
    // enough that a cancel or the end of the connection should complete it first.
    session->sendRequest(
        json::object{{"do", "/hold"}}, [this](const json::object& m) { held.record(m); }, 60000);

    const auto ownDone = [this](const json::object& m) { own.record(m); };
    switch (c.inside) {
        case Inside::REQUEST_COMPLETION:
            session->sendRequest(
                json::object{{"do", "/id"}},
                [this, ownDone](const json::object& m) {
                    // The completion is recorded before the call, which may take the client down,
                    // so the count does not depend on what the call does.
                    ownDone(m);
                    callInside();
                },
                5000);
            break;
        // /hold gives no answer, so after 20 ms the completion runs because of the timeout.
        case Inside::TIMEOUT_COMPLETION:
            session->sendRequest(
                json::object{{"do", "/hold"}},
                [this, ownDone](const json::object& m) {
                    ownDone(m);
                    callInside();
                },
                20);
            break;
        case Inside::EVENT_HANDLER: {
            auto handler =
                std::make_shared<LinkJsonSession::CompletionHandlerType>([this](const json::object&) { callInside(); });
            session->setEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, handler);
            session->sendRequest(json::object{{"do", "/push_event"}}, ownDone, 5000);
            break;
        }
        // The call comes while the job is still running. Its completion may then come from
        // JOB_DONE or from the cancel or disconnect, but it has to come once.
        case Inside::LIVE_DATA_HANDLER:
            job.onRows = [this] { callInside(); };
            session->doJobAsync(job, ownDone);
            break;
        case Inside::STATUS_CALLBACK:
            session->sendRequest(json::object{{"do", "/close"}}, ownDone, 5000);
            break;
        case Inside::JOB_DONE:
            session->doJobAsync(job, [this, ownDone](const json::object& m) {
                ownDone(m);
                callInside();
            });
            break;
    }
    // The test gives up its own reference so that the owner's is the one that counts; otherwise
    // DROP_CLIENT would not release the client. The callback may already have run by now.
    session.reset();

    ASSERT_EQ(done.get_future().wait_for(LIMIT), std::future_status::ready) << "the callback never ran its call";
    if (c.call == Call::BLOCKING_REQUEST) {
        ASSERT_TRUE(blockingReply.has_value());
        EXPECT_EQ(blockingReply->at("status"), "FAILED");
        EXPECT_EQ(errorNumber(*blockingReply),
                  static_cast<std::uint64_t>(LinkJsonSession::blockingCallInCallbackError().getErrorCodeEnum()));
    }

    // The test's own end: whatever is still pending ends with the connection.
    if (std::shared_ptr<LinkJsonSession> left = owner.get()) left->disconnect();
    // After DROP_CLIENT the owner is already empty and no disconnect was made above, so the
    // pending requests must be completed by the release of the session itself.
    owner.drop();
    ASSERT_EQ(sessionGone.wait_for(LIMIT), std::future_status::ready) << "the session was never released";

    // The counts are read after the session is gone, so a late second completion shows up as 2 and
    // a lost one as 0.
    EXPECT_EQ(held.count, 1);
    EXPECT_EQ(own.count, 1);
    if (c.call == Call::ASYNC_REQUEST) {
        // Only the count is checked, since the request may get its reply or be ended by the
        // disconnect that follows.
        EXPECT_EQ(asyncRequest.count, 1);
    }
    // A manual cancel ends what was pending then; otherwise the held request ends with the connection.
    const bool cancelledFirst = c.call == Call::CANCEL_PENDING && c.inside != Inside::STATUS_CALLBACK;
    // Cancelling from an event handler gives 0x10003. Cancelling from the status callback comes
    // after the connection has ended, so the held request is expected to carry 0x1004 already.
    EXPECT_EQ(held.firstError, cancelledFirst ? STOPPED : CLOSED);
}

// Six places times five calls give 30 cases. A new enumerator must be added to these lists by hand
// to be tested.
std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (Inside inside : {Inside::REQUEST_COMPLETION, Inside::TIMEOUT_COMPLETION, Inside::EVENT_HANDLER,
                          Inside::LIVE_DATA_HANDLER, Inside::STATUS_CALLBACK, Inside::JOB_DONE}) {
        for (Call call :
             {Call::DISCONNECT, Call::CANCEL_PENDING, Call::BLOCKING_REQUEST, Call::ASYNC_REQUEST, Call::DROP_CLIENT}) {
            cases.push_back({inside, call});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(All, CallbackReentry, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& row) {
                             return std::string(name(row.param.inside)) + "_" + name(row.param.call);
                         });

// The facade itself destroyed from inside its own callbacks: by the status callback when the
// workstation closes the connection, or by an event handler object.
class FacadeDestroyedInside : public ::testing::TestWithParam<bool> {};

TEST_P(FacadeDestroyedInside, EndsInTime) {
    const bool fromEvent = GetParam();
    ScriptedWorkstation workstation;
    // Both the callback and the test's end may try to delete the client; exchanging the pointer
    // for null leaves the delete to whichever comes first.
    std::atomic<VorlanLink*> owned{
        new VorlanLink(workstation.address(), workstation.port(), VorlanLinkConnectionFlags::NONE, "", "")};
    VorlanLink* link = owned.load();
    std::promise<void> destroyed;
    // The promise is set after the delete, so a destructor that hangs inside its own callback
    // shows as a timeout in the test.
    const auto destroy = [&] {
        if (VorlanLink* last = owned.exchange(nullptr)) {
            delete last;
            destroyed.set_value();
        }
    };
    if (fromEvent) {
        link->setEventHandler(VorlanLinkEventHandler::makeLogMessageEventHandler(
            [&](LogSeverityEnum, const std::string&, const std::string&) { destroy(); }));
    } else {
        link->setConnectionStatusCallback([&](Status s) {
            if (s == Status::DISCONNECTED) destroy();
        });
    }
    ASSERT_EQ(link->connect(), ErrorObject{});
    // From connect onwards the callback may delete the client at any moment, so the test goes on
    // through the peer and no longer touches link.
    std::shared_ptr<PeerConnection> peer = workstation.workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);
    if (fromEvent) {
        peer->sendText(json::serialize(json::object{
            {"type", "EVENT"},
            {"event",
             {{"type", "MESSAGE_FROM_SERVER"},
              {"message", {{"severity", "DEBUG"}, {"message", "bye"}, {"date_time", "2026-01-01T00:00:00"}}}}}}));
    } else {
        peer->close();
    }
    const bool gone = destroyed.get_future().wait_for(LIMIT) == std::future_status::ready;
    // If the callback never ran, the client is deleted here, before the locals its callbacks refer
    // to go out of scope. If it did run, the pointer is null and this does nothing.
    if (!gone) destroy();
    EXPECT_TRUE(gone) << "the callback never ran";
}

INSTANTIATE_TEST_SUITE_P(All, FacadeDestroyedInside, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& row) {
    return std::string(row.param ? "FromEventHandler" : "FromStatusCallback");
});

}  // namespace
