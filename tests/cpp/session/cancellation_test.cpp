/*
 * Tests how LinkJsonSession ends what is pending, by a manual cancel, a lost connection or a
 * request's own time limit. Most tests put work in flight through a FakeSessionSetup, let its fake
 * peer answer, hold or drop the connection, and read the results from an Inbox that the session's
 * handlers fill. Since handlers run on the callback thread, a test first waits for the replies or
 * settles the session before it looks at counts or errors. The last tests drive
 * SessionCancellationSignals alone, without a session.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <future>
#include <set>
#include <thread>

#include "json_common/logging/error_factory_json.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/fake_job.hpp"
#include "support/session/link_json_session_test_access.hpp"
#include "support/session/session_fixture.hpp"

namespace json = boost::json;

namespace {

using Reason = LinkJsonSession::CancellationReason;

// One row pairs the reason given to the cancel with what must come out: `number`, `code` and
// `message` belong to the error, `detail` is the status_detail of a job ended by it.
struct ReasonCase {
    const char* name;
    Reason reason;
    std::uint64_t number;
    const char* message;
    const char* code;
    const char* detail;
};

// The expected values are written out here rather than taken from the error factory, so a changed
// number or text makes the tests fail.
const ReasonCase MANUAL{"Manual",           Reason::MANUALLY_STOPPED, 65539,
                        "manually stopped", "STOPPED_MANUALLY",       "STOPPED_BY_USER"};
const ReasonCase CLOSED{
    "ConnectionClosed",      Reason::CONNECTION_CLOSED, 4100, "network connection closed by remote peer",
    "CONNECTION_WAS_CLOSED", "CONNECTION_LOSS"};

class CancelEverything : public ::testing::TestWithParam<ReasonCase> {};

// The session's own waits and the download are released at once; the callers' completions follow
// on the callback thread, requests before jobs; each with the reason's error.
TEST_P(CancelEverything, InOrderWithTheReasonsError) {
    // The session is never connected here. The entries go straight into its registries, and with
    // limits of 60000 ms it is the cancel that ends them.
    FakeSessionSetup setup;
    std::vector<std::string> order;
    std::vector<json::object> messages;
    // The requests and the jobs are each added with b before a, while the expected order has a
    // before b: completions must not simply follow the order of insertion.
    setup.session->addPendingRequest(
        "req-b",
        [&](const json::object& m) {
            order.push_back("request req-b");
            messages.push_back(m);
        },
        60000);
    setup.session->addPendingRequest(
        "req-a", [&](const json::object&) { order.push_back("request req-a"); }, 60000);
    FakeJob job;
    // Only job-b is registered with a job object, so this id must turn up in its synthetic end.
    // The job-a entry passes a null job and has no information to take an id from.
    job.info.job_id = "job-1234";
    setup.session->addPendingJob(
        "job-b",
        [&](const json::object& m) {
            order.push_back("job job-b");
            messages.push_back(m);
        },
        &job);
    setup.session->addPendingJob(
        "job-a",
        [&](const json::object& m) {
            order.push_back("job job-a");
            messages.push_back(m);
        },
        nullptr);
    auto wait = std::make_shared<std::promise<ErrorObject>>();
    auto operation = LinkJsonSession::makeWaitOperation(wait);
    setup.session->addPendingOperation(operation);
    setup.session->addPendingOperation(operation);  // the same object is held once
    // Unlike the wait operation, this one writes to `order`, which places the session's own
    // operations ahead of the download.
    auto counting = std::make_shared<std::function<void(Reason)>>([&](Reason r) {
        order.push_back("operation");
        EXPECT_EQ(r, GetParam().reason);
    });
    setup.session->addPendingOperation(counting);
    // A cancelled download gets empty content together with an error. ASSERT_TRUE leaves only this
    // lambda, not the test, and keeps the error from being read when there is none.
    LinkJsonSession::PendingDownloadHandler download =
        std::make_shared<std::function<void(std::string&&, std::optional<ErrorObject>)>>(
            [&](std::string&& content, std::optional<ErrorObject> error) {
                order.push_back("download");
                EXPECT_TRUE(content.empty());
                ASSERT_TRUE(error.has_value());
                EXPECT_EQ(static_cast<std::uint64_t>(error->getErrorCodeEnum()), GetParam().number);
            });
    ASSERT_TRUE(setup.session->setPendingDownload(download));

    // The session's own waits and the download end inside the call; the completions it queues run
    // on the callback thread once the call has returned.
    const auto release = LinkJsonSessionTestAccess::holdCallbacks(*setup.session);
    // While the callbacks are held, "operation" and "download" are written by this thread; the
    // other entries follow after `release`. That keeps `order` free of concurrent writes without a
    // lock, and `settle` has to come before it is read.
    setup.session->cancelAllPendingOperations(GetParam().reason);
    release();
    LinkJsonSessionTestAccess::settle(*setup.session);

    // The req-a handler stores no message, so `messages` holds three entries for four completions:
    // index 0 is req-b, 1 is job-a and 2 is job-b.
    EXPECT_EQ(order, (std::vector<std::string>{"operation", "download", "request req-a", "request req-b", "job job-a",
                                               "job job-b"}));
    // The failed reply.
    EXPECT_EQ(messages[0].at("status"), "FAILED");
    EXPECT_EQ(errorNumber(messages[0]), GetParam().number);
    EXPECT_EQ(errorMessage(messages[0]), GetParam().message);
    // The synthetic JOB_DONE, keys in order, the job id from the job's information or "void".
    const json::object error{{"number", GetParam().number},
                             {"code", GetParam().code},
                             {"message", GetParam().message},
                             {"message_parameters", json::array{}}};
    // The serialized texts are compared because equality of Boost.JSON objects ignores the order
    // of keys, and the order is part of what is checked. The same error must stand both at the top
    // level and inside job_info.
    const auto expectJobDone = [&](const json::object& done, const char* requestId, const char* jobId) {
        EXPECT_EQ(json::serialize(done),
                  json::serialize(json::object{{"type", "JOB_DONE"},
                                               {"error", error},
                                               {"request_id", requestId},
                                               {"job_info", json::object{{"job_id", jobId},
                                                                         {"status", "FAILED"},
                                                                         {"status_detail", GetParam().detail},
                                                                         {"error", error}}}}));
    };
    expectJobDone(messages[1], "job-a", "void");
    expectJobDone(messages[2], "job-b", "job-1234");
    // The wait got the reason's error.
    ASSERT_EQ(wait->get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);

    // The entries must be gone as well as completed, so that a later cancel finds nothing to
    // complete a second time.
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingRequests(*setup.session), 0u);
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingJobs(*setup.session), 0u);
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingOperations(*setup.session), 0u);
    EXPECT_FALSE(LinkJsonSessionTestAccess::downloadPending(*setup.session));
}

INSTANTIATE_TEST_SUITE_P(Reasons, CancelEverything, ::testing::Values(MANUAL, CLOSED), ByRowName{});

// Setting a std::promise twice throws std::future_error. The operation has to absorb that, and the
// first result, here the empty error that stands for success, must remain.
TEST(Cancellation, WaitOperationKeepsAResultSetBefore) {
    auto wait = std::make_shared<std::promise<ErrorObject>>();
    auto operation = LinkJsonSession::makeWaitOperation(wait);
    wait->set_value(ErrorObject{});
    EXPECT_NO_THROW((*operation)(Reason::MANUALLY_STOPPED));
    EXPECT_EQ(wait->get_future().get(), ErrorObject{});
}

TEST(Cancellation, WaitOperationOutlivesTheWaiter) {
    // The waiter returned (its promise is gone) before a cancellation that had already taken the
    // operation out of the registry calls it.
    LinkJsonSession::PendingOperation operation;
    {
        // `wait` goes out of scope with this block while `operation` lives on, so the later call
        // must cope with a waiter that no longer holds the promise.
        auto wait = std::make_shared<std::promise<ErrorObject>>();
        operation = LinkJsonSession::makeWaitOperation(wait);
        wait->set_value(ErrorObject{});
    }
    EXPECT_NO_THROW((*operation)(Reason::CONNECTION_CLOSED));
}

// The ordinary case: no result was set before, so the operation supplies one. It must do so within
// the call, as the get() below has no time limit.
TEST(Cancellation, WaitOperationSetsTheReasonsError) {
    auto wait = std::make_shared<std::promise<ErrorObject>>();
    auto operation = LinkJsonSession::makeWaitOperation(wait);
    (*operation)(Reason::CONNECTION_CLOSED);
    EXPECT_EQ(wait->get_future().get(),
              ErrorObject(ErrorCodeEnum::CONNECTION_WAS_CLOSED, "network connection closed by remote peer"));
}

TEST(Cancellation, NothingPendingHasNoEffectAndStaysConnected) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    setup.session->cancelPendingOperations();
    EXPECT_EQ(setup.session->getConnectionStatus(), VorlanLinkConnectionStatusEnum::CONNECTED);
    // Answering is switched on before the blocking call, which returns only with a reply or at its
    // limit of 5000 ms. Its success shows that a cancel with nothing pending leaves the session
    // usable.
    setup.peer->answerEverything();
    EXPECT_TRUE(LinkJsonSession::wasSuccessful(setup.session->sendRequest(json::object{{"do", "/id"}}, 5000)));
}

class BlockingRequestCancelled : public ::testing::TestWithParam<ReasonCase> {};

// The blocking sendRequest needs a thread of its own, since this one has to end it. Waiting until
// the peer has seen the request matters: an earlier cancel could find nothing pending, and the
// caller would then sit out its 60000 ms.
TEST_P(BlockingRequestCancelled, ReturnsAFailedReplyWithTheReason) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    std::promise<json::object> result;
    std::thread caller([&] { result.set_value(setup.session->sendRequest(json::object{{"do", "/id"}}, 60000)); });
    ASSERT_TRUE(setup.peer->waitForSent(1));
    // Each reason is brought about the way it arises in use: the manual one by the session's own
    // call, the other by the peer dropping the connection.
    if (GetParam().reason == Reason::MANUALLY_STOPPED) {
        setup.session->cancelPendingOperations();
    } else {
        setup.peer->dropConnection();
    }
    auto future = result.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    caller.join();
    const json::object reply = future.get();
    EXPECT_EQ(reply.at("status"), "FAILED");
    EXPECT_EQ(errorNumber(reply), GetParam().number);
    EXPECT_EQ(errorMessage(reply), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Reasons, BlockingRequestCancelled, ::testing::Values(MANUAL, CLOSED), ByRowName{});

// The low-level session is asked to take back the texts of exactly the requests the cancel ended
// (a job's start among them), and nothing when the connection ends.
TEST(Cancellation, WithdrawsTheTextsOfTheRequestsItEnds) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    Inbox<json::object> replies;
    for (int i = 0; i < 2; ++i)
        setup.session->sendRequest(
            json::object{{"do", "/id"}}, [&](const json::object& r) { replies.put(r); }, 60000);
    FakeJob job;
    setup.session->doJobAsync(job, [&](const json::object& m) { replies.put(m); });
    // All three texts, two requests and the job's start, must have reached the peer before their
    // ids can be collected and compared with the withdrawals.
    ASSERT_TRUE(setup.peer->waitForSent(3));
    std::set<std::string> sent;
    for (std::size_t i = 0; i < 3; ++i)
        sent.insert(std::string(setup.peer->sentRequest(i).at("request_id").as_string()));

    setup.session->cancelPendingOperations();
    ASSERT_TRUE(replies.waitFor(3));
    const std::vector<std::string> withdrawn = setup.peer->withdrawals();
    EXPECT_EQ(std::set<std::string>(withdrawn.begin(), withdrawn.end()), sent);
    // The set comparison above ignores order but would also hide an id withdrawn twice; the count
    // rules that out.
    EXPECT_EQ(withdrawn.size(), 3u);

    // The peer's list of withdrawals keeps growing, so it must still hold three after this cancel,
    // which has nothing to end, and after the dropped connection, which ends one more request with
    // a fourth reply.
    setup.session->cancelPendingOperations();
    setup.session->sendRequest(
        json::object{{"do", "/id"}}, [&](const json::object& r) { replies.put(r); }, 60000);
    setup.peer->dropConnection();
    ASSERT_TRUE(replies.waitFor(4));
    EXPECT_EQ(setup.peer->withdrawals().size(), 3u);
}

TEST(Cancellation, AReplyAfterTheCancellationIsDropped) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    Inbox<json::object> replies;
    setup.session->sendRequest(
        json::object{{"do", "/id"}}, [&](const json::object& r) { replies.put(r); }, 60000);
    ASSERT_TRUE(setup.peer->waitForSent(1));
    setup.session->cancelPendingOperations();
    // The late reply carries the id of a request that is no longer pending, so it must find no
    // handler.
    setup.peer->pushJson(FakePeer::successReply(setup.peer->sentRequest(0)));
    // A reply passes through the worker and then the callback thread. The empty task gets behind
    // it on the worker, and settling then drains the callbacks; only in this order does a count of
    // one prove that the reply was dropped.
    ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    LinkJsonSessionTestAccess::settle(*setup.session);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(errorNumber(replies.all()[0]), 65539u);
}

// The timers of cancelled requests are stopped with them and end without effect.
TEST(Cancellation, TimersOfCancelledRequestsEndWithoutEffect) {
    // The limits are a short 40 ms. A timer that still took effect after the cancel would add a
    // fourth reply or a time-out error, so the count and the numbers are checked only once no
    // timer is live.
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    Inbox<json::object> replies;
    for (int i = 0; i < 3; ++i) {
        setup.session->sendRequest(
            json::object{{"do", "/id"}}, [&](const json::object& r) { replies.put(r); }, 40);
    }
    setup.session->cancelPendingOperations();
    ASSERT_TRUE(replies.waitFor(3));
    ASSERT_TRUE(LinkJsonSessionTestAccess::waitForNoLiveTimers(*setup.session, std::chrono::seconds(5)));
    LinkJsonSessionTestAccess::settle(*setup.session);
    EXPECT_EQ(replies.size(), 3u);
    for (const json::object& reply : replies.all()) EXPECT_EQ(errorNumber(reply), 65539u);
}

// A request's time limit ends with the request: live timers are those of requests in flight.
TEST(RequestTimers, AReplyStopsItsRequestsTimer) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    setup.peer->answerEverything();
    for (int i = 0; i < 3; ++i) {
        // The limit of 600000 ms is far longer than the 5 seconds waited below, so a timer can
        // only be gone in time because the reply stopped it.
        EXPECT_TRUE(LinkJsonSession::wasSuccessful(setup.session->sendRequest(json::object{{"do", "/id"}}, 600000)));
    }
    EXPECT_TRUE(LinkJsonSessionTestAccess::waitForNoLiveTimers(*setup.session, std::chrono::seconds(5)));
}

// The ends of many requests that finish together stop their timers in batches on the watchdog
// thread: every timer still ends, and none is left armed for its long time limit.
TEST(RequestTimers, ManyRequestsEndingTogetherLeaveNoTimerBehind) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    setup.peer->answerEverything();
    constexpr int requests = 3000;
    std::atomic<int> answered{0};
    std::promise<void> all;
    for (int i = 0; i < requests; ++i) {
        setup.session->sendRequest(
            json::object{{"do", "/id"}},
            [&](const json::object&) {
                // Only the call that brings the count to 3000 sets the promise; setting it from
                // more than one would throw.
                if (++answered == requests) all.set_value();
            },
            600000);
    }
    ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(LinkJsonSessionTestAccess::waitForNoLiveTimers(*setup.session, std::chrono::seconds(30)));
    // Having no live timer is not enough: the table of limits must be empty too, and no more
    // signals may be kept than the allowed spares.
    EXPECT_EQ(LinkJsonSessionTestAccess::requestTimerEntries(*setup.session), 0u);
    EXPECT_LE(LinkJsonSessionTestAccess::cancellationSignals(*setup.session), SessionCancellationSignals::SPARES);
}

// All the limits are served by one timer: a short limit armed after a long one still ends its
// request in time, each with the time-out error, and once nothing is left in flight a new limit
// is served again.
TEST(RequestTimers, EachRequestEndsByItsOwnLimitWhateverWasArmedBefore) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    // The peer withholds its answers, so a request here can end only by its limit or by the
    // cancel.
    setup.peer->holdEverything();
    const std::uint64_t timedOut =
        ErrorFactory::makeJsonError<ErrorCodeEnum::OPERATION_TIMED_OUT>().at("number").to_number<std::uint64_t>();
    Inbox<json::object> longOne;
    Inbox<json::object> shortOnes;
    setup.session->sendRequest(
        json::object{{"do", "/id"}}, [&](const json::object& r) { longOne.put(r); }, 600000);
    // With 600000 ms already armed, the nearest limit moves to 60 and then to 20, and the 40 falls
    // between them. The one timer has to be brought forward twice and then serve 20, 40 and 60 in
    // turn; left on its first setting it would miss all three.
    for (int limitMs : {60, 20, 40}) {
        setup.session->sendRequest(
            json::object{{"do", "/id"}}, [&](const json::object& r) { shortOnes.put(r); }, limitMs);
    }
    ASSERT_TRUE(shortOnes.waitFor(3));
    for (const json::object& reply : shortOnes.all()) EXPECT_EQ(errorNumber(reply), timedOut);
    EXPECT_EQ(longOne.size(), 0u);
    // The entry that remains is the long request's, which the expired short ones must not have
    // taken along.
    EXPECT_EQ(LinkJsonSessionTestAccess::requestTimerEntries(*setup.session), 1u);

    setup.session->cancelPendingOperations();
    ASSERT_TRUE(longOne.waitFor(1));
    EXPECT_EQ(errorNumber(longOne.all()[0]), 65539u);
    ASSERT_TRUE(LinkJsonSessionTestAccess::waitForNoLiveTimers(*setup.session, std::chrono::seconds(5)));

    // The table has been emptied by now, so this limit has to set the idle timer going again.
    Inbox<json::object> later;
    setup.session->sendRequest(
        json::object{{"do", "/id"}}, [&](const json::object& r) { later.put(r); }, 20);
    ASSERT_TRUE(later.waitFor(1));
    EXPECT_EQ(errorNumber(later.all()[0]), timedOut);
    EXPECT_EQ(LinkJsonSessionTestAccess::requestTimerEntries(*setup.session), 0u);
}

// The requests' limits share the watchdog's one timer: however many run out, round after round,
// they take no cancellation signal (those are the downloads' timers').
TEST(CancellationSignals, RequestsTimeLimitsTakeNone) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    setup.peer->answerEverything();
    // With a limit of 1 ms against a peer that answers, a request may end either way, so only the
    // number of replies is checked. The inbox belongs to the round and is captured by reference:
    // all four replies must be in before it goes.
    for (int round = 0; round < 3; ++round) {
        Inbox<json::object> replies;
        for (int i = 0; i < 4; ++i) {
            setup.session->sendRequest(
                json::object{{"do", "/id"}}, [&](const json::object& r) { replies.put(r); }, 1);
        }
        ASSERT_TRUE(replies.waitFor(4));
        ASSERT_TRUE(LinkJsonSessionTestAccess::waitForNoLiveTimers(*setup.session, std::chrono::seconds(5)));
        EXPECT_EQ(LinkJsonSessionTestAccess::cancellationSignals(*setup.session), 0u);
    }
}

// A released signal is handed out again, its handler detached; one in use never is.
TEST(CancellationSignals, AReleasedSignalIsHandedOutAgainDetached) {
    SessionCancellationSignals signals;
    // The slots serve as the signals' identity: two signals in use at once must not share one.
    const auto first = signals.acquire();
    const auto second = signals.acquire();
    EXPECT_NE(first->slot(), second->slot());
    EXPECT_EQ(signals.size(), 2u);
    // The handler is attached only to show that releasing the signal detaches it; otherwise the
    // next user would inherit a stranger's handler.
    first->slot().assign([](boost::asio::cancellation_type) {});
    signals.release(first);
    const auto third = signals.acquire();
    // The third acquire reuses the first signal instead of making another, which is why the size
    // stays at 2.
    EXPECT_EQ(third->slot(), first->slot());
    EXPECT_FALSE(third->slot().has_handler());
    EXPECT_EQ(signals.size(), 2u);
}

// What is kept follows the timers in flight now, not the most there ever were.
TEST(CancellationSignals, OnlyAFewSparesOutliveABurstOfTimers) {
    SessionCancellationSignals signals;
    std::vector<SessionCancellationSignals::Signal> held;
    for (int i = 0; i < 500; ++i) held.push_back(signals.acquire());
    EXPECT_EQ(signals.size(), 500u);
    // After 500 releases the size must lie between 1 and SPARES: the surplus is let go, but
    // something is kept for reuse.
    for (const auto& signal : held) signals.release(signal);
    EXPECT_LE(signals.size(), SessionCancellationSignals::SPARES);
    EXPECT_GE(signals.size(), 1u);
}

TEST(CancellationSignals, EmitReachesOnlyAttachedHandlersInUse) {
    SessionCancellationSignals signals;
    int emitted = 0;
    // The returned handle is dropped at once, yet the signal stays in use until it is released, so
    // the emit must still reach this handler.
    signals.acquire()->slot().assign([&](boost::asio::cancellation_type t) {
        EXPECT_EQ(t, boost::asio::cancellation_type::all);
        ++emitted;
    });
    (void)signals.acquire();  // a second signal without a handler
    const auto released = signals.acquire();
    // This handler is attached and then its signal released. Of the three signals one has a
    // handler and is in use, one has none and one is released, so a count of 2 would mean that the
    // release left the handler attached.
    released->slot().assign([&](boost::asio::cancellation_type) { ++emitted; });
    signals.release(released);
    signals.emitSignal(boost::asio::cancellation_type::all);
    EXPECT_EQ(emitted, 1);
}

}  // namespace
