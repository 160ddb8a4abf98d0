#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <future>
#include <string>
#include <vector>

#include "events/vorlanlinkeventhandler.hpp"
#include "session/link_json_session.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/session_fixture.hpp"
#include "support/transport/loopback_workstation.hpp"

namespace json = boost::json;

// The client session over the real WebSocket transport against the loopback workstation stand-in.
namespace {

constexpr auto LIMIT = std::chrono::seconds(10);

// Answers every request with a success reply echoing "do".
void answerRequests(LoopbackWorkstation& workstation) {
    workstation.setMessageHandler([](PeerConnection& peer, const PeerEvent& event) {
        // Events have other kinds too, such as CLOSED, and those bring no request to parse.
        if (event.kind != PeerEventKind::TEXT) return;
        const json::object request = json::parse(event.payload).as_object();
        // The id must be echoed or the session cannot match the reply. A request has to contain
        // "do", as at() throws when the key is missing.
        json::object reply{{"type", "REPLY"},
                           {"request_id", request.at("request_id")},
                           {"status", "SUCCESS"},
                           {"did", request.at("do")}};
        peer.sendText(json::serialize(reply));
    });
}

struct Client {
    // The callback is set before any connect, so the first status recorded is that of the first
    // connection. It holds a pointer to this object, which must therefore stay where it was built.
    explicit Client(const LoopbackWorkstation& workstation)
        : session(workstation.address(), workstation.port(), 0, "", "") {
        session.setConnectionStatusCallback([this](VorlanLinkConnectionStatusEnum s) { statuses.put(s); });
    }
    // Disconnects while both members still exist. The inbox is declared last and destroyed first,
    // so without this a status reported during the session's own destruction would reach a dead
    // inbox.
    ~Client() { session.disconnect(); }

    LinkJsonSession session;
    Inbox<VorlanLinkConnectionStatusEnum> statuses;
};

TEST(EndToEnd, RequestAndReplyOverTheWebSocket) {
    LoopbackWorkstation workstation;
    answerRequests(workstation);
    Client client(workstation);
    ASSERT_EQ(client.session.connect(), ErrorObject{});
    const auto upgrade = workstation.waitForUpgradeRequest(LIMIT);
    ASSERT_TRUE(upgrade.has_value());
    EXPECT_EQ(upgrade->target, "/default");
    EXPECT_EQ(upgrade->header("V-Supported-Protocol-Version"), "12");

    const json::object reply = client.session.sendRequest(json::object{{"do", "/status"}}, 5000);
    EXPECT_TRUE(LinkJsonSession::wasSuccessful(reply));
    EXPECT_EQ(reply.at("did"), "/status");
    // The callback may run after connect() has returned, so its status is awaited and not read at
    // once.
    ASSERT_TRUE(client.statuses.waitFor(1));
    EXPECT_EQ(client.statuses.all()[0], VorlanLinkConnectionStatusEnum::CONNECTED);
}

struct RefusalCase {
    const char* name;
    int httpStatus;
    ErrorObject expected;
};

class EndToEndRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Two HTTP statuses have errors of their own, 401 and 409. The row with 500 stands for the rest,
// which end in the general error for a failed WebSocket connection.
TEST_P(EndToEndRefusal, UpgradeStatusBecomesTheError) {
    LoopbackWorkstation workstation;
    // Must come before the connect, since the refusal answers the upgrade request itself.
    workstation.refuseUpgradesWith(GetParam().httpStatus);
    Client client(workstation);
    EXPECT_EQ(client.session.connect(), GetParam().expected);
    EXPECT_EQ(client.session.getConnectionStatus(), VorlanLinkConnectionStatusEnum::DISCONNECTED);
    // A request now fails at once: the session is not connected.
    EXPECT_EQ(errorNumber(client.session.sendRequest(json::object{{"do", "/id"}}, 5000)), 4099u);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, EndToEndRefusal,
    ::testing::Values(RefusalCase{"Unauthorized", 401, ErrorObject(ErrorCodeEnum::UNAUTHORIZED, "unauthorized")},
                      RefusalCase{"ProtocolMismatch", 409,
                                  ErrorObject(ErrorCodeEnum::PROTOCOL_VERSION_MISMATCH, "protocol version mismatch")},
                      RefusalCase{"OtherStatus", 500,
                                  ErrorObject(ErrorCodeEnum::FAILED_TO_ESTABLISH_WEBSOCKET_CONNECTION,
                                              "failed to establish a websocket connection")}),
    ByRowName{});

TEST(EndToEnd, NobodyListeningIsAFailedConnect) {
    std::string port;
    {
        // Starting a server and letting it go yields a port that was just in use and that nobody
        // listens on now. The port is copied out because the server is gone after the block.
        LoopbackWorkstation gone;
        port = gone.port();
    }
    LinkJsonSession session("127.0.0.1", port, 0, "", "");
    EXPECT_EQ(session.connect(), ErrorObject(ErrorCodeEnum::CONNECTION_FAILED, "failed to connect"));
}

TEST(EndToEnd, PushedEventsReachTypedHandlers) {
    LoopbackWorkstation workstation;
    Client client(workstation);
    Inbox<std::vector<std::vector<double>>> rows;
    // The handler gets plain rows of doubles, so the event's JSON is already unpacked: the integer
    // 0 in the text below arrives as 0.0.
    client.session.setEventHandler(VorlanLinkEventHandler::makeLiveDataRowsEventHandler(
        [&](const std::vector<std::vector<double>>& r) { rows.put(r); }));
    ASSERT_EQ(client.session.connect(), ErrorObject{});
    auto peer = workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);
    peer->sendText(R"({"type":"EVENT","event":{"type":"LIVE_DATA_ROWS","data":[[0,0.1,1e-6],[0.04,0.1,1.2e-6]]}})");
    ASSERT_TRUE(rows.waitFor(1));
    EXPECT_EQ(rows.all()[0], (std::vector<std::vector<double>>{{0.0, 0.1, 1e-6}, {0.04, 0.1, 1.2e-6}}));
}

// A long burst of live data while the handler is held up: nothing is dropped or reordered behind
// the backlog, and a blocking request is answered meanwhile instead of queueing behind it.
TEST(EndToEnd, LiveDataBacklogArrivesWholeAndInOrderWhileRequestsGoOn) {
    constexpr int FRAMES = 2000;
    LoopbackWorkstation workstation;
    answerRequests(workstation);
    Client client(workstation);
    std::promise<void> release;
    // A shared future can be waited on again and again: the handler blocks until the release, and
    // later calls pass straight through.
    std::shared_future<void> released = release.get_future().share();
    Inbox<double> firstValues;
    client.session.setEventHandler(
        VorlanLinkEventHandler::makeLiveDataRowsEventHandler([&](const std::vector<std::vector<double>>& r) {
            // Blocks the delivery of events, so the frames sent below pile up behind the first
            // one.
            released.wait();
            for (const auto& row : r) firstValues.put(row.at(0));
        }));
    ASSERT_EQ(client.session.connect(), ErrorObject{});
    auto peer = workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);
    for (int i = 0; i < FRAMES; ++i) {
        const std::string n = std::to_string(i);
        // Every frame has two rows whose first values tell its place. Frame 5 sends 5 and 2005, so
        // a lost, doubled or swapped frame shows up in the sequence.
        peer->sendText(R"({"type":"EVENT","event":{"type":"LIVE_DATA_ROWS","data":[[)" + n + ",0.5],[" +
                       std::to_string(i + FRAMES) + ",0.25]]}}");
    }
    // Sent while the handler is still blocked; releasing it first would prove nothing. If replies
    // queued behind the events, this request would run into its limit.
    const json::object reply = client.session.sendRequest(json::object{{"do", "/status"}}, 5000);
    EXPECT_TRUE(LinkJsonSession::wasSuccessful(reply)) << json::serialize(reply);
    release.set_value();
    // Two values per frame make 4000, so the wait ends only if no frame was lost.
    ASSERT_TRUE(firstValues.waitFor(2 * FRAMES, std::chrono::seconds(30))) << firstValues.size();
    const std::vector<double> values = firstValues.all();
    for (int i = 0; i < FRAMES; ++i) {
        // Frame 5 has to be found at positions 10 and 11, with the values 5 and 2005.
        ASSERT_EQ(values[2 * i], i);
        ASSERT_EQ(values[2 * i + 1], i + FRAMES);
    }
}

TEST(EndToEnd, BinaryMessageCompletesTheDownload) {
    LoopbackWorkstation workstation;
    Client client(workstation);
    ASSERT_EQ(client.session.connect(), ErrorObject{});
    auto peer = workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);
    Inbox<std::string> contents;
    LinkJsonSession::PendingDownloadHandler handler =
        std::make_shared<std::function<void(std::string&&, std::optional<ErrorObject>)>>(
            [&](std::string&& content, std::optional<ErrorObject> error) {
                EXPECT_FALSE(error.has_value());
                contents.put(std::move(content));
            });
    // Has to be in place before the peer sends, because a binary message without a waiting
    // download is dropped.
    ASSERT_TRUE(client.session.setPendingDownload(handler));
    std::string payload(100000, '\0');
    // The pattern runs through all 256 byte values, zero included, before it repeats: position 37
    // gives 259, stored as 3. Content cut at a zero byte or joined wrongly would therefore differ.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    peer->sendBinary(payload);
    ASSERT_TRUE(contents.waitFor(1));
    EXPECT_EQ(contents.all()[0], payload);
}

TEST(EndToEnd, ClosedByTheWorkstationFailsWhatIsPendingBeforeTheCallback) {
    LoopbackWorkstation workstation;
    Client client(workstation);
    ASSERT_EQ(client.session.connect(), ErrorObject{});
    auto peer = workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);
    Inbox<json::object> replies;
    client.session.sendRequest(
        json::object{{"do", "/id"}}, [&](const json::object& r) { replies.put(r); }, 60000);
    // Waits until the request has reached the peer, so that the close meets a request that is
    // under way and not one still to be sent.
    ASSERT_TRUE(peer->waitForMessages(1, LIMIT));
    peer->close(1001);
    // The first status is from the connect, the second from the close.
    ASSERT_TRUE(client.statuses.waitFor(2));
    EXPECT_EQ(client.statuses.all()[1], VorlanLinkConnectionStatusEnum::DISCONNECTED);
    // Failed before the callback ran.
    ASSERT_EQ(replies.size(), 1u);
    // Differs from the 4099 of a request made without a connection, so a caller can tell a request
    // that was lost on the way from one that never left.
    EXPECT_EQ(errorNumber(replies.all()[0]), 4100u);
    // The session can connect again.
    ASSERT_EQ(client.session.connect(), ErrorObject{});
    EXPECT_EQ(client.session.getConnectionStatus(), VorlanLinkConnectionStatusEnum::CONNECTED);
}

TEST(EndToEnd, DisconnectClosesNormally) {
    LoopbackWorkstation workstation;
    Client client(workstation);
    ASSERT_EQ(client.session.connect(), ErrorObject{});
    auto peer = workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);
    // The client's destructor disconnects again at the end of the test, so a second disconnect has
    // to be harmless.
    client.session.disconnect();
    const auto closed = peer->waitFor(PeerEventKind::CLOSED, LIMIT);
    ASSERT_TRUE(closed.has_value());
    // 1000 is the WebSocket code for a normal closure; a connection that was merely dropped would
    // not deliver it.
    EXPECT_EQ(closed->closeCode, 1000);
}

}  // namespace
