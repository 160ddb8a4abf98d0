/*
 * Checks the session's single download slot: a handler is installed, and the next binary message,
 * a timeout, a cancel or a lost connection ends the download and frees the slot. Most tests push
 * messages through a fake peer and read the results from an inbox that the handler fills; one runs
 * over a real loopback connection. A message that arrives while no handler is installed is
 * dropped, so tests install first and push afterwards. Several tests also count the timers and
 * cancellation signals that remain, because a finished download must not leave its time limit
 * running.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "support/naming/case_name.hpp"
#include "support/session/link_json_session_test_access.hpp"
#include "support/session/session_fixture.hpp"
#include "support/transport/loopback_workstation.hpp"

namespace json = boost::json;

namespace {

using Handler = LinkJsonSession::PendingDownloadHandler;

// What a handler was told. Success has no error; in the failures tested here the content is empty
// and the error gives the reason.
struct Completion {
    std::string content;
    std::optional<ErrorObject> error;
};

// A download handler as a caller builds it: it moves the content out and completes a wait.
// The inbox is shared with the handler, which the session may still call when a test ends early.
struct Download {
    std::shared_ptr<Inbox<Completion>> inbox = std::make_shared<Inbox<Completion>>();
    // A shorthand for the shared inbox. It must stay declared after it, since members are
    // initialised in the order of their declaration.
    Inbox<Completion>& done = *inbox;
    // The lambda holds its own share of the inbox and not a pointer to this struct, so a late call
    // still has somewhere to write. The handler is itself a shared pointer, and that pointer is
    // what identifies the download when it is removed.
    Handler handler = std::make_shared<std::function<void(std::string&&, std::optional<ErrorObject>)>>(
        [inbox = inbox](std::string&& content, std::optional<ErrorObject> error) {
            inbox->put(Completion{std::move(content), std::move(error)});
        });
};

// Connects as part of construction; the base has already built the session and the peer by then.
// EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
struct ConnectedSetup : FakeSessionSetup {
    ConnectedSetup() { EXPECT_EQ(session->connect(), ErrorObject{}); }
};

TEST(Download, BinaryMessageCompletesThePendingDownload) {
    ConnectedSetup setup;
    Download download;
    ASSERT_TRUE(setup.session->setPendingDownload(download.handler));
    // The length is given because the text begins with a zero byte and would otherwise end there:
    // 2 escaped bytes and 7 letters make 9.
    setup.peer->pushBinary(std::string("\x00\x01payload", 9));
    ASSERT_TRUE(download.done.waitFor(1));
    EXPECT_EQ(download.done.all()[0].content, std::string("\x00\x01payload", 9));
    EXPECT_FALSE(download.done.all()[0].error.has_value());
    EXPECT_FALSE(LinkJsonSessionTestAccess::downloadPending(*setup.session));
}

TEST(Download, BinaryMessageWithoutPendingDownloadIsDroppedSilently) {
    ConnectedSetup setup;
    testing::internal::CaptureStderr();
    setup.peer->pushBinary("stray");
    // The empty job on the peer's worker is the point to wait for before judging what the stray
    // message did; without it the capture could be read too early.
    ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The next download gets its own message, not the stray one.
    Download download;
    ASSERT_TRUE(setup.session->setPendingDownload(download.handler));
    setup.peer->pushBinary("mine");
    ASSERT_TRUE(download.done.waitFor(1));
    EXPECT_EQ(download.done.all()[0].content, "mine");
}

TEST(Download, TimesOutAndLaterMessagesAreNotDelivered) {
    ConnectedSetup setup;
    // The limit is set before the download is installed, since the timer starts with the
    // installation.
    LinkJsonSessionTestAccess::setDownloadTimeout(*setup.session, std::chrono::milliseconds(30));
    Download download;
    ASSERT_TRUE(setup.session->setPendingDownload(download.handler));
    ASSERT_TRUE(download.done.waitFor(1));
    EXPECT_EQ(download.done.all()[0].content, "");
    EXPECT_EQ(download.done.all()[0].error, ErrorObject(ErrorCodeEnum::OPERATION_TIMED_OUT, "operation timed out"));
    setup.peer->pushBinary("late");
    ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    // The count, not the content, shows that the late message was dropped: a second call of the
    // handler would make it 2.
    EXPECT_EQ(download.done.size(), 1u);
}

TEST(Download, AnOldTimerDoesNotEndTheNextDownload) {
    ConnectedSetup setup;
    LinkJsonSessionTestAccess::setDownloadTimeout(*setup.session, std::chrono::milliseconds(40));
    Download first;
    ASSERT_TRUE(setup.session->setPendingDownload(first.handler));
    setup.peer->pushBinary("one");
    ASSERT_TRUE(first.done.waitFor(1));
    // The new limit applies to downloads installed from here on. With a minute for the second one,
    // only the first one's timer of 40 milliseconds could end it during the test.
    LinkJsonSessionTestAccess::setDownloadTimeout(*setup.session, std::chrono::seconds(60));
    Download second;
    ASSERT_TRUE(setup.session->setPendingDownload(second.handler));
    // The first download's timer runs out meanwhile and must find another handler.
    ASSERT_TRUE(LinkJsonSessionTestAccess::waitForLiveTimersAtMost(*setup.session, 1, std::chrono::seconds(5)))
        << LinkJsonSessionTestAccess::liveTimers(*setup.session);
    // One live timer may remain, the second download's own. If the old timer had ended the wrong
    // download, its timeout error would be in this inbox now.
    EXPECT_TRUE(second.done.all().empty());
    setup.peer->pushBinary("two");
    ASSERT_TRUE(second.done.waitFor(1));
    EXPECT_EQ(second.done.all()[0].content, "two");
    EXPECT_FALSE(second.done.all()[0].error.has_value());
}

// ---- a download's time limit ends with the download ------------------------------------------

struct EndCase {
    const char* name;
    std::function<void(FakeSessionSetup&, const Handler&)> end;
    // The download's handler hears of its end.
    bool told;
};

// The first four ways tell the handler, with content or an error. The last two are the caller's
// own withdrawal, so they need the handler to name the download and end it uncalled.
const EndCase END_CASES[] = {
    {"Content", [](FakeSessionSetup& s, const Handler&) { s.peer->pushBinary("content"); }, true},
    {"RefusedForItsSize", [](FakeSessionSetup& s, const Handler&) { s.session->refuseIncommingBinary(); }, true},
    {"CancelledManually", [](FakeSessionSetup& s, const Handler&) { s.session->cancelPendingOperations(); }, true},
    {"ConnectionLost", [](FakeSessionSetup& s, const Handler&) { s.peer->dropConnection(); }, true},
    {"Removed", [](FakeSessionSetup& s, const Handler& h) { s.session->deletePendingDownload(h); }, false},
    {"Abandoned", [](FakeSessionSetup& s, const Handler& h) { s.session->abandonPendingDownload(h); }, false},
};

class DownloadTimeLimit : public ::testing::TestWithParam<EndCase> {};

// The limit runs for a minute here; the download ends at once, and so does its timer, with what it
// held (the handler, the coroutine, its cancellation signal).
TEST_P(DownloadTimeLimit, EndsWithTheDownload) {
    ConnectedSetup setup;
    LinkJsonSessionTestAccess::setDownloadTimeout(*setup.session, std::chrono::seconds(60));
    Download download;
    ASSERT_TRUE(setup.session->setPendingDownload(download.handler));
    // Seeing the timer run first gives the later check for none its meaning; a download that never
    // had a timer would pass it too.
    EXPECT_TRUE(LinkJsonSessionTestAccess::downloadTimed(*setup.session));
    EXPECT_EQ(LinkJsonSessionTestAccess::liveTimers(*setup.session), 1u);
    GetParam().end(setup, download.handler);
    // An end that comes through the peer may arrive on another thread, so the handler's call is
    // awaited before the slot is checked. The silent ends give nothing to wait for and are checked
    // straight away.
    if (GetParam().told) {
        ASSERT_TRUE(download.done.waitFor(1));
    }
    ASSERT_FALSE(LinkJsonSessionTestAccess::downloadPending(*setup.session));
    EXPECT_FALSE(LinkJsonSessionTestAccess::downloadTimed(*setup.session));
    // The timer may take a moment to wind down after the slot is free. Five seconds is far below
    // the limit of a minute, so a timer that merely ran out cannot make this pass.
    EXPECT_TRUE(LinkJsonSessionTestAccess::waitForNoLiveTimers(*setup.session, std::chrono::seconds(5)))
        << LinkJsonSessionTestAccess::liveTimers(*setup.session);
}

INSTANTIATE_TEST_SUITE_P(Ends, DownloadTimeLimit, ::testing::ValuesIn(END_CASES), ByRowName{});

// The announced size of the resource is taken from this text, so the two stay in step when it is
// changed.
const std::string SMALL_CONTENT = "nineteen bytes long";

// Downloads SMALL_CONTENT `count` times, as a script does, and checks that each one has ended
// without leaving a timer behind.
void downloadRepeatedly(LinkJsonSession& session, int count) {
    ResourceInfo info;
    info.resource_id = "result";
    info.type = ResourceTypeEnum::JOB_RESULT;
    info.size = SMALL_CONTENT.size();
    Resource resource(std::move(info));
    for (int i = 0; i < count; ++i) {
        std::string out;
        // A failed ASSERT leaves this helper only, not the test that called it, so callers should
        // put nothing after it that relies on success.
        ASSERT_EQ(session.retrieveFullResource(resource, out, 0), ErrorObject{}) << "download " << i;
        ASSERT_EQ(out, SMALL_CONTENT);
    }
    EXPECT_TRUE(LinkJsonSessionTestAccess::waitForNoLiveTimers(session, std::chrono::seconds(5)))
        << LinkJsonSessionTestAccess::liveTimers(session);
    // One signal per timer in flight at most, and a few spares: not one per download.
    EXPECT_LE(LinkJsonSessionTestAccess::cancellationSignals(session), SessionCancellationSignals::SPARES);
}

// A long series of downloads leaves nothing behind: no timer, and no more cancellation signals than
// a few spares.
TEST(Download, ALongSeriesOfDownloadsLeavesNoTimersBehind) {
    ConnectedSetup setup;
    // Each request is answered with its own id, since replies are matched by id, and then with the
    // content, in that order.
    setup.peer->setResponder([](FakePeer& peer, const json::object& request) {
        peer.pushJson(json::object{{"type", "REPLY"}, {"request_id", request.at("request_id")}, {"status", "SUCCESS"}});
        peer.pushBinary(SMALL_CONTENT);
    });
    downloadRepeatedly(*setup.session, 2000);
}

// The same over the real transport. The stand-in sends reply and content as two small writes
// without TCP_NODELAY, so each download waits for a delayed acknowledgement: a short series.
TEST(Download, DownloadsOverTheLoopbackLeaveNoTimersBehind) {
    LoopbackWorkstation::Options options;
    options.recordEvents = false;
    LoopbackWorkstation workstation(options);
    workstation.setMessageHandler([](PeerConnection& peer, const PeerEvent& event) {
        const json::object request = json::parse(event.payload).as_object();
        peer.sendText(json::serialize(
            json::object{{"type", "REPLY"}, {"request_id", request.at("request_id")}, {"status", "SUCCESS"}}));
        peer.sendBinary(SMALL_CONTENT);
    });
    auto session = std::make_shared<LinkJsonSession>(workstation.address(), workstation.port(), 0, "", "");
    ASSERT_EQ(session->connect(), ErrorObject{});
    downloadRepeatedly(*session, 25);
    session->disconnect();
}

// A cancel that meets a download after the download took the slot but before its request left: the
// request is never sent, so no content can come for it, and the next download must not wait for one.
TEST(Download, ACancelBeforeTheRequestLeftOwesNoContent) {
    ConnectedSetup setup;
    int downloads = 0;
    setup.peer->setResponder([&downloads](FakePeer& peer, const json::object& request) {
        ++downloads;
        peer.pushJson(json::object{{"type", "REPLY"}, {"request_id", request.at("request_id")}, {"status", "SUCCESS"}});
        peer.pushBinary(SMALL_CONTENT);
    });
    // Long, so a download that waits for content owed in vain fails the test instead of passing late.
    LinkJsonSessionTestAccess::setDownloadTimeout(*setup.session, std::chrono::seconds(60));
    ResourceInfo info;
    info.resource_id = "result";
    info.type = ResourceTypeEnum::JOB_RESULT;
    info.size = SMALL_CONTENT.size();
    Resource resource(std::move(info));
    {
        // Holding this call open makes the cancel hit a call that has already begun, so the
        // retrieval below ends as stopped. The surrounding block matters: it ends the call before
        // the next download starts, which must not count as cancelled.
        const auto call = LinkJsonSessionTestAccess::beginCall(*setup.session);
        setup.session->cancelPendingOperations();
        std::string out;
        EXPECT_EQ(setup.session->retrieveFullResource(resource, out, 0).getErrorCodeEnum(),
                  ErrorCodeEnum::STOPPED_MANUALLY);
    }
    EXPECT_FALSE(LinkJsonSessionTestAccess::downloadOwed(*setup.session));
    EXPECT_FALSE(LinkJsonSessionTestAccess::downloadPending(*setup.session));
    ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    EXPECT_EQ(downloads, 0);

    // Runs on another thread so that a download stuck in waiting shows up as a failure after 20
    // seconds, well before its own limit of 60 could end it.
    std::future<std::string> next = std::async(std::launch::async, [&] {
        std::string out;
        const ErrorObject error = setup.session->retrieveFullResource(resource, out, 0);
        // Returns the error's text in place of the content, so a failed comparison prints the
        // reason.
        return error.isNone() ? out : error.getMessageFormatted();
    });
    ASSERT_EQ(next.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "waits for content never asked";
    EXPECT_EQ(next.get(), SMALL_CONTENT);
}

// The flag picks how the download ends: true cancels through the session, false drops the
// connection from the peer's side. The expected error tells the two apart.
struct CancelCase {
    const char* name;
    bool manual;
    ErrorObject expected;
};

class DownloadCancelled : public ::testing::TestWithParam<CancelCase> {};

TEST_P(DownloadCancelled, EndsWithTheReasonAndLaterMessagesAreNotDelivered) {
    ConnectedSetup setup;
    Download download;
    ASSERT_TRUE(setup.session->setPendingDownload(download.handler));
    if (GetParam().manual) {
        setup.session->cancelPendingOperations();
    } else {
        setup.peer->dropConnection();
    }
    ASSERT_TRUE(download.done.waitFor(1));
    EXPECT_EQ(download.done.all()[0].content, "");
    EXPECT_EQ(download.done.all()[0].error, GetParam().expected);
    // The result of the job that follows is ignored, because the worker may not take jobs once the
    // connection is dropped. What counts is that the handler is not called a second time.
    setup.peer->pushBinary("late");
    (void)setup.peer->runOnWorker([] {});
    EXPECT_EQ(download.done.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Reasons, DownloadCancelled,
                         ::testing::Values(CancelCase{"Manual", true,
                                                      ErrorObject(ErrorCodeEnum::STOPPED_MANUALLY, "manually stopped")},
                                           CancelCase{"ConnectionLost", false,
                                                      ErrorObject(ErrorCodeEnum::CONNECTION_WAS_CLOSED,
                                                                  "network connection closed by remote peer")}),
                         ByRowName{});

// A second download never displaces the first: it waits for the slot, and each gets its own message.
TEST(Download, SecondDownloadWaitsForTheFirst) {
    ConnectedSetup setup;
    Download first;
    Download second;
    ASSERT_TRUE(setup.session->setPendingDownload(first.handler));
    std::promise<bool> installed;
    // Installing blocks while the slot is taken, so the second download needs its own thread; on
    // this one the test would never get to push the first content.
    std::thread other([&] { installed.set_value(setup.session->setPendingDownload(second.handler)); });
    auto secondInstalled = installed.get_future();
    // Still not ready after 50 milliseconds means the call is waiting for the slot.
    EXPECT_EQ(secondInstalled.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

    setup.peer->pushBinary("first content");
    ASSERT_EQ(secondInstalled.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(secondInstalled.get());
    other.join();
    // Sent only once the second handler is known to be installed. Any earlier, the message would
    // find no download and be dropped.
    setup.peer->pushBinary("second content");
    ASSERT_TRUE(first.done.waitFor(1));
    ASSERT_TRUE(second.done.waitFor(1));
    EXPECT_EQ(first.done.all()[0].content, "first content");
    EXPECT_EQ(second.done.all()[0].content, "second content");
    EXPECT_EQ(first.done.size(), 1u);
}

TEST(Download, AWaitingDownloadIsCancelledWithTheOthers) {
    ConnectedSetup setup;
    Download first;
    Download second;
    std::promise<void> waiting;
    // Set before the other thread starts, so its wait cannot be missed. A promise can be fulfilled
    // once only, so the test relies on a single download having to wait; the first one finds the
    // slot free.
    LinkJsonSessionTestAccess::observeDownloadWaits(*setup.session, [&] { waiting.set_value(); });
    ASSERT_TRUE(setup.session->setPendingDownload(first.handler));
    std::promise<bool> installed;
    std::thread other([&] { installed.set_value(setup.session->setPendingDownload(second.handler)); });
    ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The observer has reported the wait by now, so the cancel meets one installed and one waiting
    // download without guessing at a delay.
    setup.session->cancelPendingOperations();
    auto secondInstalled = installed.get_future();
    ASSERT_EQ(secondInstalled.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    other.join();
    // False means the handler never got the slot, yet it has still been told why. A caller must
    // therefore not report the failure a second time.
    EXPECT_FALSE(secondInstalled.get());
    const ErrorObject manual(ErrorCodeEnum::STOPPED_MANUALLY, "manually stopped");
    ASSERT_EQ(second.done.size(), 1u);
    EXPECT_EQ(second.done.all()[0].error, manual);
    ASSERT_EQ(first.done.size(), 1u);
    EXPECT_EQ(first.done.all()[0].error, manual);
    EXPECT_FALSE(LinkJsonSessionTestAccess::downloadPending(*setup.session));
}

TEST(Download, WaitingForTheSlotIsLimitedByTheDownloadTimeout) {
    // Without a watchdog the first download has no running timer, so the slot stays taken.
    FakeSessionSetup setup;
    LinkJsonSessionTestAccess::setDownloadTimeout(*setup.session, std::chrono::milliseconds(30));
    Download first;
    Download second;
    ASSERT_TRUE(setup.session->setPendingDownload(first.handler));
    // Can be called on this thread because the wait is bounded: after 30 milliseconds it gives up
    // and returns false.
    EXPECT_FALSE(setup.session->setPendingDownload(second.handler));
    ASSERT_EQ(second.done.size(), 1u);
    EXPECT_EQ(second.done.all()[0].error, ErrorObject(ErrorCodeEnum::OPERATION_TIMED_OUT, "operation timed out"));
    // Only the waiting download has failed. The one that holds the slot is neither told nor
    // removed.
    EXPECT_EQ(first.done.size(), 0u);
    EXPECT_TRUE(LinkJsonSessionTestAccess::downloadPending(*setup.session));
}

TEST(Download, DeleteRemovesOnlyItsOwnHandlerUncalled) {
    FakeSessionSetup setup;
    Download mine;
    Download other;
    ASSERT_TRUE(setup.session->setPendingDownload(mine.handler));
    // Removing a handler that is not installed changes nothing. This lets a caller clean up after
    // itself without ending a download that has since taken the slot.
    setup.session->deletePendingDownload(other.handler);
    EXPECT_TRUE(LinkJsonSessionTestAccess::downloadPending(*setup.session));
    setup.session->deletePendingDownload(mine.handler);
    EXPECT_FALSE(LinkJsonSessionTestAccess::downloadPending(*setup.session));
    EXPECT_EQ(mine.done.size(), 0u);
    setup.session->dispatchIncommingBinary("nobody waits");
    EXPECT_EQ(mine.done.size(), 0u);
}

TEST(Download, AThrowingHandlerIsContainedAndTheSlotFreed) {
    FakeSessionSetup setup;
    Handler throwing = std::make_shared<std::function<void(std::string&&, std::optional<ErrorObject>)>>(
        [](std::string&&, std::optional<ErrorObject>) { throw std::runtime_error("download boom"); });
    ASSERT_TRUE(setup.session->setPendingDownload(throwing));
    testing::internal::CaptureStderr();
    // The message is handed to the session directly, so the handler has run when the call returns
    // and no waiting is needed. An exception that escaped the session would end the test here.
    setup.session->dispatchIncommingBinary("content");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("download boom"), std::string::npos);
    EXPECT_FALSE(LinkJsonSessionTestAccess::downloadPending(*setup.session));
}

}  // namespace
