// A workstation found by discovery is reached by the follow-up (the identity fetch and the
// connection) through the interface its answer came in on, also where the routes lead elsewhere.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/vorlan_link.hpp"
#include "scripted_workstation.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/certificate_factory.hpp"
#include "support/transport/http_stand_in.hpp"
#include "support/transport/test_netns.hpp"
#include "support/transport/udp_responder.hpp"
#include "transport/auto_discovery.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

// Two instruments cabled straight to two adapters, both networks link-local, as a machine without
// DHCP on them sets them up: the machine has a route to 169.254/16 through each adapter and takes
// the first, so only the interface an answer came in on reaches the instrument behind the second.
const std::string CLIENT_FIRST = "169.254.10.1/16";
const std::string INSTRUMENT_FIRST = "169.254.30.2";
const std::string CLIENT_SECOND = "169.254.20.1/16";
const std::string INSTRUMENT_SECOND = "169.254.40.2";
constexpr auto SCAN = 400ms;
// Far past a connect on a link, far below the kernel's giving up on a neighbour that never answers.
constexpr auto REACH_LIMIT = 1000ms;

std::string identityResponse() {
    const std::string body = R"({"status":"SUCCESS","workstation":{"protocol_version":12,"serial_number":"QN4-0002",)"
                             R"("model_name":"QN4","system_name":"second","mode":"EMULATION"}})";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The certificate the second instrument's TLS server presents, for its own address.
struct InstrumentCertificates {
    TestCertificate ca = CertificateFactory::makeCa();
    TestCertificate server = CertificateFactory::makeServer(ca, {}, {INSTRUMENT_SECOND});
};

// What the second instrument serves: its WebSocket server, plain and over TLS (each answering the
// identity request), and its identity document, all on every address of its namespace.
struct SecondInstrument {
    explicit SecondInstrument(const InstrumentCertificates& certificates)
        : http(HttpStandIn::answering(identityResponse(), "0.0.0.0")),
          websocket(anyAddress()),
          secure(anyAddress(CertificateFactory::identity(certificates.server, {certificates.ca}))) {
        for (ScriptedWorkstation* server : {&websocket, &secure}) {
            server->on("/id", [](PeerConnection& peer, const json::object& request) {
                ScriptedWorkstation::reply(
                    peer, request, {{"workstation", {{"protocol_version", 12}, {"serial_number", "QN4-0002"}}}});
            });
        }
    }
    static LoopbackWorkstation::Options anyAddress(std::optional<TlsServerIdentity> tls = std::nullopt) {
        LoopbackWorkstation::Options options;
        options.address = "0.0.0.0";
        options.tls = std::move(tls);
        return options;
    }

    HttpStandIn http;
    ScriptedWorkstation websocket;
    ScriptedWorkstation secure;
};

struct FollowUp {
    std::vector<DiscoveredDevice> found;
    std::optional<DiscoveredDevice> second;
    std::expected<WorkstationInfo, ErrorObject> idByRoute = std::unexpected(ErrorObject());
    std::expected<WorkstationInfo, ErrorObject> idThroughInterface = std::unexpected(ErrorObject());
    ErrorObject connected;
    std::string serialOverTheConnection;
    ErrorObject securedByRoute;
    ErrorObject secured;
    std::string serialOverTls;
};

TEST(DiscoveredWorkstationFollowUp, AWorkstationBehindTheSecondLinkLocalAdapterIsReached) {
    auto network = TestNetns::TestNetwork::create();
    if (!network) GTEST_SKIP() << "cannot make a private test network: " << network.error();
    auto secondSide = (*network)->addResponderSide();
    ASSERT_TRUE(secondSide.has_value()) << secondSide.error();
    const auto first = (*network)->addLink(CLIENT_FIRST, INSTRUMENT_FIRST + "/16");
    ASSERT_TRUE(first.has_value()) << first.error();
    const auto second = (*network)->addLink(CLIENT_SECOND, INSTRUMENT_SECOND + "/16", *secondSide);
    ASSERT_TRUE(second.has_value()) << second.error();

    TestNetns::IsolatedHost instrumentSide;
    instrumentSide.networkNamespace = *secondSide;
    const InstrumentCertificates certificates;
    auto instrument =
        TestNetns::runIsolated(instrumentSide, [&] { return std::make_unique<SecondInstrument>(certificates); });
    ASSERT_TRUE(instrument.has_value()) << instrument.error();
    auto firstResponder = UdpResponder::start((*network)->responderSide(), {std::string("\x50\x1F", 2)});
    ASSERT_TRUE(firstResponder.has_value()) << firstResponder.error();
    const std::uint16_t websocketPort = (*instrument)->websocket.workstation.portNumber();
    auto secondResponder = UdpResponder::start(
        *secondSide, {std::string{static_cast<char>(websocketPort & 0xFF), static_cast<char>(websocketPort >> 8)}});
    ASSERT_TRUE(secondResponder.has_value()) << secondResponder.error();
    const std::string httpPort = (*instrument)->http.port();
    const std::string tlsPort = (*instrument)->secure.workstation.port();

    TestNetns::IsolatedHost client;
    client.networkNamespace = (*network)->clientSide();
    client.hostsFile = "127.0.0.1 localhost\n127.0.1.1 " + client.hostName + "\n";
    const auto outcome = TestNetns::runIsolated(client, [&] {
        FollowUp result;
        result.found = AutoDiscovery(SCAN).discover();
        for (const DiscoveredDevice& device : result.found) {
            if (device.ip_address == INSTRUMENT_SECOND) result.second = device;
        }
        if (!result.second) return result;
        // Where the routes lead: through the first adapter, where nobody holds the address.
        result.idByRoute = VorlanLink::id(INSTRUMENT_SECOND, httpPort, REACH_LIMIT);
        VorlanLink link(result.second->ip_address, httpPort, VorlanLinkConnectionFlags::NONE, "", "");
        link.setDestinationHost(result.second->ip_address, httpPort, result.second->interface_name);
        result.idThroughInterface = link.id(REACH_LIMIT);
        link.setDestinationHost(result.second->ip_address, result.second->port, result.second->interface_name);
        result.connected = link.connect();
        if (result.connected.isNone()) {
            const auto info = client_test::bounded(link, [&] { return link.getWorkstationInfo(); });
            result.serialOverTheConnection = info ? info->serial_number : info.error().getMessageFormatted();
        }
        link.disconnect();
        // Over TLS: the certificate names the address, and the connection still leaves through the
        // interface the answer came in on.
        VorlanLink secure(result.second->ip_address, tlsPort,
                          VorlanLinkConnectionFlags::USE_SSL | VorlanLinkConnectionFlags::SSL_DO_NOT_USE_SYSTEM_CAS, "",
                          "");
        TlsConfiguration trusting;
        trusting.trusted_ca_certificates = {certificates.ca.certificatePem()};
        secure.sslSetTlsConfiguration(trusting);
        secure.setConnectionTimeout(REACH_LIMIT);
        result.securedByRoute = secure.connect();
        secure.setDestinationHost(result.second->ip_address, tlsPort, result.second->interface_name);
        result.secured = secure.connect();
        if (result.secured.isNone()) {
            const auto info = client_test::bounded(secure, [&] { return secure.getWorkstationInfo(); });
            result.serialOverTls = info ? info->serial_number : info.error().getMessageFormatted();
        }
        secure.disconnect();
        return result;
    });

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    ASSERT_EQ(outcome->found.size(), 2u);
    ASSERT_TRUE(outcome->second.has_value());
    EXPECT_EQ(outcome->second->interface_name, *second);
    EXPECT_EQ(outcome->second->port, std::to_string(websocketPort));
    // The set-up holds the trap: without the interface, the fetch goes through the first adapter.
    ASSERT_FALSE(outcome->idByRoute.has_value());
    EXPECT_EQ(outcome->idByRoute.error().getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_FAILED);
    ASSERT_TRUE(outcome->idThroughInterface.has_value()) << outcome->idThroughInterface.error().getMessageFormatted();
    EXPECT_EQ(outcome->idThroughInterface->serial_number, "QN4-0002");
    EXPECT_TRUE(outcome->connected.isNone()) << outcome->connected.getMessageFormatted();
    EXPECT_EQ(outcome->serialOverTheConnection, "QN4-0002");
    EXPECT_EQ(outcome->securedByRoute.getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_FAILED);
    EXPECT_TRUE(outcome->secured.isNone()) << outcome->secured.getMessageFormatted();
    EXPECT_EQ(outcome->serialOverTls, "QN4-0002");
}

// A name the kernel would cut down to one it knows (a zero inside) must not lead the
// fetch through another interface; nor does a name no interface has go where the routes lead.
struct InterfaceNameCase {
    const char* name;
    std::string interfaceName;
    bool reached;
};

class InterfaceNameTest : public testing::TestWithParam<InterfaceNameCase> {};

TEST_P(InterfaceNameTest, TheFetchLeavesThroughTheNamedInterfaceOrNotAtAll) {
    HttpStandIn server = HttpStandIn::answering(identityResponse());
    VorlanLink link("127.0.0.1", server.port(), VorlanLinkConnectionFlags::NONE, "", "");
    link.setDestinationHost("127.0.0.1", server.port(), GetParam().interfaceName);

    const auto info = link.id(10s);

    if (GetParam().reached) {
        ASSERT_TRUE(info.has_value()) << info.error().getMessageFormatted();
        EXPECT_EQ(info->serial_number, "QN4-0002");
    } else {
        ASSERT_FALSE(info.has_value());
        EXPECT_EQ(info.error().getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_FAILED);
        EXPECT_EQ(server.connections(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, InterfaceNameTest,
                         testing::Values(InterfaceNameCase{"Loopback", "lo", true},
                                         InterfaceNameCase{"NoneAtAll", "", true},
                                         InterfaceNameCase{"NoSuchInterface", "vl-none0", false},
                                         InterfaceNameCase{"ZeroInside", std::string("lo\0x", 4), false}),
                         ByRowName{});

}  // namespace
