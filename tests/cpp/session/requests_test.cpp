/*
 * Sends requests through a JSON session whose other end is a fake peer, and checks how they end:
 * by the peer's reply, by a reply the session makes itself, or at a time limit. Tests script the
 * peer before a blocking send, since that call returns only once it has a reply. The callback form
 * delivers on another thread, so those tests collect replies and wait before they look. Error
 * numbers tell the synthetic ends apart: 4096 before any connect, 4099 for a connection that is
 * gone, 4100 for a disconnect, 4103 for the time limit. The tables at the end need no session and
 * check the static readers of a reply.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <latch>
#include <limits>
#include <set>
#include <thread>

#include "json_common/logging/error_object_json.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/link_json_session_test_access.hpp"
#include "support/session/session_fixture.hpp"

namespace json = boost::json;

namespace {

// Carries no request_id: the session adds one to what it sends, so this one constant serves many
// tests.
const json::object ID_REQUEST{{"do", "/id"}};

// Five groups of 8, 4, 4, 4 and 12 lowercase hex digits; version 4, variant bits 10.
bool isVersionFourUuid(std::string_view id) {
    // Has to come first: id[14] and id[19] below are read without a check of their own.
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = id[i];
        // Catches both mistakes at once: a dash at index 7 fails, and so does a digit at index 8.
        if (dash != (c == '-')) return false;
        if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    // Index 14 opens the third group (8 + 1 + 4 + 1) and holds the version; index 19 opens the
    // fourth and holds the variant, where binary 10xx leaves only 8, 9, a or b.
    return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

struct ConnectedSetup : FakeSessionSetup {
    // An empty ErrorObject means success. gtest's ASSERT forms cannot be used in a constructor, so
    // a failed connect is reported here but the test body still runs.
    ConnectedSetup() { EXPECT_EQ(session->connect(), ErrorObject{}); }
};

TEST(Requests, BeforeAnyConnectEndsAtOnceOnTheCallbackThreadNotInsideTheCall) {
    FakeSessionSetup setup;
    Inbox<json::object> replies;
    std::atomic<bool> onCallbackThread{false};
    setup.session->sendRequest(
        ID_REQUEST,
        [&](const json::object& r) {
            // The callback thread is never the caller's, so the call had started it, not run it.
            onCallbackThread = setup.session->runsOnCallbackThread();
            // The reply goes in after the flag is set: waitFor() may return as soon as it is
            // there, and the flag must be final by then.
            replies.put(r);
        },
        -1);
    ASSERT_TRUE(replies.waitFor(1));
    EXPECT_TRUE(onCallbackThread);
    const json::object reply = replies.all().front();
    EXPECT_EQ(errorNumber(reply), 4096u);
    EXPECT_EQ(errorMessage(reply), "no network connection has been established yet");
    // A request that ended without being sent must not leave an entry behind that waits for a
    // reply.
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingRequests(*setup.session), 0u);
}

TEST(Requests, SyntheticReplyHasTheEnvelopeInOrder) {
    FakeSessionSetup setup;
    const json::object reply = setup.session->sendRequest(ID_REQUEST, -1);
    std::vector<std::string> keys;
    for (const auto& member : reply) keys.emplace_back(member.key());
    // Compared as a list, not a set, so a changed order fails too; a Boost.JSON object iterates in
    // insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "request_id", "status", "error"}));
    EXPECT_EQ(reply.at("type"), "REPLY");
    EXPECT_EQ(reply.at("status"), "FAILED");
    EXPECT_EQ(reply.at("error").at("code"), "CONNECTION_NOT_ESTABLISHED");
    EXPECT_EQ(reply.at("error").at("message_parameters"), json::array{});
}

TEST(Requests, RefusedSendEndsAtOnceWithConnectionBroken) {
    ConnectedSetup setup;
    setup.peer->refuseSends(true);
    const json::object reply = setup.session->sendRequest(ID_REQUEST, -1);
    EXPECT_EQ(errorNumber(reply), 4099u);
    EXPECT_EQ(errorMessage(reply), "network connection lost");
}

// One way the low-level session can decline a text, with the error code and finished message the
// caller must then see.
struct RefusalCase {
    std::string name;
    AbstractLinkLlSession::SendOutcome outcome;
    const char* code;
    const char* message;
};

class RefusedSend : public ::testing::TestWithParam<RefusalCase> {};

// A full queue is not a lost connection: the refusal says which of the two it was.
TEST_P(RefusedSend, SaysWhyTheTextWasNotTaken) {
    ConnectedSetup setup;
    setup.peer->refuseSendsWith(GetParam().outcome);
    // With a minute as the limit, the refusal has to end the request by itself; an end by time
    // would show a different code.
    const json::object reply = setup.session->sendRequest(ID_REQUEST, 60000);
    EXPECT_EQ(reply.at("error").at("code"), GetParam().code);
    EXPECT_EQ(json::value_to<ErrorObject>(reply.at("error")).getMessageFormatted(), GetParam().message);
    // A refused send does not change the connection status, not even in the row whose outcome is
    // CLOSED.
    EXPECT_EQ(setup.session->getConnectionStatus(), VorlanLinkConnectionStatusEnum::CONNECTED);
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingRequests(*setup.session), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedSend,
    ::testing::Values(RefusalCase{"Closed", AbstractLinkLlSession::SendOutcome::CLOSED, "CONNECTION_BROKEN",
                                  "network connection lost"},
                      RefusalCase{"TooManyWaiting", AbstractLinkLlSession::SendOutcome::TOO_MANY_WAITING, "QUEUE_FULL",
                                  "send queue full: 1024 requests are waiting for the workstation to read them"},
                      RefusalCase{"TooManyBytes", AbstractLinkLlSession::SendOutcome::TOO_MANY_BYTES, "QUEUE_FULL",
                                  "send queue full: the requests waiting for the workstation would hold over 64 MiB"}),
    ByRowName{});

TEST(Requests, AfterTheConnectionWasLostSendIsRefused) {
    ConnectedSetup setup;
    setup.peer->dropConnection();
    // Waits for a second status, so the session has taken in the loss before the send; otherwise
    // the request could still meet the old connection.
    ASSERT_TRUE(setup.statuses.waitFor(2));
    EXPECT_EQ(errorNumber(setup.session->sendRequest(ID_REQUEST, -1)), 4099u);
}

// After a failed connect no watchdog runs: a request the low-level session would still queue
// could never end. It is refused at once instead.
TEST(Requests, AfterAFailedConnectEndsAtOnceEvenIfTheTextWouldBeQueued) {
    FakeSessionSetup setup;
    setup.peer->setConnectResult(VorlanLinkServiceStatusEnum::UNAUTHORIZED);
    // Without this the peer itself might turn the text down, and the test would pass without
    // showing that the session refuses first.
    setup.peer->acceptSendsWhileDisconnected(true);
    ASSERT_EQ(setup.session->connect().getErrorCodeEnum(), ErrorCodeEnum::UNAUTHORIZED);
    EXPECT_EQ(errorNumber(setup.session->sendRequest(ID_REQUEST, 60000)), 4099u);
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingRequests(*setup.session), 0u);
}

TEST(Requests, ReplyResolvesTheBlockingForm) {
    ConnectedSetup setup;
    // Set before the send: the blocking call below holds this thread, so nothing could script the
    // answer afterwards.
    setup.peer->answerEverything(json::object{{"workstation", {{"serial_number", "S1"}}}});
    const json::object reply = setup.session->sendRequest(ID_REQUEST, -1);
    EXPECT_TRUE(LinkJsonSession::wasSuccessful(reply));
    EXPECT_EQ(reply.at("workstation").at("serial_number"), "S1");
}

TEST(Requests, NoReplyEndsByTheTimeLimitAndALateReplyIsDropped) {
    ConnectedSetup setup;
    Inbox<json::object> replies;
    setup.session->sendRequest(
        ID_REQUEST, [&](const json::object& r) { replies.put(r); }, 30);
    ASSERT_TRUE(replies.waitFor(1));
    EXPECT_EQ(errorNumber(replies.all()[0]), 4103u);
    EXPECT_EQ(errorMessage(replies.all()[0]), "operation timed out");

    // Built from the request that was sent, so it carries the right request_id and can be dropped
    // only because that request has already ended.
    setup.peer->pushJson(FakePeer::successReply(setup.peer->sentRequest(0)));
    // The empty task is a barrier behind the pushed text: without it, the size could be read
    // before the late reply was handled.
    ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    EXPECT_EQ(replies.size(), 1u);
}

struct TimeoutCase {
    const char* name;
    int timeoutMs;
};

class DefaultTimeLimit : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(DefaultTimeLimit, BelowOneMeansTheRequestTimeout) {
    ConnectedSetup setup;
    // Makes the fallback visible: with the default at 0, a request that uses it ends with 4103 at
    // once, while a negative limit taken as "wait for ever" would hang.
    setup.session->setRequestTimeout(std::chrono::milliseconds(0));
    EXPECT_EQ(errorNumber(setup.session->sendRequest(ID_REQUEST, GetParam().timeoutMs)), 4103u);
}

INSTANTIATE_TEST_SUITE_P(Values, DefaultTimeLimit,
                         ::testing::Values(TimeoutCase{"Zero", 0}, TimeoutCase{"Negative", -1},
                                           TimeoutCase{"Lowest", std::numeric_limits<int>::min()}),
                         ByRowName{});

TEST(Requests, RawRequestBelowOneExpiresAtOnce) {
    ConnectedSetup setup;
    Inbox<json::object> replies;
    const json::string id = setup.session->newRequestId();
    // The raw form takes the id and the finished text separately, so the caller has to write the
    // same id into both.
    json::object request{{"do", "/job/start"}, {"request_id", id}};
    setup.session->sendRawRequest(
        id, json::serialize(request), [&](const json::object& r) { replies.put(r); }, 0);
    ASSERT_TRUE(replies.waitFor(1));
    EXPECT_EQ(errorNumber(replies.all()[0]), 4103u);
    // The text went out although the limit was 0: expiry ends the wait for a reply, not the
    // sending.
    EXPECT_EQ(setup.peer->sentRequest(0).at("request_id"), id);
}

TEST(Requests, RawRequestWithoutSessionEndsAtOnce) {
    FakeSessionSetup setup;
    std::optional<json::object> reply;
    const json::string id = setup.session->newRequestId();
    // The text holds no request_id, so the one checked in the reply can only come from the id
    // argument.
    setup.session->sendRawRequest(
        id, "{}", [&](const json::object& r) { reply = r; }, 1000);
    // The reply is a plain optional without a lock, so it may be read only once the callback has
    // finished.
    LinkJsonSessionTestAccess::settle(*setup.session);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->at("request_id"), id);
    EXPECT_EQ(errorNumber(*reply), 4096u);
}

TEST(Requests, OutOfOrderRepliesReachTheirOwnHandlers) {
    ConnectedSetup setup;
    std::array<Inbox<json::object>, 3> replies;
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value, since the callback runs after the loop has moved on.
        setup.session->sendRequest(
            json::object{{"do", "/x"}, {"n", i}}, [&replies, i](const json::object& r) { replies[i].put(r); }, 60000);
    }
    // The peer must hold all three requests before sentRequest(2) can be read.
    ASSERT_TRUE(setup.peer->waitForSent(3));
    // Answers go out as 2, 1, 0, so a session that matched replies by arrival would give handler 0
    // the reply meant for 2.
    for (int i = 2; i >= 0; --i) {
        setup.peer->pushJson(FakePeer::successReply(setup.peer->sentRequest(i), json::object{{"n", i}}));
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(replies[i].waitFor(1));
        EXPECT_EQ(replies[i].all()[0].at("n"), i);
        EXPECT_EQ(replies[i].all()[0].at("request_id"), setup.peer->sentRequest(i).at("request_id"));
    }
}

TEST(Requests, RequestIdIsARandomVersionFourUuidAddedLast) {
    ConnectedSetup setup;
    setup.peer->answerEverything();
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        (void)setup.session->sendRequest(json::object{{"do", "/x"}, {"a", 1}}, -1);
        // The blocking form has returned, so the last text sent is the one from this round.
        const std::string text = setup.peer->sent().back();
        const json::object sent = json::parse(text).as_object();
        const std::string id(sent.at("request_id").as_string());
        EXPECT_TRUE(isVersionFourUuid(id)) << id;
        ids.insert(id);
        // The operation's keys first, the id last.
        EXPECT_EQ(text, R"({"do":"/x","a":1,"request_id":")" + id + "\"}");
    }
    // A set drops duplicates, so 50 entries for 50 requests means that no id came twice.
    EXPECT_EQ(ids.size(), 50u);
}

TEST(Requests, AnExistingRequestIdKeyIsSetInPlace) {
    ConnectedSetup setup;
    setup.peer->answerEverything();
    (void)setup.session->sendRequest(json::object{{"request_id", "mine"}, {"do", "/x"}}, -1);
    const json::object sent = setup.peer->sentRequest(0);
    // The key keeps its place at the front while its value is replaced: a caller cannot choose the
    // id.
    EXPECT_EQ(sent.begin()->key(), "request_id");
    EXPECT_NE(sent.at("request_id"), "mine");
}

TEST(Requests, NonFiniteNumbersAreWrittenAsTheirNames) {
    ConnectedSetup setup;
    setup.peer->answerEverything();
    const double inf = std::numeric_limits<double>::infinity();
    (void)setup.session->sendRequest(
        json::object{{"do", "/x"}, {"v", json::array{inf, -inf, std::numeric_limits<double>::quiet_NaN()}}}, -1);
    // Searched as raw text, because these words are not standard JSON and a default parse would
    // refuse them.
    EXPECT_NE(setup.peer->sent().at(0).find(R"("v":[Infinity,-Infinity,NaN])"), std::string::npos);
}

TEST(Requests, ManyCallerThreadsEachGetTheirOwnReply) {
    ConnectedSetup setup;
    setup.peer->setResponder([](FakePeer& peer, const json::object& request) {
        peer.pushJson(FakePeer::successReply(request, json::object{{"echo", request.at("n")}}));
    });
    constexpr int threads = 8;
    constexpr int perThread = 25;
    // Holds the callers until all eight are ready, so their requests really overlap.
    std::latch start(threads);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < perThread; ++i) {
                // Distinct for each call: thread 3 sends 3007 in round 7, and since i stays below
                // 25 the ranges of two threads cannot meet.
                const int n = t * 1000 + i;
                const json::object reply = setup.session->sendRequest(json::object{{"do", "/x"}, {"n", n}}, 5000);
                // Success is tested first: a failed reply has no "echo", and at() would throw out
                // of the thread and end the process.
                if (!LinkJsonSession::wasSuccessful(reply) || reply.at("echo") != n) ++mismatches;
            }
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingRequests(*setup.session), 0u);
}

TEST(Requests, AfterDisconnectNoTimeLimitFires) {
    ConnectedSetup setup;
    Inbox<json::object> replies;
    setup.session->sendRequest(
        ID_REQUEST, [&](const json::object& r) { replies.put(r); }, 20);
    setup.session->disconnect();
    // Read without waiting: the callback must have run by the time disconnect() returns.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(errorNumber(replies.all()[0]), 4100u);
    // Waits three times the 20 ms limit; a second reply would mean the limit outlived the
    // disconnect.
    EXPECT_FALSE(replies.waitFor(2, std::chrono::milliseconds(60)));
}

struct StatusCase {
    const char* name;
    const char* reply;
    bool successful;
};

class WasSuccessful : public ::testing::TestWithParam<StatusCase> {};

TEST_P(WasSuccessful, OnlyTheExactWordCounts) {
    EXPECT_EQ(LinkJsonSession::wasSuccessful(json::parse(GetParam().reply).as_object()), GetParam().successful);
}

// Rows with a number or no status at all expect false, not an exception.
INSTANTIATE_TEST_SUITE_P(Table, WasSuccessful,
                         ::testing::Values(StatusCase{"Success", R"({"status":"SUCCESS"})", true},
                                           StatusCase{"LowerCase", R"({"status":"success"})", false},
                                           StatusCase{"Failed", R"({"status":"FAILED"})", false},
                                           StatusCase{"Number", R"({"status":1})", false},
                                           StatusCase{"Missing", R"({"type":"REPLY"})", false},
                                           StatusCase{"TrailingSpace", R"({"status":"SUCCESS "})", false}),
                         ByRowName{});

struct ErrorCase {
    const char* name;
    const char* reply;
    ErrorObject expected;
};

class GetError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(GetError, ReadsTheErrorObjectOrGivesUnknown) {
    EXPECT_EQ(LinkJsonSession::getError(json::parse(GetParam().reply).as_object()), GetParam().expected);
}

// The one answer for an error that is missing, is not an object, or has a field of the wrong type,
// so callers need not tell these apart.
const ErrorObject UNKNOWN(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured");

INSTANTIATE_TEST_SUITE_P(
    Table, GetError,
    ::testing::Values(
        ErrorCase{
            "Present",
            R"({"error":{"number":65539,"code":"STOPPED_MANUALLY","message":"manually stopped","message_parameters":[]}})",
            ErrorObject(ErrorCodeEnum::STOPPED_MANUALLY, "manually stopped")},
        ErrorCase{"Missing", R"({"status":"FAILED"})", UNKNOWN},
        ErrorCase{"NotAnObject", R"({"error":"bad"})", UNKNOWN},
        ErrorCase{"Malformed", R"({"error":{"number":"x"}})", UNKNOWN}),
    ByRowName{});

}  // namespace
