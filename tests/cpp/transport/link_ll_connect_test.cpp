/*
 * Takes sessions through their life against a loopback peer: creation, connect, the upgrade
 * request, refusal or timeout, and disconnect. Connect returns a status for its attempt, while the
 * status callback runs on a worker thread and reports only connections that were really made. That
 * worker belongs to the session until disconnect or destruction, even after a failed attempt, so
 * the tests disconnect before they look at final callbacks and compare thread ids around the whole
 * life. SessionProbe records the callbacks, and the peer supplies what arrived on the other side.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "session_probe.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/loopback_workstation.hpp"
#include "transport/link_ll_session.hpp"
#include "transport/link_ll_session_factory.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

using namespace std::chrono_literals;
using transport_test::WAIT;
using Flags = VorlanLinkConnectionFlags;
using Status = VorlanLinkServiceStatusEnum;
using ConnectionStatus = VorlanLinkConnectionStatusEnum;

// The process's threads by id. Threads are compared by id rather than counted: a thread an
// earlier test of the same process left to end on its own may end while this one runs, and a
// count would take that for a thread of this test's session that never ended.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    // Linux lists each thread of the process here as a directory named by its id.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(entry.path().filename().string());
    }
    return ids;
}

// The threads running now that were not running at `before`. A thread that has been joined has
// ended, but the system may list it for a moment longer, until it has released it; there is nothing
// to wait on for that, so the list is looked at again for a short while before it counts.
std::vector<std::string> threadsAddedSince(const std::set<std::string>& before) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        std::vector<std::string> added;
        for (const std::string& id : threadIds()) {
            if (!before.contains(id)) added.push_back(id);
        }
        // The usual case returns on the first empty list without sleeping. A thread that really
        // stays costs the full five seconds and is then returned, so the caller's check for an
        // empty list fails.
        if (added.empty() || std::chrono::steady_clock::now() >= deadline) return added;
        std::this_thread::sleep_for(10ms);
    }
}

std::unique_ptr<PlainLinkLlSession> plainSession(const LoopbackWorkstation& peer, std::uint32_t flags = 0,
                                                 std::string_view user = "", std::string_view password = "") {
    auto session = std::make_unique<PlainLinkLlSession>(peer.address(), peer.port(), flags, user, password);
    // Set before the session is handed out, so that they already apply to its first connect.
    session->setTimeLimitsForTesting(transport_test::quickLimits());
    return session;
}

TEST(LinkLlSession, NewSessionIsIdle) {
    PlainLinkLlSession plain("127.0.0.1", "1994", 0, "", "");
    const std::uint32_t tlsFlags = Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS;
    TlsLinkLlSession tls("127.0.0.1", "1994", tlsFlags, "", "");
    EXPECT_EQ(plain.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
    EXPECT_EQ(plain.getSsl(), nullptr);
    // A TLS session has its SSL object from construction on, before any connect; a plain one
    // answers null. The factory test tells the two kinds apart in the same way.
    EXPECT_NE(tls.getSsl(), nullptr);
    EXPECT_EQ(plain.connectionTimeout, 1500ms);
    EXPECT_EQ(plain.host, "127.0.0.1");
    EXPECT_EQ(plain.port, "1994");
    EXPECT_EQ(tls.flags, tlsFlags);
    // Without a connection send answers false; the text is not accepted for later.
    EXPECT_FALSE(plain.send("never connected"));
    // Disconnecting an idle session does nothing, however often.
    plain.disconnect();
    plain.disconnect();
    EXPECT_EQ(plain.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
}

struct AuthorizationCase {
    const char* name;
    const char* user;
    const char* password;
    // Empty when no header is to be sent.
    const char* header;
};

class MakeWwwAuthHeader : public testing::TestWithParam<AuthorizationCase> {};

TEST_P(MakeWwwAuthHeader, EncodesUserColonPassword) {
    EXPECT_EQ(PlainLinkLlSession::makeWwwAuthHeader(GetParam().user, GetParam().password), GetParam().header);
    PlainLinkLlSession session("127.0.0.1", "1994", 0, GetParam().user, GetParam().password);
    // The session works out the header in its constructor, so the value is there before any
    // connect.
    EXPECT_EQ(session.authorization, GetParam().header);
}

// The text after "Basic " is the base64 form of user, colon and password. The colon stays when one
// half is empty: ":pw" gives OnB3 and "user:" gives dXNlcjo=. Only when both are empty is there no
// header at all.
INSTANTIATE_TEST_SUITE_P(Credentials, MakeWwwAuthHeader,
                         testing::Values(AuthorizationCase{"None", "", "", ""},
                                         AuthorizationCase{"UserAndPassword", "admin", "secret",
                                                           "Basic YWRtaW46c2VjcmV0"},
                                         AuthorizationCase{"PasswordOnly", "", "pw", "Basic OnB3"},
                                         AuthorizationCase{"UserOnly", "user", "", "Basic dXNlcjo="}),
                         ByRowName{});

TEST(LinkLlSessionFactory, MakesAFreshSessionOfTheRightKindEveryTime) {
    auto plainFactory = makeLinkLlSessionFactory("127.0.0.1", "1994", 0, "u", "p");
    auto tlsFactory = makeLinkLlSessionFactory("127.0.0.1", "1994", Flags::USE_SSL, "u", "p");
    AbstractLinkLlSession* first = plainFactory->createSession();
    AbstractLinkLlSession* second = plainFactory->createSession();
    AbstractLinkLlSession* tls = tlsFactory->createSession();
    // Both sessions are alive at this point, so different addresses prove different objects; after
    // a dispose, the same address could have been handed out again.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getSsl(), nullptr);
    EXPECT_NE(tls->getSsl(), nullptr);
    EXPECT_EQ(tls->flags, Flags::USE_SSL);
    EXPECT_EQ(first->authorization, "Basic dTpw");
    // Sessions come out as raw pointers and go back to the factory that made them. Null is
    // accepted and does nothing.
    plainFactory->disposeSession(first);
    plainFactory->disposeSession(second);
    tlsFactory->disposeSession(tls);
    plainFactory->disposeSession(nullptr);
}

TEST(LinkLlConnect, SessionIsConnectedTheMomentConnectReturns) {
    LoopbackWorkstation peer;
    auto session = plainSession(peer);
    // The status callback is held on the worker thread, so connect returns while the callback has
    // not run yet: a request sent at that moment must still leave.
    std::promise<void> release;
    // Shared, because the callback has to be copyable and a plain future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    session->setConnectionStatusCallback([released](VorlanLinkConnectionStatusEnum status) {
        // The wait is bounded, so a test that ends early does not leave the worker held for good.
        if (status == ConnectionStatus::CONNECTED) released.wait_for(WAIT);
    });
    EXPECT_EQ(session->connect(), Status::OK);
    EXPECT_EQ(session->getConnectionStatus(), ConnectionStatus::CONNECTED);
    EXPECT_TRUE(session->send("first"));
    // Released only after send has answered, so that acceptance cannot depend on the callback
    // having run. The peer is looked at afterwards, when the worker is free again.
    release.set_value();
    auto connection = peer.waitForConnection(WAIT);
    ASSERT_NE(connection, nullptr);
    auto text = connection->waitFor(PeerEventKind::TEXT, WAIT);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->payload, "first");
    session->disconnect();
}

TEST(LinkLlConnect, PlainConnectReportsConnectedAndDisconnectClosesWith1000) {
    LoopbackWorkstation peer;
    // Taken once the peer exists, so that threads the peer has already started are not blamed on
    // the session.
    const std::set<std::string> threadsBefore = threadIds();
    auto session = plainSession(peer);
    SessionProbe probe;
    probe.install(*session);

    EXPECT_EQ(session->connect(), Status::OK);
    ASSERT_TRUE(probe.waitForStatus(ConnectionStatus::CONNECTED, WAIT));
    // Callbacks arrive on the worker and not on the caller's thread, so whatever they share with
    // the test needs synchronization.
    EXPECT_NE(probe.callbackThread(), std::this_thread::get_id());
    EXPECT_EQ(session->getConnectionStatus(), ConnectionStatus::CONNECTED);
    auto connection = peer.waitForConnection(WAIT);
    ASSERT_NE(connection, nullptr);

    session->disconnect();
    // The status callback has seen the end before disconnect returns.
    EXPECT_EQ(probe.statuses(), (std::vector{ConnectionStatus::CONNECTED, ConnectionStatus::DISCONNECTED}));
    EXPECT_EQ(session->getConnectionStatus(), ConnectionStatus::DISCONNECTED);
    auto closed = connection->waitFor(PeerEventKind::CLOSED, WAIT);
    ASSERT_TRUE(closed);
    // 1000 is the WebSocket code for a normal closure: the peer sees a proper closing handshake
    // and not just a dropped connection.
    EXPECT_EQ(closed->closeCode, 1000);
    EXPECT_FALSE(session->send("after disconnect"));
    // The session is destroyed before the threads are compared, so the check covers its whole life
    // and not just the disconnect.
    session.reset();
    EXPECT_TRUE(threadsAddedSince(threadsBefore).empty());
}

TEST(LinkLlConnect, ReconnectingThroughTheFactoryLeavesNoThreadBehind) {
    LoopbackWorkstation peer;
    auto factory = makeLinkLlSessionFactory(peer.address(), peer.port(), 0, "", "");
    const std::set<std::string> threadsBefore = threadIds();
    for (int attempt = 0; attempt < 3; ++attempt) {
        AbstractLinkLlSession* session = factory->createSession();
        // Each round has its own probe, and the session is disposed of before the probe goes out
        // of scope, so no callback can reach a probe that is gone.
        SessionProbe probe;
        probe.install(*session);
        ASSERT_EQ(session->connect(), Status::OK);
        ASSERT_TRUE(probe.waitForStatus(ConnectionStatus::CONNECTED, WAIT));
        // The number in the text ties each message to its round; one from an earlier connection
        // would not match.
        ASSERT_TRUE(session->send("hello " + std::to_string(attempt)));
        auto connection = peer.waitForConnection(WAIT);
        ASSERT_NE(connection, nullptr);
        auto message = connection->waitFor(PeerEventKind::TEXT, WAIT);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->payload, "hello " + std::to_string(attempt));
        session->disconnect();
        // Exactly one report per round: disconnect must neither leave it out nor repeat it.
        EXPECT_EQ(probe.count(ConnectionStatus::DISCONNECTED), 1);
        factory->disposeSession(session);
    }
    EXPECT_TRUE(threadsAddedSince(threadsBefore).empty());
}

TEST(LinkLlConnect, DestroyingAConnectedSessionJoinsItsWorker) {
    LoopbackWorkstation peer;
    const std::set<std::string> threadsBefore = threadIds();
    auto session = plainSession(peer);
    ASSERT_EQ(session->connect(), Status::OK);
    auto connection = peer.waitForConnection(WAIT);
    ASSERT_NE(connection, nullptr);
    // No disconnect comes first: the destructor alone has to close with 1000 and join the worker.
    session.reset();
    EXPECT_TRUE(threadsAddedSince(threadsBefore).empty());
    auto closed = connection->waitFor(PeerEventKind::CLOSED, WAIT);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->closeCode, 1000);
}

struct HeaderCase {
    const char* name;
    std::uint32_t flags;
    const char* user;
    const char* password;
    const char* protocolVersion;  // nullptr: header absent
    const char* authorization;    // nullptr: header absent
};

class LinkLlUpgradeRequest : public testing::TestWithParam<HeaderCase> {};

TEST_P(LinkLlUpgradeRequest, CarriesTheSystemHeaders) {
    LoopbackWorkstation peer;
    auto session = plainSession(peer, GetParam().flags, GetParam().user, GetParam().password);
    ASSERT_EQ(session->connect(), Status::OK);
    auto request = peer.waitForUpgradeRequest(WAIT);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->target, "/default");
    // The port is part of Host here, while the document fetch sends the host alone.
    EXPECT_EQ(request->header("Host"), "127.0.0.1:" + peer.port());
    // Counted as well as compared, because a default value from the WebSocket library could
    // otherwise stand beside this one unnoticed.
    EXPECT_EQ(request->count("User-Agent"), 1u);
    EXPECT_EQ(request->header("User-Agent"), "vorlan_link_lib");
    if (GetParam().protocolVersion != nullptr) {
        EXPECT_EQ(request->count("V-Supported-Protocol-Version"), 1u);
        EXPECT_EQ(request->header("V-Supported-Protocol-Version"), GetParam().protocolVersion);
    } else {
        EXPECT_EQ(request->count("V-Supported-Protocol-Version"), 0u);
    }
    if (GetParam().authorization != nullptr) {
        EXPECT_EQ(request->count("Authorization"), 1u);
        EXPECT_EQ(request->header("Authorization"), GetParam().authorization);
    } else {
        EXPECT_EQ(request->count("Authorization"), 0u);
    }
    session->disconnect();
}

// The two optional headers vary independently. IGNORE_PROTOCOL_MISMATCH removes the version
// header, otherwise "12", and credentials add Authorization; the last row has the second without
// the first.
INSTANTIATE_TEST_SUITE_P(
    Headers, LinkLlUpgradeRequest,
    testing::Values(HeaderCase{"Defaults", 0, "", "", "12", nullptr},
                    HeaderCase{"IgnoreProtocolMismatch", Flags::IGNORE_PROTOCOL_MISMATCH, "", "", nullptr, nullptr},
                    HeaderCase{"UserAndPassword", 0, "admin", "secret", "12", "Basic YWRtaW46c2VjcmV0"},
                    HeaderCase{"PasswordOnly", 0, "", "pw", "12", "Basic OnB3"},
                    HeaderCase{"UserOnlyWithoutVersion", Flags::IGNORE_PROTOCOL_MISMATCH, "user", "", nullptr,
                               "Basic dXNlcjo="}),
    ByRowName{});

TEST(LinkLlConnect, HostOfAnIpv6LiteralHasNoBrackets) {
    LoopbackWorkstation::Options options;
    options.address = "::1";
    // Held by pointer so that the peer can be made inside the try block and still be used after
    // it.
    std::unique_ptr<LoopbackWorkstation> peer;
    try {
        peer = std::make_unique<LoopbackWorkstation>(options);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    auto session = plainSession(*peer);
    ASSERT_EQ(session->connect(), Status::OK);
    auto request = peer->waitForUpgradeRequest(WAIT);
    ASSERT_TRUE(request);
    // For port 5000 the expected value is "::1:5000", without the brackets that a URL would have
    // around the address.
    EXPECT_EQ(request->header("Host"), "::1:" + peer->port());
    session->disconnect();
}

struct RefusalCase {
    const char* name;
    int httpStatus;
    Status expected;
};

class LinkLlUpgradeRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(LinkLlUpgradeRefused, MapsTheHttpStatus) {
    LoopbackWorkstation peer;
    peer.refuseUpgradesWith(GetParam().httpStatus);
    auto session = plainSession(peer);
    SessionProbe probe;
    probe.install(*session);
    // The connection itself succeeds here; the status reflects the HTTP answer to the upgrade
    // request.
    EXPECT_EQ(session->connect(), GetParam().expected);
    EXPECT_EQ(session->getConnectionStatus(), ConnectionStatus::DISCONNECTED);
    // A failed attempt keeps its worker until disconnect.
    EXPECT_EQ(session->connect(), Status::ALREADY_RUNNING);
    session->disconnect();
    // Checked after disconnect, when the attempt's worker has ended and can add no more. An
    // attempt that never reached CONNECTED does not report DISCONNECTED either.
    EXPECT_TRUE(probe.statuses().empty());
}

// Only 401 and 409 have a status of their own. The others, client and server errors alike, fall
// together as a failed handshake, so a caller cannot tell 404 from 500 by the status.
INSTANTIATE_TEST_SUITE_P(Statuses, LinkLlUpgradeRefused,
                         testing::Values(RefusalCase{"Unauthorized401", 401, Status::UNAUTHORIZED},
                                         RefusalCase{"Conflict409", 409, Status::PROTOCOL_VERSION_MISMATCH},
                                         RefusalCase{"NotFound404", 404, Status::WEBSOCKET_HANDSHAKE_FAILED},
                                         RefusalCase{"Forbidden403", 403, Status::WEBSOCKET_HANDSHAKE_FAILED},
                                         RefusalCase{"ServerError500", 500, Status::WEBSOCKET_HANDSHAKE_FAILED}),
                         ByRowName{});

TEST(LinkLlConnect, UnansweredUpgradeFailsAtTheHandshakeLimit) {
    LoopbackWorkstation peer;
    // The peer accepts the connection and takes the request, so the limit that ends this attempt
    // is the one for the handshake and not the one for connecting.
    peer.staySilentAfterUpgradeRequest();
    auto session = plainSession(peer);
    EXPECT_EQ(session->connect(), Status::WEBSOCKET_HANDSHAKE_FAILED);
    session->disconnect();
}

TEST(LinkLlConnect, UnresolvableServiceFailsResolution) {
    // The host is numeric, so only the service name is left to fail, and no name server is needed.
    PlainLinkLlSession session("127.0.0.1", "no-such-vorlan-service", 0, "", "");
    EXPECT_EQ(session.connect(), Status::RESOLVE_FAILED);
    session.disconnect();
}

TEST(LinkLlConnect, RefusedConnectionFailsTheConnect) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor bound(io);
    // Port 0 lets the system choose a free port, which local_endpoint then reads back. Keeping the
    // socket bound reserves that port, so no other program can start listening on it during the
    // test.
    bound.open(boost::asio::ip::tcp::v4());
    bound.bind({boost::asio::ip::make_address_v4("127.0.0.1"), 0});  // bound, never listening
    PlainLinkLlSession session("127.0.0.1", std::to_string(bound.local_endpoint().port()), 0, "", "");
    EXPECT_EQ(session.connect(), Status::CONNECT_FAILED);
    session.disconnect();
}

TEST(LinkLlConnect, ListenerThatNeverAcceptsFailsAtTheConnectionTimeout) {
    NonAcceptingListener listener;
    PlainLinkLlSession session("127.0.0.1", listener.port(), 0, "", "");
    // Set by hand, because this session is built directly and does not get the limits of
    // plainSession. A shorter value than the default 1500 ms keeps the test quick.
    session.connectionTimeout = 200ms;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(session.connect(), Status::CONNECT_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - started, WAIT);
    session.disconnect();
}

TEST(LinkLlConnect, SecondAttemptWhileTheFirstRunsAnswersAlreadyRunning) {
    LoopbackWorkstation peer;
    peer.staySilentAfterUpgradeRequest();
    auto session = plainSession(peer);
    SessionProbe probe;
    probe.install(*session);
    auto first = session->asyncConnect();
    // Makes sure that the first attempt is under way and waiting for its answer before the second
    // one is made.
    ASSERT_TRUE(peer.waitForUpgradeRequest(WAIT));
    auto second = session->asyncConnect();
    // A wait of zero shows that the second call is answered at once and is not queued behind the
    // first.
    ASSERT_EQ(second.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(second.get(), Status::ALREADY_RUNNING);

    // Disconnect abandons the attempt: its future breaks and nobody is called back.
    session->disconnect();
    try {
        // Has to come after disconnect: before it, get would wait until the handshake limit
        // supplied an ordinary failure status. The abandoned promise is destroyed without a value,
        // which a future reports as broken_promise.
        first.get();
        ADD_FAILURE() << "the abandoned attempt produced a value";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
    EXPECT_TRUE(probe.statuses().empty());
}

TEST(LinkLlConnect, CredentialsNeverReachStandardError) {
    LoopbackWorkstation peer;
    peer.refuseUpgradesWith(401);
    // Started before the session is built and read after the inner block has destroyed it, so
    // output from the constructor and destructor is captured too.
    testing::internal::CaptureStderr();
    {
        auto session = plainSession(peer, 0, "operator", "s3cret-pass");
        EXPECT_EQ(session->connect(), Status::UNAUTHORIZED);
        session->disconnect();
    }
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(diagnostics.find("s3cret-pass"), std::string::npos);
    // Base64 is easily turned back into the password, so the encoded header must stay out of the
    // output just as the plain text must.
    EXPECT_EQ(diagnostics.find(PlainLinkLlSession::makeWwwAuthHeader("operator", "s3cret-pass")), std::string::npos);
}

}  // namespace
