// The client's connection life over the real WebSocket transport against the loopback stand-in:
// connecting, disconnecting, losing and replacing the session, and what reaches a live session.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/vorlan_link.hpp"
#include "client/vorlan_link_exc.hpp"
#include "client/vorlan_link_exception.hpp"
#include "events/vorlanlinkeventhandler.hpp"
#include "scripted_workstation.hpp"
#include "session/link_json_session.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/session_fixture.hpp"
#include "support/transport/certificate_factory.hpp"
#include "support/transport/http_stand_in.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace json = boost::json;
using namespace client_test;

namespace {

using Flags = VorlanLinkConnectionFlags;
using Status = VorlanLinkConnectionStatusEnum;

// A connection that ends is reported by the transport at the latest with its next heartbeat tick.
constexpr auto LOSS_NOTICED = std::chrono::seconds(15);

const ErrorObject NOT_ESTABLISHED(ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED,
                                  "no network connection has been established yet");

// A client of `workstation` whose status callback reports into an inbox.
struct Client {
    explicit Client(const ScriptedWorkstation& workstation, unsigned flags = Flags::NONE)
        : link(workstation.address(), workstation.port(), flags, "", "") {
        link.setConnectionStatusCallback([this](Status s) { statuses.put(s); });
    }

    Inbox<Status> statuses;
    VorlanLink link;
};

// An identity answer: enough for a request that proves the live session works.
void answerId(ScriptedWorkstation& workstation) {
    workstation.on("/id", [](PeerConnection& peer, const json::object& request) {
        ScriptedWorkstation::reply(peer, request,
                                   {{"workstation", {{"protocol_version", 12}, {"serial_number", "QN4-0042"}}}});
    });
}

std::string serialOf(VorlanLink& link) {
    auto info = bounded(link, [&] { return link.getWorkstationInfo(); });
    return info.has_value() ? info->serial_number : info.error().getMessageFormatted();
}

TEST(Connection, NewClientHasNoSession) {
    VorlanLink link("127.0.0.1", "9", Flags::NONE, "", "");
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(link.getConnectionStatus(), Status::DISCONNECTED);
    link.cancelPendingOperations();
    // Nothing was verified yet, and the result does not claim otherwise.
    const TlsVerificationResult& result = link.sslGetlastVerificationResult();
    const TlsVerificationResult none = TlsVerificationResult::notVerified();
    EXPECT_EQ(result.trusted_by_system, none.trusted_by_system);
    EXPECT_EQ(result.error_depth, 0);
    EXPECT_EQ(result.openssl_error_code, 0);
    EXPECT_EQ(result.error_message, none.error_message);
    EXPECT_TRUE(result.chain.empty());
}

TEST(Connection, ConnectThenDisconnect) {
    ScriptedWorkstation workstation;
    answerId(workstation);
    Client client(workstation);

    ASSERT_EQ(client.link.connect(), ErrorObject{});
    EXPECT_TRUE(client.link.isConnected());
    EXPECT_EQ(client.link.getConnectionStatus(), Status::CONNECTED);
    ASSERT_TRUE(client.statuses.waitFor(1));
    EXPECT_EQ(client.statuses.all()[0], Status::CONNECTED);
    EXPECT_EQ(serialOf(client.link), "QN4-0042");
    auto peer = workstation.workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);

    client.link.disconnect();
    EXPECT_FALSE(client.link.isConnected());
    EXPECT_TRUE(peer->waitFor(PeerEventKind::CLOSED, LIMIT).has_value());
    ASSERT_TRUE(client.statuses.waitFor(2));
    EXPECT_EQ(client.statuses.all()[1], Status::DISCONNECTED);
    EXPECT_EQ(client.link.getWorkstationInfo().error(), NOT_ESTABLISHED);
    // A second disconnect has nothing to do.
    client.link.disconnect();
}

TEST(Connection, SecondConnectKeepsTheLiveSession) {
    ScriptedWorkstation workstation;
    answerId(workstation);
    Client client(workstation);
    ASSERT_EQ(client.link.connect(), ErrorObject{});

    EXPECT_EQ(client.link.connect(), ErrorObject(ErrorCodeEnum::ALREADY_CONNECTED, "already connected"));
    EXPECT_TRUE(client.link.isConnected());
    EXPECT_EQ(serialOf(client.link), "QN4-0042");
    EXPECT_EQ(workstation.workstation.acceptedTcpConnections(), 1u);
}

TEST(Connection, ConnectAfterDisconnectBuildsANewSession) {
    ScriptedWorkstation workstation;
    answerId(workstation);
    Client client(workstation);
    ASSERT_EQ(client.link.connect(), ErrorObject{});
    client.link.disconnect();

    ASSERT_EQ(client.link.connect(), ErrorObject{});
    EXPECT_TRUE(client.link.isConnected());
    EXPECT_EQ(serialOf(client.link), "QN4-0042");
    EXPECT_TRUE(workstation.workstation.waitForTcpConnections(2, LIMIT));
}

TEST(Connection, ConnectReplacesASessionThatLostItsConnection) {
    ScriptedWorkstation workstation;
    answerId(workstation);
    Client client(workstation);
    ASSERT_EQ(client.link.connect(), ErrorObject{});
    auto first = workstation.workstation.waitForConnection(LIMIT);
    ASSERT_NE(first, nullptr);

    first->drop();
    ASSERT_TRUE(client.statuses.waitFor(2, LOSS_NOTICED));
    EXPECT_EQ(client.statuses.all()[1], Status::DISCONNECTED);
    EXPECT_FALSE(client.link.isConnected());
    // The lost session still answers for itself, with its own error rather than the fixed one.
    EXPECT_NE(client.link.getWorkstationInfo().error(), NOT_ESTABLISHED);

    ASSERT_EQ(client.link.connect(), ErrorObject{});
    EXPECT_TRUE(client.link.isConnected());
    EXPECT_NE(workstation.workstation.waitForConnection(LIMIT), nullptr);
    EXPECT_EQ(serialOf(client.link), "QN4-0042");
    ASSERT_TRUE(client.statuses.waitFor(3));
    EXPECT_EQ(client.statuses.all()[2], Status::CONNECTED);
}

struct FailedConnectCase {
    const char* name;
    int httpStatus;  // 0: nobody listens on the port
    ErrorObject expected;
};

class FailedConnect : public ::testing::TestWithParam<FailedConnectCase> {};

TEST_P(FailedConnect, ReturnsTheSessionsErrorAndLeavesNoSession) {
    auto workstation = std::make_unique<ScriptedWorkstation>();
    const std::string port = workstation->port();
    if (GetParam().httpStatus == 0) {
        workstation.reset();
    } else {
        workstation->workstation.refuseUpgradesWith(GetParam().httpStatus);
    }
    VorlanLink link("127.0.0.1", port, Flags::NONE, "", "");

    EXPECT_EQ(link.connect(), GetParam().expected);
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(link.getWorkstationInfo().error(), NOT_ESTABLISHED);
    FakeJob job;
    EXPECT_EQ(link.doJob(job), NOT_ESTABLISHED);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedConnect,
    ::testing::Values(
        FailedConnectCase{"NobodyListening", 0, ErrorObject(ErrorCodeEnum::CONNECTION_FAILED, "failed to connect")},
        FailedConnectCase{"Unauthorized", 401, ErrorObject(ErrorCodeEnum::UNAUTHORIZED, "unauthorized")},
        FailedConnectCase{"ProtocolMismatch", 409,
                          ErrorObject(ErrorCodeEnum::PROTOCOL_VERSION_MISMATCH, "protocol version mismatch")}),
    ByRowName{});

// A workstation whose answer to the upgrade never ends: a refusal whose chunked body goes on inside
// one line. The transport gives up at its bound on what it reads of the answer; every connect a user
// calls reports that with the session's code, plain and over TLS, never the transport's own status.
struct EndlessUpgradeAnswerCase {
    enum class Caller { CLIENT, RAISING_CLIENT, SESSION };
    const char* name;
    Caller caller;
    bool tls;
};

class EndlessUpgradeAnswer : public ::testing::TestWithParam<EndlessUpgradeAnswerCase> {};

ErrorObject connectAs(EndlessUpgradeAnswerCase::Caller caller, const std::string& port, unsigned flags) {
    using Caller = EndlessUpgradeAnswerCase::Caller;
    switch (caller) {
        case Caller::CLIENT:
            return VorlanLink("127.0.0.1", port, flags, "", "").connect();
        case Caller::RAISING_CLIENT:
            try {
                VorlanLinkExc("127.0.0.1", port, flags, "", "").connect();
            } catch (const VorlanLinkException& e) {
                return e.error;
            }
            return ErrorObject{};
        case Caller::SESSION:
            return LinkJsonSession("127.0.0.1", port, flags, "", "").connect();
    }
    return ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "no such caller");
}

TEST_P(EndlessUpgradeAnswer, FailsTheConnectAsAWebsocketConnectionThatCouldNotBeEstablished) {
    const EndlessUpgradeAnswerCase& c = GetParam();
    static const TestCertificate certificate = CertificateFactory::makeSelfSignedServer();
    LoopbackWorkstation::Options options;
    if (c.tls) options.tls = CertificateFactory::identity(certificate);
    ScriptedWorkstation workstation(std::move(options));
    // Far more than the transport reads of an answer.
    constexpr std::uint64_t FLOOD = std::uint64_t{64} * 1024 * 1024;
    workstation.workstation.floodAfterUpgradeRequest(
        "HTTP/1.1 401 Unauthorized\r\nTransfer-Encoding: chunked\r\n\r\n1;x=", std::string(64 * 1024, 'a'), FLOOD);
    const unsigned flags = c.tls ? Flags::USE_SSL | Flags::SKIP_SSL_CERT_VALIDATION : Flags::NONE;

    EXPECT_EQ(connectAs(c.caller, workstation.port(), flags),
              ErrorObject(ErrorCodeEnum::FAILED_TO_ESTABLISH_WEBSOCKET_CONNECTION,
                          "failed to establish a websocket connection"));
}

INSTANTIATE_TEST_SUITE_P(
    Callers, EndlessUpgradeAnswer,
    ::testing::Values(
        EndlessUpgradeAnswerCase{"Client", EndlessUpgradeAnswerCase::Caller::CLIENT, false},
        EndlessUpgradeAnswerCase{"ClientOverTls", EndlessUpgradeAnswerCase::Caller::CLIENT, true},
        EndlessUpgradeAnswerCase{"RaisingClient", EndlessUpgradeAnswerCase::Caller::RAISING_CLIENT, false},
        EndlessUpgradeAnswerCase{"RaisingClientOverTls", EndlessUpgradeAnswerCase::Caller::RAISING_CLIENT, true},
        EndlessUpgradeAnswerCase{"Session", EndlessUpgradeAnswerCase::Caller::SESSION, false},
        EndlessUpgradeAnswerCase{"SessionOverTls", EndlessUpgradeAnswerCase::Caller::SESSION, true}),
    ByRowName{});

// A TLS workstation whose server certificate a test CA issued.
struct TlsPki {
    TestCertificate ca = CertificateFactory::makeCa();
    TestCertificate server = CertificateFactory::makeServer(ca);
    LoopbackWorkstation::Options options() const {
        LoopbackWorkstation::Options o;
        o.tls = CertificateFactory::identity(server, {ca});
        return o;
    }
    TlsConfiguration trustingTheCa() const {
        TlsConfiguration configuration;
        configuration.trusted_ca_certificates = {ca.certificatePem()};
        return configuration;
    }
};

TEST(Connection, RefusedCertificateCanBeInspectedAfterTheFailedConnect) {
    TlsPki pki;
    ScriptedWorkstation workstation(pki.options());
    VorlanLink link(workstation.address(), workstation.port(), Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS, "",
                    "");

    EXPECT_EQ(link.connect().getErrorCodeEnum(), ErrorCodeEnum::TLS_HANDSHAKE_FAILED);
    EXPECT_FALSE(link.isConnected());
    const TlsVerificationResult& refused = link.sslGetlastVerificationResult();
    EXPECT_FALSE(refused.trusted_by_system);
    EXPECT_NE(refused.openssl_error_code, 0);
    EXPECT_FALSE(refused.chain.empty());
    EXPECT_EQ(link.getWorkstationInfo().error(), NOT_ESTABLISHED);
}

TEST(Connection, TlsConfigurationAppliesOnlyWithUseSsl) {
    TlsPki pki;
    ScriptedWorkstation workstation(pki.options());
    answerId(workstation);
    VorlanLink link(workstation.address(), workstation.port(), Flags::SSL_DO_NOT_USE_SYSTEM_CAS, "", "");
    link.sslSetTlsConfiguration(pki.trustingTheCa());

    // Without USE_SSL the client speaks plain WebSocket to a TLS server.
    EXPECT_NE(link.connect(), ErrorObject{});
    EXPECT_FALSE(link.isConnected());

    link.setFlag(Flags::USE_SSL);
    ASSERT_EQ(link.connect(), ErrorObject{});
    EXPECT_TRUE(link.isConnected());
    EXPECT_TRUE(link.sslGetlastVerificationResult().trusted_by_system);
    EXPECT_EQ(link.sslGetlastVerificationResult().chain.size(), 2u);
    EXPECT_EQ(serialOf(link), "QN4-0042");
}

TEST(Connection, TrustedFingerprintListReachesTheNextSession) {
    TlsPki pki;
    ScriptedWorkstation workstation(pki.options());
    VorlanLink link(workstation.address(), workstation.port(), Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS, "",
                    "");
    link.sslSetTrustedCertFingerprintList({pki.server.fingerprint()});
    EXPECT_EQ(link.connect(), ErrorObject{});
    EXPECT_TRUE(link.sslGetlastVerificationResult().trusted_by_system);
}

TEST(Connection, TrustedCaFileListReachesTheNextSession) {
    TlsPki pki;
    ScriptedWorkstation workstation(pki.options());
    const TestTempDir dir;
    VorlanLink link(workstation.address(), workstation.port(), Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS, "",
                    "");
    link.sslSetTrustedCaFileList({dir.write("ca.pem", pki.ca.certificatePem()).string()});
    EXPECT_EQ(link.connect(), ErrorObject{});
}

// Entries a connect cannot use: what each setter is given, and the lines it must say.
struct UnusableTlsEntriesCase {
    std::string name;
    // Sets the trust settings on `link`: the usable ones that let the connect succeed, and the
    // unusable `fifo`, a missing file and a text that is no fingerprint, as the setter takes them.
    std::function<void(VorlanLink& link, const TlsPki& pki, const TestTempDir& dir, const std::string& fifo)> set;
    std::size_t fingerprintLines;
    std::size_t caFileLines;
    bool raising = false;
};

class UnusableTlsEntries : public ::testing::TestWithParam<UnusableTlsEntriesCase> {};

void PrintTo(const UnusableTlsEntriesCase& row, std::ostream* out) {
    *out << row.name;
}

std::size_t linesStartingWith(const std::string& text, std::string_view start) {
    std::size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) count += line.starts_with(start) ? 1 : 0;
    return count;
}

const std::string_view FINGERPRINT_LINE = "SSL: trusted certificate fingerprint 'no fingerprint' is not a SHA-256";
const std::string_view CA_FILE_LINE = "SSL: could not load custom CA file '";

}  // namespace

// What a connect could not use is said once, when it is set, and not again at each connect: the
// connects use what can be used and succeed.
TEST_P(UnusableTlsEntries, AreReportedOnceWhenSetAndNotAtEachConnect) {
    TlsPki pki;
    ScriptedWorkstation workstation(pki.options());
    const TestTempDir dir;
    const std::string fifo = (dir.path() / "ca.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::unique_ptr<VorlanLink> link =
        GetParam().raising ? std::make_unique<VorlanLinkExc>(workstation.address(), workstation.port(),
                                                             Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS, "", "")
                           : std::make_unique<VorlanLink>(workstation.address(), workstation.port(),
                                                          Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS, "", "");

    ::testing::internal::CaptureStderr();
    GetParam().set(*link, pki, dir, fifo);
    const std::string atSet = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(linesStartingWith(atSet, FINGERPRINT_LINE), GetParam().fingerprintLines) << atSet;
    EXPECT_EQ(linesStartingWith(atSet, CA_FILE_LINE), GetParam().caFileLines) << atSet;

    ::testing::internal::CaptureStderr();
    for (int connect = 0; connect < 2; ++connect) {
        EXPECT_EQ(link->connect(), ErrorObject{});
        link->disconnect();
    }
    const std::string atConnects = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(atConnects.find("SSL:"), std::string::npos) << atConnects;
}

INSTANTIATE_TEST_SUITE_P(
    Setters, UnusableTlsEntries,
    ::testing::Values(
        UnusableTlsEntriesCase{
            "WholeConfiguration",
            [](VorlanLink& link, const TlsPki& pki, const TestTempDir& dir, const std::string& fifo) {
                TlsConfiguration configuration = pki.trustingTheCa();
                configuration.trusted_ca_files = {fifo, (dir.path() / "missing.pem").string()};
                configuration.trusted_cert_fingerprints = {"no fingerprint"};
                link.sslSetTlsConfiguration(configuration);
            },
            1, 2},
        UnusableTlsEntriesCase{
            "WholeConfigurationOfTheRaisingClient",
            [](VorlanLink& link, const TlsPki& pki, const TestTempDir& dir, const std::string& fifo) {
                TlsConfiguration configuration = pki.trustingTheCa();
                configuration.trusted_ca_files = {fifo, (dir.path() / "missing.pem").string()};
                configuration.trusted_cert_fingerprints = {"no fingerprint"};
                link.sslSetTlsConfiguration(configuration);
            },
            1, 2, true},
        UnusableTlsEntriesCase{"FingerprintList",
                               [](VorlanLink& link, const TlsPki& pki, const TestTempDir&, const std::string&) {
                                   link.sslSetTrustedCertFingerprintList({"no fingerprint", pki.server.fingerprint()});
                               },
                               1, 0},
        UnusableTlsEntriesCase{
            "CaFileList",
            [](VorlanLink& link, const TlsPki& pki, const TestTempDir& dir, const std::string& fifo) {
                link.sslSetTrustedCaFileList({fifo, (dir.path() / "missing.pem").string(),
                                              dir.write("ca.pem", pki.ca.certificatePem()).string()});
            },
            0, 2}),
    ByRowName{});

namespace {

struct FlagCase {
    const char* name;
    unsigned initial;
    unsigned set;
    unsigned cleared;
    unsigned tested;
    bool expected;
};

class FlagWord : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagWord, TestIsTrueOnlyWhenEveryBitIsSet) {
    VorlanLink link("127.0.0.1", "9", GetParam().initial, "", "");
    link.setFlag(GetParam().set);
    link.clearFlag(GetParam().cleared);
    EXPECT_EQ(link.testFlag(GetParam().tested), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FlagWord,
                         ::testing::Values(FlagCase{"ZeroIsAlwaysSet", 0, 0, 0, 0, true},
                                           FlagCase{"FromTheConstructor", Flags::USE_SSL, 0, 0, Flags::USE_SSL, true},
                                           FlagCase{"OneOfTwoIsNotEnough", 0, Flags::USE_SSL, 0,
                                                    Flags::USE_SSL | Flags::IGNORE_PROTOCOL_MISMATCH, false},
                                           FlagCase{"BothSet", 0, Flags::USE_SSL | Flags::IGNORE_PROTOCOL_MISMATCH, 0,
                                                    Flags::USE_SSL | Flags::IGNORE_PROTOCOL_MISMATCH, true},
                                           FlagCase{"ClearedAgain", Flags::USE_SSL | Flags::IGNORE_PROTOCOL_MISMATCH, 0,
                                                    Flags::USE_SSL, Flags::USE_SSL, false},
                                           FlagCase{"ClearLeavesOthers",
                                                    Flags::USE_SSL | Flags::IGNORE_PROTOCOL_MISMATCH, 0, Flags::USE_SSL,
                                                    Flags::IGNORE_PROTOCOL_MISMATCH, true}),
                         ByRowName{});

TEST(Connection, SettingsChangedWhileConnectedWaitForTheNextConnect) {
    ScriptedWorkstation workstation;
    answerId(workstation);
    Client client(workstation);
    ASSERT_EQ(client.link.connect(), ErrorObject{});

    RefusingPort refusing;
    client.link.setDestinationHost("127.0.0.1", refusing.port());
    client.link.setHttpAuthenticationInfo("someone", "else");
    client.link.setFlag(Flags::USE_SSL);
    client.link.setConnectionTimeout(std::chrono::milliseconds(200));
    EXPECT_TRUE(client.link.isConnected());
    EXPECT_EQ(serialOf(client.link), "QN4-0042");

    client.link.disconnect();
    EXPECT_NE(client.link.connect(), ErrorObject{});
    EXPECT_EQ(workstation.workstation.acceptedTcpConnections(), 1u);
}

TEST(Connection, RequestTimeoutReachesTheLiveSessionAtOnce) {
    ScriptedWorkstation workstation;
    workstation.on("/status", [](PeerConnection&, const json::object&) {});
    Client client(workstation);
    ASSERT_EQ(client.link.connect(), ErrorObject{});

    client.link.setRequestTimeout(std::chrono::milliseconds(50));
    const auto status = bounded(client.link, [&] { return client.link.getWorkstationStatus(); });
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), ErrorObject(ErrorCodeEnum::OPERATION_TIMED_OUT, "operation timed out"));
}

TEST(Connection, RequestTimeoutSetBeforeConnectIsGivenToTheSession) {
    ScriptedWorkstation workstation;
    workstation.on("/status", [](PeerConnection&, const json::object&) {});
    Client client(workstation);
    client.link.setRequestTimeout(std::chrono::milliseconds(50));
    ASSERT_EQ(client.link.connect(), ErrorObject{});
    const auto status = bounded(client.link, [&] { return client.link.getWorkstationStatus(); });
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().getErrorCodeEnum(), ErrorCodeEnum::OPERATION_TIMED_OUT);
}

TEST(Connection, CancelEndsABlockingCallFromAnotherThread) {
    std::promise<void> asked;
    ScriptedWorkstation workstation;
    workstation.on("/status", [&](PeerConnection&, const json::object&) { asked.set_value(); });
    Client client(workstation);
    ASSERT_EQ(client.link.connect(), ErrorObject{});

    auto status = std::async(std::launch::async, [&] { return client.link.getWorkstationStatus(); });
    ASSERT_EQ(asked.get_future().wait_for(LIMIT), std::future_status::ready);
    client.link.cancelPendingOperations();
    ASSERT_EQ(status.wait_for(LIMIT), std::future_status::ready);
    EXPECT_EQ(status.get().error(), ErrorObject(ErrorCodeEnum::STOPPED_MANUALLY, "manually stopped"));
    EXPECT_TRUE(client.link.isConnected());
}

// Ending several clients at once (a process's exit), each one's close is begun before any is
// waited for: the begun close ends the connection and the calls waiting on it by itself, also on a
// workstation that stopped reading and so never answers the close, and tells the status callback
// nothing; the closeConnection and disconnect after it only finish.
TEST(Connection, BegunCloseEndsTheConnectionAndItsCallsWithoutAnyoneWaiting) {
    std::promise<void> asked;
    ScriptedWorkstation workstation;
    workstation.on("/status", [&](PeerConnection& peer, const json::object&) {
        peer.stopReading();
        asked.set_value();
    });
    Client client(workstation);
    ASSERT_EQ(client.link.connect(), ErrorObject{});
    ASSERT_TRUE(client.statuses.waitFor(1, LIMIT));

    auto status = std::async(std::launch::async, [&] { return client.link.getWorkstationStatus(); });
    ASSERT_EQ(asked.get_future().wait_for(LIMIT), std::future_status::ready);
    client.link.beginCloseConnection();
    ASSERT_EQ(status.wait_for(LIMIT), std::future_status::ready);
    const auto ended = status.get();
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_WAS_CLOSED);
    EXPECT_FALSE(client.link.isConnected());
    client.link.closeConnection();
    client.link.disconnect();
    EXPECT_EQ(client.statuses.all(), std::vector<Status>{Status::CONNECTED});
    // Without a session there is nothing to begin.
    client.link.beginCloseConnection();
}

// A disconnect from another thread ends a connect that waits for an upgrade the workstation never
// answers (it would fail after 30 s), and the connect says what ended it; both clients alike.
TEST(Connection, DisconnectEndsAConnectUnderWayWithAClearError) {
    const ErrorObject ended(ErrorCodeEnum::CONNECTION_WAS_CLOSED,
                            "the connect attempt was ended by a disconnect before it completed");
    for (const bool raising : {false, true}) {
        SCOPED_TRACE(raising ? "VorlanLinkExc" : "VorlanLink");
        LoopbackWorkstation peer;
        peer.staySilentAfterUpgradeRequest();
        std::unique_ptr<VorlanLink> link = raising
                                               ? std::make_unique<VorlanLinkExc>(peer.address(), peer.port(), 0, "", "")
                                               : std::make_unique<VorlanLink>(peer.address(), peer.port(), 0, "", "");
        auto connecting = std::async(std::launch::async, [&] {
            try {
                return link->connect();
            } catch (const VorlanLinkException& raised) {
                return raised.error;
            }
        });
        ASSERT_TRUE(peer.waitForUpgradeRequest(LIMIT));
        link->disconnect();
        ASSERT_EQ(connecting.wait_for(LIMIT), std::future_status::ready);
        EXPECT_EQ(connecting.get(), ended);
        EXPECT_FALSE(link->isConnected());
    }
}

// A disconnect that comes while the attempt is only starting (before its thread has reached the
// transport) ends it at once too, instead of waiting out the 30 s handshake limit, and the connect
// reports that end rather than a handshake failure.
TEST(Connection, DisconnectRightAfterTheConnectStartedEndsItAtOnce) {
    const ErrorObject ended(ErrorCodeEnum::CONNECTION_WAS_CLOSED,
                            "the connect attempt was ended by a disconnect before it completed");
    LoopbackWorkstation peer;
    peer.staySilentAfterUpgradeRequest();
    VorlanLink link(peer.address(), peer.port(), 0, "", "");
    auto attempt = link.startConnect();
    ASSERT_TRUE(attempt.has_value());
    auto closing = std::async(std::launch::async, [&] { link.disconnect(); });
    // Far below the handshake limit.
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto finishing = std::async(std::launch::async, [&] { return link.finishConnect(std::move(*attempt)); });
    ASSERT_EQ(finishing.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(finishing.get(), ended);
    EXPECT_FALSE(link.isConnected());
}

// A job whose start fails before its text leaves (here: the connection was closed, the session is
// still in place) has no live data ahead of its end: the blocking call returns without waiting for the
// callback thread, which a status callback keeps busy.
TEST(Connection, AJobThatCannotStartDoesNotWaitForABusyCallbackThread) {
    ScriptedWorkstation workstation;
    VorlanLink link(workstation.address(), workstation.port(), Flags::NONE, "", "");
    std::promise<void> entered;
    std::promise<void> letGo;
    std::shared_future<void> released = letGo.get_future().share();
    std::atomic<bool> once{false};
    link.setConnectionStatusCallback([&](Status s) {
        if (s == Status::CONNECTED && !once.exchange(true)) {
            entered.set_value();
            // Bounded, so that a failing run still ends, but well beyond the wait for the call.
            released.wait_for(3 * LIMIT);
        }
    });
    ASSERT_EQ(link.connect(), ErrorObject{});
    ASSERT_EQ(entered.get_future().wait_for(LIMIT), std::future_status::ready);
    link.closeConnection();
    RecordingJob job;
    auto running = std::async(std::launch::async, [&] { return link.doJob(job); });
    const bool endedAtOnce = running.wait_for(LIMIT) == std::future_status::ready;
    letGo.set_value();
    ASSERT_EQ(running.wait_for(LIMIT), std::future_status::ready);
    EXPECT_TRUE(endedAtOnce) << "the call waited for the busy callback thread";
    EXPECT_EQ(running.get(), NOT_ESTABLISHED);
    link.disconnect();
}

TEST(Connection, StatusCallbackReplacedWhileConnectedHearsTheLoss) {
    ScriptedWorkstation workstation;
    Client client(workstation);
    ASSERT_EQ(client.link.connect(), ErrorObject{});
    auto peer = workstation.workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);
    // CONNECTED may follow connect's return; it goes to the first callback.
    ASSERT_TRUE(client.statuses.waitFor(1, LIMIT));

    Inbox<Status> replaced;
    client.link.setConnectionStatusCallback([&](Status s) { replaced.put(s); });
    peer->close(1001);
    ASSERT_TRUE(replaced.waitFor(1, LOSS_NOTICED));
    EXPECT_EQ(replaced.all()[0], Status::DISCONNECTED);
    EXPECT_EQ(client.statuses.size(), 1u);
    client.link.disconnect();
}

// A live-data rows handler under test (`subject`) and a `sentinel` registered in every session for
// the end of live data. The handlers of one event run one after another in an order of their own,
// but events are handled in arrival order: a rows event followed by an end of live data, once the
// sentinel has seen the end, has been through every rows handler.
struct Handlers {
    Inbox<int> subjectCalls;
    Inbox<int> sentinelCalls;
    std::shared_ptr<VorlanLinkEventHandler> subject = VorlanLinkEventHandler::makeLiveDataRowsEventHandler(
        [this](const std::vector<std::vector<double>>&) { subjectCalls.put(1); });
    std::shared_ptr<VorlanLinkEventHandler> sentinel =
        VorlanLinkEventHandler::makeLiveDataFinishedEventHandler([this](const JobInfo&) { sentinelCalls.put(1); });
};

// Pushes one rows event and an end of live data on `peer` and waits until the sentinel saw `seen`
// ends.
bool pushRows(PeerConnection& peer, Handlers& handlers, std::size_t seen) {
    peer.sendText(R"({"type":"EVENT","event":{"type":"LIVE_DATA_ROWS","data":[[0.0,0.1]]}})");
    peer.sendText(R"({"type":"EVENT","event":{"type":"LIVE_DATA_FINISHED","job_info":{}}})");
    return handlers.sentinelCalls.waitFor(seen);
}

// The same on the newest connection.
bool pushRows(ScriptedWorkstation& workstation, Handlers& handlers, std::size_t seen) {
    auto peer = workstation.workstation.waitForConnection(LIMIT);
    return peer != nullptr && pushRows(*peer, handlers, seen);
}

TEST(EventHandlers, RegisteredBeforeConnectReachEveryNewSessionOnce) {
    ScriptedWorkstation workstation;
    Handlers handlers;
    VorlanLink link(workstation.address(), workstation.port(), Flags::NONE, "", "");
    link.setEventHandler(handlers.sentinel);
    link.setEventHandler(handlers.subject);
    link.setEventHandler(handlers.subject);

    ASSERT_EQ(link.connect(), ErrorObject{});
    ASSERT_TRUE(pushRows(workstation, handlers, 1));
    EXPECT_EQ(handlers.subjectCalls.size(), 1u);

    link.disconnect();
    ASSERT_EQ(link.connect(), ErrorObject{});
    ASSERT_TRUE(pushRows(workstation, handlers, 2));
    EXPECT_EQ(handlers.subjectCalls.size(), 2u);
}

TEST(EventHandlers, ClearedBeforeConnectIsNotRegistered) {
    ScriptedWorkstation workstation;
    Handlers handlers;
    VorlanLink link(workstation.address(), workstation.port(), Flags::NONE, "", "");
    link.setEventHandler(handlers.sentinel);
    link.setEventHandler(handlers.subject);
    link.clearEventHandler(handlers.subject);
    link.setEventHandler(nullptr);

    ASSERT_EQ(link.connect(), ErrorObject{});
    ASSERT_TRUE(pushRows(workstation, handlers, 1));
    EXPECT_EQ(handlers.subjectCalls.size(), 0u);
}

TEST(EventHandlers, RegistrationsWhileConnectedReachTheLiveSession) {
    ScriptedWorkstation workstation;
    Handlers handlers;
    VorlanLink link(workstation.address(), workstation.port(), Flags::NONE, "", "");
    link.setEventHandler(handlers.sentinel);
    ASSERT_EQ(link.connect(), ErrorObject{});
    auto peer = workstation.workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);
    const auto push = [&](std::size_t seen) { return pushRows(*peer, handlers, seen); };

    link.setEventHandler(handlers.subject);
    // The live session refuses the second registration itself and says so.
    ::testing::internal::CaptureStderr();
    link.setEventHandler(handlers.subject);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("event handler already set"), std::string::npos);
    ASSERT_TRUE(push(1));
    EXPECT_EQ(handlers.subjectCalls.size(), 1u);

    link.clearEventHandler(handlers.subject);
    ASSERT_TRUE(push(2));
    EXPECT_EQ(handlers.subjectCalls.size(), 1u);
}

TEST(Connection, DestroyingAConnectedClientClosesTheConnection) {
    ScriptedWorkstation workstation;
    std::shared_ptr<PeerConnection> peer;
    {
        VorlanLinkExc link(workstation.address(), workstation.port(), Flags::NONE, "", "");
        ASSERT_EQ(link.connect(), ErrorObject{});
        peer = workstation.workstation.waitForConnection(LIMIT);
        ASSERT_NE(peer, nullptr);
    }
    EXPECT_TRUE(peer->waitFor(PeerEventKind::CLOSED, LIMIT).has_value());
}

// The credentials travel in the upgrade request and nowhere else: not in an error, an exception
// text, or anything written to standard output or standard error.
TEST(Credentials, NeverAppearInErrorsExceptionsOrOutput) {
    const std::string user = "lab-operator";
    const std::string password = "pw-Sekr1t-7731";
    ScriptedWorkstation workstation;
    workstation.workstation.refuseUpgradesWith(401);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    VorlanLinkExc link(workstation.address(), workstation.port(), Flags::NONE, user, password);
    std::string exceptionText;
    ErrorObject error;
    try {
        link.connect();
    } catch (const VorlanLinkException& exception) {
        exceptionText = exception.what();
        error = exception.error;
    }
    link.setHttpAuthenticationInfo(user, password);
    const ErrorObject plain = static_cast<VorlanLink&>(link).VorlanLink::connect();
    const std::string output = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

    // The workstation did get them, so there was something to leak.
    const auto upgrade = workstation.workstation.waitForUpgradeRequest(LIMIT);
    ASSERT_TRUE(upgrade.has_value());
    const std::optional<std::string> authorization = upgrade->header("Authorization");
    ASSERT_TRUE(authorization.has_value());
    const std::string token = authorization->substr(authorization->find(' ') + 1);

    EXPECT_EQ(error, ErrorObject(ErrorCodeEnum::UNAUTHORIZED, "unauthorized"));
    EXPECT_EQ(plain, error);
    for (const std::string& text : {exceptionText, error.getMessageFormatted(), plain.getMessageFormatted(), output}) {
        EXPECT_EQ(text.find(password), std::string::npos) << text;
        EXPECT_EQ(text.find(token), std::string::npos) << text;
        EXPECT_EQ(text.find("Authorization"), std::string::npos) << text;
    }
}

}  // namespace
