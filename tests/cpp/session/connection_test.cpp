/*
 * Drives LinkJsonSession against a scripted peer and checks what a caller sees when connecting,
 * losing, closing and reopening a connection. FakeSessionSetup ties together the session, the peer
 * that decides how the low level connect ends, and the inbox of reported statuses. The usual path
 * is to script the peer, call connect(), then compare the returned error with the session's state
 * and the peer's counters. Statuses and replies may arrive after the call that caused them, so
 * several tests wait on an inbox or on the peer before going on. A separate table checks
 * isIpAddress, which needs no session.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/naming/case_name.hpp"
#include "support/session/link_json_session_test_access.hpp"
#include "support/session/session_fixture.hpp"

namespace json = boost::json;

namespace {

using Status = VorlanLinkServiceStatusEnum;

// A row pairs the status the low level connect reports with the error connect() must return for
// it; an empty ErrorObject means success.
struct OutcomeCase {
    const char* name;
    Status lowLevel;
    ErrorObject expected;
};

class ConnectOutcome : public ::testing::TestWithParam<OutcomeCase> {};

// Besides the returned error, each row checks the side effects: the watchdog runs and the status
// is CONNECTED only after OK, so a failed connect must leave neither behind.
TEST_P(ConnectOutcome, MapsTheLowLevelResultToAnError) {
    FakeSessionSetup setup;
    setup.peer->setConnectResult(GetParam().lowLevel);
    EXPECT_EQ(setup.session->connect(), GetParam().expected);
    const bool ok = GetParam().lowLevel == Status::OK;
    EXPECT_EQ(LinkJsonSessionTestAccess::watchdogRunning(*setup.session), ok);
    EXPECT_EQ(setup.session->getConnectionStatus(),
              ok ? VorlanLinkConnectionStatusEnum::CONNECTED : VorlanLinkConnectionStatusEnum::DISCONNECTED);
}

// Values 4 and 42 are cast because the rows use no named status for them; both must end in the
// same UNKNOWN_ERR as ALREADY_RUNNING instead of passing for success. The resolve row keeps {0} in
// the message and hands the host and port over as a separate argument.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectOutcome,
    ::testing::Values(
        OutcomeCase{"Ok", Status::OK, ErrorObject{}},
        OutcomeCase{"AlreadyRunning", Status::ALREADY_RUNNING,
                    ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured")},
        OutcomeCase{"ResolveFailed", Status::RESOLVE_FAILED,
                    ErrorObject(ErrorCodeEnum::CONNECTION_DNS_ERROR, "dns error: {0}", "fake.example:8443")},
        OutcomeCase{"ConnectFailed", Status::CONNECT_FAILED,
                    ErrorObject(ErrorCodeEnum::CONNECTION_FAILED, "failed to connect")},
        OutcomeCase{"Unused4", static_cast<Status>(4),
                    ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured")},
        OutcomeCase{"TlsSetupFailed", Status::TLS_SETUP_FAILED,
                    ErrorObject(ErrorCodeEnum::TLS_SETUP_FAILED, "TLS setup failed")},
        OutcomeCase{"TlsHandshakeFailed", Status::TLS_HANDSHAKE_FAILED,
                    ErrorObject(ErrorCodeEnum::TLS_HANDSHAKE_FAILED, "TLS handshake failed")},
        OutcomeCase{"WebsocketHandshakeFailed", Status::WEBSOCKET_HANDSHAKE_FAILED,
                    ErrorObject(ErrorCodeEnum::FAILED_TO_ESTABLISH_WEBSOCKET_CONNECTION,
                                "failed to establish a websocket connection")},
        OutcomeCase{"Unauthorized", Status::UNAUTHORIZED, ErrorObject(ErrorCodeEnum::UNAUTHORIZED, "unauthorized")},
        OutcomeCase{"ProtocolVersionMismatch", Status::PROTOCOL_VERSION_MISMATCH,
                    ErrorObject(ErrorCodeEnum::PROTOCOL_VERSION_MISMATCH, "protocol version mismatch")},
        OutcomeCase{"OutOfRange", static_cast<Status>(42),
                    ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured")}),
    ByRowName{});

// The second connect() must be refused before a new low level session is made: the count stays at
// 1 and the first connection stays up.
TEST(Connection, ConnectWhileConnectedKeepsTheConnection) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    EXPECT_EQ(setup.session->connect(), ErrorObject(ErrorCodeEnum::ALREADY_CONNECTED, "already connected"));
    EXPECT_EQ(setup.peer->sessionsCreated(), 1);
    EXPECT_EQ(setup.session->getConnectionStatus(), VorlanLinkConnectionStatusEnum::CONNECTED);
}

// When no low level session can be created, connect() reports it as a returned error, with the
// cause as the argument for {0}.
TEST(Connection, NoLowLevelSessionIsAnUnexpectedException) {
    FakeSessionSetup setup;
    setup.peer->failSessionCreation(true);
    EXPECT_EQ(setup.session->connect(),
              ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                          "Unable to create connection object"));
    EXPECT_EQ(setup.session->getConnectionStatus(), VorlanLinkConnectionStatusEnum::DISCONNECTED);
}

TEST(Connection, StatusBeforeAnyConnectIsDisconnected) {
    FakeSessionSetup setup;
    EXPECT_EQ(setup.session->getConnectionStatus(), VorlanLinkConnectionStatusEnum::DISCONNECTED);
}

// Without a session there is nothing to dispose of and no change to report, so neither call may
// touch the counter or the status inbox.
TEST(Connection, DisconnectWithoutSessionIsHarmlessTwice) {
    FakeSessionSetup setup;
    setup.session->disconnect();
    setup.session->disconnect();
    EXPECT_EQ(setup.peer->sessionsDisposed(), 0);
    EXPECT_EQ(setup.statuses.size(), 0u);
}

TEST(Connection, UserLearnsOfConnectedAndDisconnectedOnce) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    // Wait for CONNECTED before closing, so that the list compared below does not depend on how
    // fast the callback was delivered.
    ASSERT_TRUE(setup.statuses.waitFor(1));
    setup.session->disconnect();
    setup.session->disconnect();
    // Read without waiting: DISCONNECTED must have been reported by the time disconnect() returns,
    // and the second call must add nothing.
    EXPECT_EQ(setup.statuses.all(),
              (std::vector{VorlanLinkConnectionStatusEnum::CONNECTED, VorlanLinkConnectionStatusEnum::DISCONNECTED}));
    EXPECT_EQ(setup.peer->sessionsDisposed(), 1);
    EXPECT_FALSE(LinkJsonSessionTestAccess::watchdogRunning(*setup.session));
}

TEST(Connection, DisconnectFailsPendingRequestsBeforeTheUserCallback) {
    FakeSessionSetup setup;
    Inbox<json::object> replies;
    // The user's callback must see the request already failed.
    std::size_t failedWhenDisconnectedReported = 99;
    // The start value 99 tells the outcomes apart: it stays 99 if DISCONNECTED is never reported,
    // becomes 0 if the callback runs before the request is failed, and 1 in the required order.
    setup.session->setConnectionStatusCallback([&](VorlanLinkConnectionStatusEnum s) {
        if (s == VorlanLinkConnectionStatusEnum::DISCONNECTED) failedWhenDisconnectedReported = replies.size();
    });
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    // The limit of 60000 is far longer than the test takes, so the reply comes from the disconnect
    // and not from a timeout.
    setup.session->sendRequest(
        json::object{{"do", "/id"}}, [&](const json::object& r) { replies.put(r); }, 60000);
    // The request has to reach the peer first, so that the disconnect meets one that is sent and
    // still unanswered.
    ASSERT_TRUE(setup.peer->waitForSent(1));
    setup.session->disconnect();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(errorNumber(replies.all()[0]), 4100u);
    EXPECT_EQ(errorMessage(replies.all()[0]), "network connection closed by remote peer");
    EXPECT_EQ(failedWhenDisconnectedReported, 1u);
}

// The inboxes and the peer are declared outside the inner block because the session's destructor
// still delivers the failed reply and the last status, and the peer is asked for its count
// afterwards. Nothing waits for the request to be sent, so it must fail with 4100 whether or not
// it had left.
TEST(Connection, DestroyingAConnectedSessionDisconnectsFirst) {
    auto peer = FakePeer::create();
    Inbox<json::object> replies;
    Inbox<VorlanLinkConnectionStatusEnum> statuses;
    {
        LinkJsonSession session(new FakeLinkLlSessionFactory(peer));
        session.setConnectionStatusCallback([&](VorlanLinkConnectionStatusEnum s) { statuses.put(s); });
        ASSERT_EQ(session.connect(), ErrorObject{});
        session.sendRequest(
            json::object{{"do", "/id"}}, [&](const json::object& r) { replies.put(r); }, 60000);
    }
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(errorNumber(replies.all()[0]), 4100u);
    EXPECT_EQ(statuses.all().back(), VorlanLinkConnectionStatusEnum::DISCONNECTED);
    EXPECT_EQ(peer->sessionsDisposed(), 1);
}

TEST(Connection, ReconnectAfterLossRunsAFreshWatchdog) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    setup.peer->dropConnection();
    // Two statuses are CONNECTED and then DISCONNECTED, so the loss has been handled before the
    // session is asked for its state.
    ASSERT_TRUE(setup.statuses.waitFor(2));
    EXPECT_EQ(setup.session->getConnectionStatus(), VorlanLinkConnectionStatusEnum::DISCONNECTED);

    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    // By the time the second connect() has returned, the lost session must be disposed of and a
    // second one created: two made, one gone.
    EXPECT_EQ(setup.peer->sessionsCreated(), 2);
    EXPECT_EQ(setup.peer->sessionsDisposed(), 1);
    // The new watchdog's timers fire.
    const json::object reply = setup.session->sendRequest(json::object{{"do", "/id"}}, 20);
    // This peer was never told to answer, so the reply can only come from the timeout of 20;
    // without a running watchdog the call would have nothing to end it.
    EXPECT_EQ(errorNumber(reply), 4103u);
}

TEST(Connection, ConnectionTimeoutAppliesAtTheNextConnect) {
    FakeSessionSetup setup;
    setup.session->setConnectionTimeout(std::chrono::milliseconds(700));
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    EXPECT_EQ(setup.peer->lastConnectionTimeout(), std::chrono::milliseconds(700));
    // Changing the value on a live connection leaves the peer at 700; the 900 reaches it only with
    // the connect after the disconnect.
    setup.session->setConnectionTimeout(std::chrono::milliseconds(900));
    EXPECT_EQ(setup.peer->lastConnectionTimeout(), std::chrono::milliseconds(700));
    setup.session->disconnect();
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    EXPECT_EQ(setup.peer->lastConnectionTimeout(), std::chrono::milliseconds(900));
}

// The configuration travels from the session to the peer, and the verification result travels back
// into the session. The handshake is made to fail because that is when a caller most needs the
// reason, so the result must be stored before connect() returns its error.
TEST(Connection, TlsConfigurationGoesInAndVerificationComesOutEvenOnFailure) {
    FakeSessionSetup setup;
    TlsVerificationResult refused;
    refused.trusted_by_system = false;
    refused.error_depth = 0;
    refused.openssl_error_code = 62;
    refused.error_message = "hostname mismatch";
    setup.peer->useTls(refused);
    setup.peer->setConnectResult(Status::TLS_HANDSHAKE_FAILED);
    setup.session->tlsConfiguration.certificate_hostname = "qn4.lab";
    setup.session->tlsConfiguration.trusted_cert_fingerprints = {"AA:BB"};

    EXPECT_EQ(setup.session->connect().getErrorCodeEnum(), ErrorCodeEnum::TLS_HANDSHAKE_FAILED);
    // The configuration is optional and is dereferenced below, so the test has to stop here if
    // none arrived.
    ASSERT_TRUE(setup.peer->lastTlsConfiguration().has_value());
    EXPECT_EQ(setup.peer->lastTlsConfiguration()->certificate_hostname, "qn4.lab");
    EXPECT_EQ(setup.session->tlsVerificationResult.openssl_error_code, 62);
    EXPECT_EQ(setup.session->tlsVerificationResult.error_message, "hostname mismatch");
}

// A connection without TLS verifies nothing, so success must not turn the result into a trusted
// one.
TEST(Connection, PlainSessionKeepsTheUnverifiedResult) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    EXPECT_FALSE(setup.session->tlsVerificationResult.trusted_by_system);
    EXPECT_EQ(setup.session->tlsVerificationResult.error_message, TlsVerificationResult::NOT_VERIFIED_MESSAGE);
}

TEST(Connection, ThrowingStatusCallbackLeavesTheConnectionUp) {
    FakeSessionSetup setup;
    setup.peer->answerEverything();
    setup.session->setConnectionStatusCallback([](VorlanLinkConnectionStatusEnum) { throw std::runtime_error("x"); });
    // Capturing starts before connect() because the CONNECTED report is what makes the callback
    // throw.
    testing::internal::CaptureStderr();
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    const json::object reply = setup.session->sendRequest(json::object{{"do", "/id"}}, 5000);
    EXPECT_TRUE(LinkJsonSession::wasSuccessful(reply));
    // Settle before the capture is read: reading ends it, and a message written later would be
    // missed.
    LinkJsonSessionTestAccess::settle(*setup.session);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("exception in a callback: x"), std::string::npos);
}

// Zero marks a failed lookup, so storing it would pass a failure off as an answer. A real value
// such as 12 lasts until disconnect(), since the next connection may reach a peer with another
// version.
TEST(Connection, ProtocolVersionIsCachedUntilDisconnectButNeverAsZero) {
    FakeSessionSetup setup;
    ASSERT_EQ(setup.session->connect(), ErrorObject{});
    EXPECT_EQ(setup.session->cachedProtocolVersion(), std::nullopt);
    setup.session->cacheProtocolVersion(0);  // a failed lookup
    EXPECT_EQ(setup.session->cachedProtocolVersion(), std::nullopt);
    setup.session->cacheProtocolVersion(12);
    EXPECT_EQ(setup.session->cachedProtocolVersion(), 12u);
    setup.session->disconnect();
    EXPECT_EQ(setup.session->cachedProtocolVersion(), std::nullopt);
}

struct IpCase {
    const char* name;
    const char* text;
    bool expected;
};

class IsIpAddress : public ::testing::TestWithParam<IpCase> {};

TEST_P(IsIpAddress, AcceptsOnlyNumericAddresses) {
    EXPECT_EQ(LinkJsonSession::isIpAddress(GetParam().text), GetParam().expected);
}

// The text must be a complete address and nothing more: "10.1", which some parsers expand to four
// parts, is refused, and so is a valid address followed by a port.
INSTANTIATE_TEST_SUITE_P(Table, IsIpAddress,
                         ::testing::Values(IpCase{"Ipv4", "192.168.1.20", true}, IpCase{"Ipv6Loopback", "::1", true},
                                           IpCase{"Ipv6", "fe80::1:2", true}, IpCase{"HostName", "qn4.lab", false},
                                           IpCase{"Empty", "", false}, IpCase{"ShortIpv4", "10.1", false},
                                           IpCase{"Ipv4WithPort", "10.0.0.1:80", false}),
                         ByRowName{});

}  // namespace
