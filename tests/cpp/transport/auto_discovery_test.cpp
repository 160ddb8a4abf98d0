#include "transport/auto_discovery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "file_io/file_descriptor.hpp"
#include "json_common/number_text.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/namespaced_udp_peer.hpp"
#include "support/transport/test_netns.hpp"
#include "support/transport/udp_answer_flood.hpp"
#include "support/transport/udp_responder.hpp"
#include "threads/late_wake.hpp"
#include "transport/detail/abandoned_lookups.hpp"

// The forms a program written for the record's three members holds (discovered_device_forms.cpp).
namespace discovered_device_forms {
std::vector<DiscoveredDevice> braces();
std::vector<std::string> bindings(DiscoveredDevice device);
}  // namespace discovered_device_forms

// Readable failures: a device as "address:port", marked in recovery mode.
void PrintTo(const DiscoveredDevice& device, std::ostream* out) {
    *out << device.url() << (device.recovery_mode ? " (recovery)" : "") << " via "
         << (device.interface_name.empty() ? "?" : device.interface_name);
}

// Every scan here runs on a thread inside a namespace of the test's own: the probes are
// broadcasts, and they must never reach the host's real interfaces.
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Contains;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

constexpr auto SCAN = 400ms;
constexpr auto FLOOD_SCAN = 1000ms;  // time for the whole flood to arrive on a busy machine
constexpr auto WAIT_LIMIT = 10s;     // bounded waits for other threads; never reached when all is well
const std::string HOST_NAME = "vl-test-host";
const std::string CLIENT_A = "10.213.1.1";
const std::string RESPONDER_A = "10.213.1.2";
const std::string CLIENT_B = "10.213.2.1";
const std::string RESPONDER_B = "10.213.2.2";
// The client's ends of the links, in the order the fixture and the tests make them.
const std::string LINK_A = "c0";
const std::string LINK_B = "c1";

std::string bytes(std::initializer_list<unsigned char> values) {
    return std::string(values.begin(), values.end());
}

const std::string PORT_8016 = bytes({0x50, 0x1F});

// The descriptor limit under which the process can open `free` more descriptors: new ones take
// the lowest free numbers, the gaps between those it holds first.
rlim_t limitLeaving(int free) {
    std::set<int> held;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        if (const auto fd = NumberText::toInt(entry.path().filename().string())) held.insert(static_cast<int>(*fd));
    }
    int number = 0;
    for (int left = free; left > 0; ++number) {
        if (!held.contains(number)) --left;
    }
    return static_cast<rlim_t>(number);
}

class DiscoveryTest : public testing::Test {
protected:
    void SetUp() override {
        auto network = TestNetns::TestNetwork::create();
        if (!network) GTEST_SKIP() << "cannot make a private test network: " << network.error();
        network_ = std::move(*network);
        if (auto linked = network_->addLink(CLIENT_A + "/24", RESPONDER_A + "/24"); !linked) {
            GTEST_SKIP() << "cannot make a private test network: " << linked.error();
        } else {
            ASSERT_EQ(*linked, LINK_A);
        }
    }

    // The second link, to the same responder side.
    void addLinkB() {
        const auto linked = network_->addLink(CLIENT_B + "/24", RESPONDER_B + "/24");
        ASSERT_TRUE(linked.has_value()) << linked.error();
        ASSERT_EQ(*linked, LINK_B);
    }

    std::unique_ptr<UdpResponder> startResponder(std::vector<std::string> answers) {
        auto responder = UdpResponder::start(network_->responderSide(), std::move(answers));
        if (!responder) {
            ADD_FAILURE() << "responder did not start: " << responder.error();
            return nullptr;
        }
        return std::move(*responder);
    }

    // The client side as a scan sees it: its host name resolves through `hostsFile`.
    TestNetns::IsolatedHost clientHost(std::string hostsFile) const {
        TestNetns::IsolatedHost host;
        host.networkNamespace = network_->clientSide();
        host.hostName = HOST_NAME;
        host.hostsFile = std::move(hostsFile);
        return host;
    }

    static std::string hostsWith(std::initializer_list<std::string> addresses) {
        std::string text = "127.0.0.1 localhost\n";
        for (const std::string& address : addresses) text += address + " " + HOST_NAME + "\n";
        return text;
    }

    // Runs body on the client side, with the host name resolving to the first link's address.
    template <class F>
    auto onClient(F body) {
        return TestNetns::runIsolated(clientHost(hostsWith({CLIENT_A})), std::move(body));
    }

    std::unique_ptr<TestNetns::TestNetwork> network_;
};

struct AnswerCase {
    const char* name;
    std::vector<std::string> answers;  // datagrams the responder sends back for the probe
    std::vector<DiscoveredDevice> expected;
};

class DiscoveryAnswerTest : public DiscoveryTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(DiscoveryAnswerTest, AnswersBecomeDevices) {
    const AnswerCase& c = GetParam();
    auto responder = startResponder(c.answers);
    ASSERT_NE(responder, nullptr);

    const auto found = onClient([] { return AutoDiscovery(SCAN).discover(); });

    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DiscoveryAnswerTest,
    testing::Values(
        AnswerCase{"TwoBytesArePortOnly", {PORT_8016}, {{RESPONDER_A, "8016", false, LINK_A}}},
        AnswerCase{
            "ThirdByteBitZeroIsRecoveryMode", {bytes({0x50, 0x1F, 0x01})}, {{RESPONDER_A, "8016", true, LINK_A}}},
        AnswerCase{"OtherFlagBitsAreIgnored", {bytes({0x50, 0x1F, 0xFE})}, {{RESPONDER_A, "8016", false, LINK_A}}},
        AnswerCase{"PortZeroIsNoDeviceHighestPortIs",
                   {bytes({0x00, 0x00}), bytes({0xFF, 0xFF})},
                   {{RESPONDER_A, "65535", false, LINK_A}}},
        AnswerCase{"EmptyDatagramIsIgnored", {std::string()}, {}}, AnswerCase{"OneByteIsIgnored", {bytes({0x50})}, {}},
        AnswerCase{"FourBytesAreIgnored", {bytes({0x50, 0x1F, 0x01, 0x00})}, {}},
        AnswerCase{"OddLengthsAroundAnAnswerAreSkipped",
                   {bytes({0x50}), bytes({0x51, 0x1F}), bytes({0x50, 0x1F, 0x00, 0x00})},
                   {{RESPONDER_A, "8017", false, LINK_A}}},
        AnswerCase{"RepeatedAnswerIsListedOnce",
                   {PORT_8016, PORT_8016, bytes({0x50, 0x1F, 0x01})},
                   {{RESPONDER_A, "8016", false, LINK_A}}},
        AnswerCase{"TwoPortsOfOneAddressAreTwoDevicesInArrivalOrder",
                   {bytes({0x51, 0x1F}), PORT_8016},
                   {{RESPONDER_A, "8017", false, LINK_A}, {RESPONDER_A, "8016", false, LINK_A}}}),
    ByRowName{});

TEST_F(DiscoveryTest, FloodOfForgedAnswersStaysWithinTheListBounds) {
    // Forty addresses of the link that nobody owns, each announcing ports 0 to 63, after one
    // genuine answer: without bounds that is 2,560 devices.
    UdpAnswerFlood::Plan plan;
    plan.genuineAnswer = PORT_8016;
    for (unsigned host = 100; host < 140; ++host)
        plan.forgedSources.push_back("10.213.1." + NumberText::fromUInt(host));
    plan.portsPerSource = 64;
    auto flood = UdpAnswerFlood::start(network_->responderSide(), plan);
    ASSERT_TRUE(flood.has_value()) << flood.error();

    const auto found = onClient([] { return AutoDiscovery(FLOOD_SCAN).discover(); });

    ASSERT_TRUE(found.has_value()) << found.error();
    const auto sent = (*flood)->waitUntilFlooded(WAIT_LIMIT);
    ASSERT_TRUE(sent.has_value()) << sent.error();
    EXPECT_EQ(*sent, plan.forgedSources.size() * plan.portsPerSource);
    // The genuine answer came first, so no flood can crowd it out.
    EXPECT_THAT(*found, Contains(DiscoveredDevice{RESPONDER_A, "8016", false, LINK_A}));
    EXPECT_LE(found->size(), AutoDiscovery::MAX_DEVICES);
    std::map<std::string, std::size_t> perAddress;
    for (const DiscoveredDevice& device : *found) {
        ++perAddress[device.ip_address];
        EXPECT_NE(device.port, "0") << device.url();
    }
    // The forged answers did reach the scan; each address kept only a few of its ports.
    EXPECT_GT(perAddress.size(), 1u);
    for (const auto& [address, devices] : perAddress)
        EXPECT_LE(devices, AutoDiscovery::MAX_DEVICES_PER_ADDRESS) << address;
}

TEST_F(DiscoveryTest, ProbesFromEveryLocalAddressAndMergesTheAnswers) {
    addLinkB();
    auto responder = startResponder({PORT_8016, PORT_8016});
    ASSERT_NE(responder, nullptr);

    const auto found = TestNetns::runIsolated(clientHost(hostsWith({CLIENT_A, CLIENT_B})),
                                              [] { return AutoDiscovery(SCAN).discover(); });

    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_THAT(*found, UnorderedElementsAre(DiscoveredDevice{RESPONDER_A, "8016", false, LINK_A},
                                             DiscoveredDevice{RESPONDER_B, "8016", false, LINK_B}));
    const auto probes = responder->probes();
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0].bytes, bytes({0xCA, 0xFF, 0xEE}));
    EXPECT_EQ(probes[1].bytes, bytes({0xCA, 0xFF, 0xEE}));
    EXPECT_THAT((std::vector{probes[0].from, probes[1].from}), UnorderedElementsAre(CLIENT_A, CLIENT_B));
}

// Where a scan probes from is the machine's interface list, never what its host name resolves to:
// each row is a way the host name is commonly set up, and each finds the workstations on both
// networks (a campus one and an instrument one).
struct HostNameCase {
    const char* name;
    std::string hostsFile;
};

void PrintTo(const HostNameCase& c, std::ostream* out) {
    *out << c.name;
}

class DiscoveryHostNameTest : public DiscoveryTest, public testing::WithParamInterface<HostNameCase> {};

TEST_P(DiscoveryHostNameTest, EveryInterfaceIsProbedWhateverTheHostNameSays) {
    addLinkB();
    auto responder = startResponder({PORT_8016});
    ASSERT_NE(responder, nullptr);

    const auto outcome = TestNetns::runIsolated(clientHost(GetParam().hostsFile), [] {
        return std::pair(AutoDiscovery::getLocalInterfaceAddresses(), AutoDiscovery(SCAN).discover());
    });

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_THAT(outcome->first, UnorderedElementsAre(CLIENT_A, CLIENT_B));
    EXPECT_THAT(outcome->second, UnorderedElementsAre(DiscoveredDevice{RESPONDER_A, "8016", false, LINK_A},
                                                      DiscoveredDevice{RESPONDER_B, "8016", false, LINK_B}));
}

INSTANTIATE_TEST_SUITE_P(
    HostNames, DiscoveryHostNameTest,
    testing::Values(HostNameCase{"OnTheDebianLoopbackAddress", "127.0.0.1 localhost\n127.0.1.1 " + HOST_NAME + "\n"},
                    HostNameCase{"OnTheCampusAddressOnly", "127.0.0.1 localhost\n" + CLIENT_A + " " + HOST_NAME + "\n"},
                    HostNameCase{"OnAStaleAddressOfAnOldLease", "127.0.0.1 localhost\n10.213.9.9 " + HOST_NAME + "\n"},
                    HostNameCase{"OnEveryAddressAndRepeated", "127.0.0.1 localhost " + HOST_NAME + "\n" + CLIENT_B +
                                                                  " " + HOST_NAME + "\n" + CLIENT_A + " " + HOST_NAME +
                                                                  "\n" + CLIENT_B + " " + HOST_NAME + "\n"},
                    HostNameCase{"UnknownToTheHostsFile", "127.0.0.1 localhost\n"}),
    ByRowName{});

TEST_F(DiscoveryTest, AMachineOnTheInstrumentNetworkAloneFindsItsWorkstation) {
    auto responder = startResponder({PORT_8016});
    ASSERT_NE(responder, nullptr);

    const auto found = TestNetns::runIsolated(clientHost("127.0.1.1 " + HOST_NAME + "\n"),
                                              [] { return AutoDiscovery(SCAN).discover(); });

    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_THAT(*found, ElementsAre(DiscoveredDevice{RESPONDER_A, "8016", false, LINK_A}));
}

// Beside link A (up, 10.213.1.1/24) the client side gets a second interface set up as each row
// says; only an interface that is up, can broadcast and holds an IPv4 address is probed from.
struct InterfaceCase {
    const char* name;
    std::vector<std::vector<std::string>> setUp;  // `ip` commands on the client side, after link B is made
    bool linkBHasIpv4;                            // link B is made with CLIENT_B (else without an address)
    std::vector<std::string> probedFrom;
};

void PrintTo(const InterfaceCase& c, std::ostream* out) {
    *out << c.name;
}

class DiscoveryInterfaceTest : public DiscoveryTest, public testing::WithParamInterface<InterfaceCase> {};

TEST_P(DiscoveryInterfaceTest, OnlyInterfacesThatCanCarryABroadcastAreProbed) {
    const InterfaceCase& c = GetParam();
    const auto linked = network_->addLink(c.linkBHasIpv4 ? CLIENT_B + "/24" : "", RESPONDER_B + "/24");
    ASSERT_TRUE(linked.has_value()) << linked.error();
    for (const auto& command : c.setUp) {
        const auto done = network_->onClientSide(command);
        ASSERT_TRUE(done.has_value()) << done.error();
    }

    const auto addresses = TestNetns::runIsolated(clientHost("127.0.1.1 " + HOST_NAME + "\n"),
                                                  [] { return AutoDiscovery::getLocalInterfaceAddresses(); });

    ASSERT_TRUE(addresses.has_value()) << addresses.error();
    EXPECT_THAT(*addresses, testing::UnorderedElementsAreArray(c.probedFrom));
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, DiscoveryInterfaceTest,
    testing::Values(InterfaceCase{"BothUp", {}, true, {CLIENT_A, CLIENT_B}},
                    InterfaceCase{"OneDown", {{"link", "set", LINK_B, "down"}}, true, {CLIENT_A}},
                    InterfaceCase{
                        "OneWithIpv6Only", {{"addr", "add", "fd00:213::1/64", "dev", LINK_B}}, false, {CLIENT_A}},
                    InterfaceCase{"SecondAddressOfOneInterface",
                                  {{"addr", "add", "10.213.3.1/24", "dev", LINK_A}},
                                  true,
                                  {CLIENT_A, "10.213.3.1", CLIENT_B}},
                    InterfaceCase{"FurtherAddressesOnANetworkAlreadyProbed",
                                  {{"addr", "add", "10.213.1.10/24", "dev", LINK_A},
                                   {"addr", "add", "10.213.1.11/24", "dev", LINK_A},
                                   {"addr", "add", "10.213.2.10/24", "dev", LINK_B}},
                                  true,
                                  {CLIENT_A, CLIENT_B}},
                    InterfaceCase{"TheSameAddressWithAnotherMask",
                                  {{"addr", "add", "10.213.1.10/16", "dev", LINK_A}},
                                  true,
                                  {CLIENT_A, "10.213.1.10", CLIENT_B}},
                    InterfaceCase{"PointToPointLinkCannotBroadcast",
                                  {{"tuntap", "add", "dev", "t0", "mode", "tun"},
                                   {"addr", "add", "10.213.4.1/24", "dev", "t0"},
                                   {"link", "set", "t0", "up"}},
                                  true,
                                  {CLIENT_A, CLIENT_B}}),
    ByRowName{});

// Two instruments on two networks numbered alike (the same static addresses on both): each
// adapter's probe goes out through that adapter, and each answer names the adapter it came in on.
TEST_F(DiscoveryTest, NetworksNumberedAlikeAreEachProbedThroughTheirOwnInterface) {
    const auto otherSide = network_->addResponderSide();
    ASSERT_TRUE(otherSide.has_value()) << otherSide.error();
    const auto linked = network_->addLink(CLIENT_A + "/24", RESPONDER_A + "/24", *otherSide);
    ASSERT_TRUE(linked.has_value()) << linked.error();
    ASSERT_EQ(*linked, LINK_B);
    auto first = startResponder({PORT_8016});
    ASSERT_NE(first, nullptr);
    auto second = UdpResponder::start(*otherSide, {bytes({0x51, 0x1F})});
    ASSERT_TRUE(second.has_value()) << second.error();

    const auto found = onClient([] { return AutoDiscovery(SCAN).discover(); });

    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_THAT(*found, UnorderedElementsAre(DiscoveredDevice{RESPONDER_A, "8016", false, LINK_A},
                                             DiscoveredDevice{RESPONDER_A, "8017", false, LINK_B}));
    EXPECT_EQ(first->probes().size(), 1u);
    EXPECT_EQ((*second)->probes().size(), 1u);
}

// A thousand workstations answering one broadcast arrive within a millisecond or two; every one of
// them fits the list, so every one is listed, in each of several scans.
TEST_F(DiscoveryTest, ABurstOfAThousandAnswersIsKeptWhole) {
    // Their addresses lie on the link's far side, as a routed block of the instrument network.
    const auto routed = network_->onClientSide({"route", "add", "10.214.0.0/16", "dev", LINK_A});
    ASSERT_TRUE(routed.has_value()) << routed.error();
    UdpAnswerFlood::Plan plan;
    plan.genuineAnswer = PORT_8016;
    constexpr unsigned BURST = 1000;
    for (unsigned i = 0; i < BURST; ++i) {
        plan.forgedSources.push_back("10.214." + NumberText::fromUInt(i / 250) + "." +
                                     NumberText::fromUInt(i % 250 + 1));
    }
    plan.portsPerSource = 1;
    plan.firstPort = 8016;
    auto burst = UdpAnswerFlood::start(network_->responderSide(), plan);
    ASSERT_TRUE(burst.has_value()) << burst.error();

    constexpr int SCANS = 3;
    const auto lists = onClient([] {
        std::vector<std::vector<DiscoveredDevice>> found;
        for (int scan = 0; scan < SCANS; ++scan) found.push_back(AutoDiscovery(FLOOD_SCAN).discover());
        return found;
    });

    ASSERT_TRUE(lists.has_value()) << lists.error();
    const auto sent = (*burst)->waitUntilFlooded(WAIT_LIMIT);
    ASSERT_TRUE(sent.has_value()) << sent.error();
    ASSERT_EQ(*sent, BURST);
    for (const std::vector<DiscoveredDevice>& found : *lists) {
        EXPECT_EQ(found.size(), BURST + 1);
        std::set<std::string> addresses;
        for (const DiscoveredDevice& device : found) {
            addresses.insert(device.ip_address);
            EXPECT_EQ(device.port, "8016") << device.url();
            EXPECT_EQ(device.interface_name, LINK_A) << device.url();
        }
        EXPECT_TRUE(addresses.contains(RESPONDER_A));
        EXPECT_TRUE(addresses.contains("10.214.3.250"));
        EXPECT_EQ(addresses.size(), BURST + 1);
    }
}

// A peer that sends without pause (a broken device, or a hostile one) keeps the scan's socket
// full for as long as it likes: the scan still ends at its time, with what it found, and the
// workstation on the other network, answering amid the flood, is listed too.
TEST_F(DiscoveryTest, APeerThatNeverStopsSendingDoesNotHoldTheScan) {
    const auto otherSide = network_->addResponderSide();
    ASSERT_TRUE(otherSide.has_value()) << otherSide.error();
    const auto linked = network_->addLink(CLIENT_B + "/24", RESPONDER_B + "/24", *otherSide);
    ASSERT_TRUE(linked.has_value()) << linked.error();
    UdpAnswerFlood::Plan plan;
    plan.genuineAnswer = PORT_8016;
    // The same answer from one address over and over, a thousand to a system call: no new device
    // after the first, so the list never fills and ends nothing.
    plan.forgedSources.assign(1000, "10.213.1.77");
    plan.portsPerSource = 1;
    plan.firstPort = 9000;
    plan.keepSendingFor = WAIT_LIMIT;
    auto flood = UdpAnswerFlood::start(network_->responderSide(), plan);
    ASSERT_TRUE(flood.has_value()) << flood.error();
    auto other = UdpResponder::start(*otherSide, {bytes({0x51, 0x1F})});
    ASSERT_TRUE(other.has_value()) << other.error();

    const auto outcome = onClient([] {
        const auto start = Clock::now();
        auto found = AutoDiscovery(SCAN).discover();
        return std::pair(std::move(found), Clock::now() - start);
    });

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    const auto sent = (*flood)->waitUntilFlooded(WAIT_LIMIT);
    ASSERT_TRUE(sent.has_value()) << sent.error();
    EXPECT_THAT(outcome->first, Contains(DiscoveredDevice{RESPONDER_A, "8016", false, LINK_A}));
    EXPECT_THAT(outcome->first, Contains(DiscoveredDevice{"10.213.1.77", "9000", false, LINK_A}));
    EXPECT_THAT(outcome->first, Contains(DiscoveredDevice{RESPONDER_B, "8017", false, *linked}));
    // Far less than the flood's own time, which it sends on for.
    EXPECT_LT(outcome->second, SCAN + LateWake::TOLERANCE);
}

// What a scan opens stays the same however many networks the machine has: with a descriptor
// limit close to what the process already holds, a machine with dozens of networks on its first
// adapter still probes the one behind its second.
TEST_F(DiscoveryTest, ManyNetworksOnOneAdapterTakeNoDescriptorEach) {
    constexpr int NETWORKS = 48;
    for (int network = 0; network < NETWORKS; ++network) {
        const auto added =
            network_->onClientSide({"addr", "add", "10.216." + NumberText::fromInt(network) + ".1/24", "dev", LINK_A});
        ASSERT_TRUE(added.has_value()) << added.error();
    }
    addLinkB();
    auto responder = startResponder({PORT_8016});
    ASSERT_NE(responder, nullptr);

    const auto outcome = onClient([] {
        rlimit saved{};
        if (::getrlimit(RLIMIT_NOFILE, &saved) != 0) return std::optional<std::vector<DiscoveredDevice>>();
        // Room for the scan's own few descriptors, not for one per network.
        rlimit tight = saved;
        tight.rlim_cur = limitLeaving(16);
        if (tight.rlim_cur > saved.rlim_cur || ::setrlimit(RLIMIT_NOFILE, &tight) != 0) {
            return std::optional<std::vector<DiscoveredDevice>>();
        }
        std::vector<DiscoveredDevice> found = AutoDiscovery(SCAN).discover();
        ::setrlimit(RLIMIT_NOFILE, &saved);
        return std::optional(std::move(found));
    });

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    ASSERT_TRUE(outcome->has_value()) << "the descriptor limit could not be lowered";
    EXPECT_THAT(**outcome, UnorderedElementsAre(DiscoveredDevice{RESPONDER_A, "8016", false, LINK_A},
                                                DiscoveredDevice{RESPONDER_B, "8016", false, LINK_B}));
}

// Further addresses of a network the adapter is already probed on reach no other workstation: a
// server with many aliases sends one probe there, and each workstation answers it once.
TEST_F(DiscoveryTest, AliasesOfOneNetworkShareItsProbe) {
    for (int alias = 10; alias < 30; ++alias) {
        const auto added =
            network_->onClientSide({"addr", "add", "10.213.1." + NumberText::fromInt(alias) + "/24", "dev", LINK_A});
        ASSERT_TRUE(added.has_value()) << added.error();
    }
    auto responder = startResponder({PORT_8016});
    ASSERT_NE(responder, nullptr);

    const auto found = onClient([] { return AutoDiscovery(SCAN).discover(); });

    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_THAT(*found, ElementsAre(DiscoveredDevice{RESPONDER_A, "8016", false, LINK_A}));
    const auto probes = responder->probes();
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].from, CLIENT_A);
}

// The scan's socket is bound to no address, so the system hands it whatever is sent to its port at
// any address of the machine; only what is sent to an address a probe came from is an answer. A
// program on the client machine itself answers the probe twice: to the probe's address, and to
// the loopback address, from which no probe came.
TEST_F(DiscoveryTest, OnlyDatagramsToAnAddressAProbeCameFromAreAnswers) {
    auto local = NamespacedUdpPeer::start(
        network_->clientSide(), AutoDiscovery::DISCOVERY_PORT,
        [](boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp::endpoint& prober, std::string_view) {
            boost::system::error_code ignored;
            const boost::asio::ip::udp::endpoint loopback(boost::asio::ip::make_address_v4("127.0.0.1"), prober.port());
            socket.send_to(boost::asio::buffer(bytes({0x51, 0x1F})), loopback, 0, ignored);
            socket.send_to(boost::asio::buffer(PORT_8016), prober, 0, ignored);
        });
    ASSERT_TRUE(local.has_value()) << local.error();

    const auto found = onClient([] { return AutoDiscovery(SCAN).discover(); });

    ASSERT_TRUE(found.has_value()) << found.error();
    // The system names the interface that holds the address it was sent to.
    EXPECT_THAT(*found, ElementsAre(DiscoveredDevice{CLIENT_A, "8016", false, LINK_A}));
}

TEST_F(DiscoveryTest, WithoutUsableAddressReturnsEmptyAtOnce) {
    // A namespace with nothing but loopback: no host-name address and no route anywhere.
    TestNetns::IsolatedHost bare;
    bare.hostName = HOST_NAME;
    bare.hostsFile = "127.0.0.1 localhost " + HOST_NAME + "\n";

    const auto outcome = TestNetns::runIsolated(bare, [] {
        const auto start = Clock::now();
        auto found = AutoDiscovery(WAIT_LIMIT).discover();
        return std::pair(std::move(found), Clock::now() - start);
    });

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(outcome->first.empty());
    EXPECT_LT(outcome->second, WAIT_LIMIT / 4);
}

// The host name is not in the hosts file, so its lookup goes to the name server, which takes every
// query and answers none (a laboratory network cut off from its name servers): the scan still ends
// in about its own time, from the address that carries the route, not when the resolver gives up.
TEST_F(DiscoveryTest, ANameServerThatNeverAnswersDoesNotHoldTheScan) {
    auto responder = startResponder({PORT_8016});
    ASSERT_NE(responder, nullptr);
    TestNetns::IsolatedHost host = clientHost("127.0.0.1 localhost\n");
    constexpr auto RESOLVER_GIVES_UP = 5s;
    host.resolvConf = "nameserver 127.0.0.1\noptions timeout:5 attempts:1\n";

    const auto outcome = TestNetns::runIsolated(host, [] {
        FileDescriptor silent(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(53);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool listening =
            silent.isOpen() && ::bind(silent.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
        const auto start = Clock::now();
        std::vector<DiscoveredDevice> found = AutoDiscovery(SCAN).discover();
        return std::tuple(listening, std::move(found), Clock::now() - start);
    });

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    const auto& [listening, found, took] = *outcome;
    ASSERT_TRUE(listening) << "no silent name server in the test network";
    EXPECT_THAT(found, ElementsAre(DiscoveredDevice{RESPONDER_A, "8016", false, LINK_A}));
    EXPECT_LT(took, RESOLVER_GIVES_UP - 1500ms);
    // The lookup given up on ends when the resolver gives up; later cases count on none being stuck.
    const auto settled = Clock::now() + WAIT_LIMIT;
    while (AbandonedLookups::stuck() != 0 && Clock::now() < settled) std::this_thread::yield();
}

// A program the host starts while a scan runs must not inherit the probe's socket.
TEST_F(DiscoveryTest, TheProbeSocketIsClosedOnExec) {
    auto responder = startResponder({PORT_8016});
    ASSERT_NE(responder, nullptr);
    constexpr auto LONG_SCAN = 3000ms;  // the socket is looked at while the scan still listens

    const auto outcome = onClient([&] {
        std::optional<int> descriptorFlags;
        AutoDiscovery discovery(LONG_SCAN);
        discovery.discoverAsync({});
        if (!responder->waitForProbes(1, WAIT_LIMIT)) return descriptorFlags;
        const std::uint16_t probePort = responder->probes()[0].fromPort;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            const auto fd = NumberText::toInt(entry.path().filename().string());
            if (!fd) continue;
            sockaddr_in local{};
            socklen_t size = sizeof local;
            if (::getsockname(static_cast<int>(*fd), reinterpret_cast<sockaddr*>(&local), &size) != 0) continue;
            if (local.sin_family != AF_INET || ntohs(local.sin_port) != probePort) continue;
            descriptorFlags = ::fcntl(static_cast<int>(*fd), F_GETFD);
        }
        return descriptorFlags;
    });

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    ASSERT_TRUE(outcome->has_value()) << "the probe's socket was not found while the scan ran";
    EXPECT_NE(**outcome & FD_CLOEXEC, 0);
}

TEST_F(DiscoveryTest, TimeoutZeroSendsTheProbeButWaitsForNoAnswer) {
    auto responder = startResponder({PORT_8016});
    ASSERT_NE(responder, nullptr);

    const auto found = onClient([] { return AutoDiscovery(0ms).discover(); });

    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_TRUE(found->empty());
    ASSERT_TRUE(responder->waitForProbes(1, WAIT_LIMIT));
    EXPECT_EQ(responder->probes()[0].bytes, bytes({0xCA, 0xFF, 0xEE}));
}

TEST_F(DiscoveryTest, AsyncScanHandsItsListToTheCallbackOnTheWorkerThread) {
    auto responder = startResponder({PORT_8016});
    ASSERT_NE(responder, nullptr);

    const auto outcome = onClient([] {
        std::promise<std::pair<std::vector<DiscoveredDevice>, std::thread::id>> delivered;
        auto arrival = delivered.get_future();
        AutoDiscovery discovery(SCAN);
        discovery.discoverAsync([&delivered](std::vector<DiscoveredDevice> found) {
            delivered.set_value({std::move(found), std::this_thread::get_id()});
        });
        const bool arrived = arrival.wait_for(WAIT_LIMIT) == std::future_status::ready;
        // The destructor below joins the worker whether or not the callback ran in time.
        return arrived ? std::optional(std::pair(arrival.get(), std::this_thread::get_id())) : std::nullopt;
    });

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    ASSERT_TRUE(outcome->has_value()) << "the callback never ran";
    const auto& [delivery, caller] = **outcome;
    EXPECT_THAT(delivery.first, ElementsAre(DiscoveredDevice{RESPONDER_A, "8016", false, LINK_A}));
    EXPECT_NE(delivery.second, caller);
}

TEST_F(DiscoveryTest, AsyncScanWithoutCallbackStillProbes) {
    auto responder = startResponder({PORT_8016});
    ASSERT_NE(responder, nullptr);

    const auto outcome = onClient([] {
        AutoDiscovery discovery(SCAN);
        discovery.discoverAsync({});
        return true;
    });

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(responder->waitForProbes(1, WAIT_LIMIT));
}

TEST_F(DiscoveryTest, DestructorWaitsForTheRunningScanAndItsCallback) {
    auto responder = startResponder({PORT_8016});
    ASSERT_NE(responder, nullptr);

    const auto outcome = onClient([] {
        std::atomic<bool> callbackReturned = false;
        std::size_t devices = 0;
        {
            AutoDiscovery discovery(SCAN);
            discovery.discoverAsync([&](std::vector<DiscoveredDevice> found) {
                devices = found.size();
                callbackReturned = true;
            });
        }
        return std::pair(callbackReturned.load(), devices);
    });

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(outcome->first);
    EXPECT_EQ(outcome->second, 1u);
}

TEST_F(DiscoveryTest, NextAsyncScanWaitsForTheEarlierOneAndItsCallback) {
    auto responder = startResponder({PORT_8016});
    ASSERT_NE(responder, nullptr);

    const auto outcome = onClient([] {
        std::atomic<bool> firstReturned = false;
        std::atomic<bool> secondReturned = false;
        AutoDiscovery discovery(SCAN);
        discovery.discoverAsync([&](std::vector<DiscoveredDevice>) { firstReturned = true; });
        discovery.discoverAsync([&](std::vector<DiscoveredDevice>) { secondReturned = true; });
        // The second call came back only after the first scan's callback had returned.
        return firstReturned.load();
    });

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(*outcome);
}

TEST_F(DiscoveryTest, CallbackMayStartTheNextScanWithoutJoiningItself) {
    auto responder = startResponder({PORT_8016});
    ASSERT_NE(responder, nullptr);

    const auto outcome = onClient([] {
        std::promise<std::vector<DiscoveredDevice>> second;
        auto secondList = second.get_future();
        AutoDiscovery discovery(SCAN);
        discovery.discoverAsync([&](std::vector<DiscoveredDevice>) {
            discovery.discoverAsync([&](std::vector<DiscoveredDevice> found) { second.set_value(std::move(found)); });
        });
        const bool arrived = secondList.wait_for(WAIT_LIMIT) == std::future_status::ready;
        return arrived ? secondList.get() : std::vector<DiscoveredDevice>{};
    });

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_THAT(*outcome, ElementsAre(DiscoveredDevice{RESPONDER_A, "8016", false, LINK_A}));
}

TEST_F(DiscoveryTest, ScanThatKeepsRestartingItselfStopsWithItsOwner) {
    auto responder = startResponder({PORT_8016});
    ASSERT_NE(responder, nullptr);

    const auto outcome = onClient([] {
        std::atomic<int> scans = 0;
        std::promise<void> firstScan;
        auto firstScanDone = firstScan.get_future();
        // Declared before the object: the callbacks still running in its destructor use it.
        AutoDiscovery::Callback again;
        {
            AutoDiscovery discovery(50ms);
            again = [&](std::vector<DiscoveredDevice>) {
                if (scans.fetch_add(1) == 0) firstScan.set_value();
                discovery.discoverAsync(again);
            };
            discovery.discoverAsync(again);
            firstScanDone.wait_for(WAIT_LIMIT);
        }
        // Reached only because the destructor refused further restarts.
        return scans.load();
    });

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_GE(*outcome, 1);
}

// What a scan keeps of the answers, with small bounds so that each row shows its rule.
struct KeptCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> answers;  // (sender address, datagram) in arrival order
    std::vector<DiscoveredDevice> kept;
};

class ScanAnswersTest : public testing::TestWithParam<KeptCase> {};

TEST_P(ScanAnswersTest, KeepsOnlyWhatTheBoundsAllow) {
    const KeptCase& c = GetParam();
    discovery_detail::ScanAnswers answers(2, 3);
    for (const auto& [address, datagram] : c.answers) {
        answers.take(address, std::span(reinterpret_cast<const unsigned char*>(datagram.data()), datagram.size()));
    }
    EXPECT_EQ(answers.devices(), c.kept);
}

const std::string PORT_1 = bytes({0x01, 0x00});
const std::string PORT_2 = bytes({0x02, 0x00});
const std::string PORT_3 = bytes({0x03, 0x00});

INSTANTIATE_TEST_SUITE_P(
    Bounds, ScanAnswersTest,
    testing::Values(
        KeptCase{
            "PortZeroIsNoDevice", {{"10.0.0.1", bytes({0x00, 0x00})}, {"10.0.0.1", bytes({0x00, 0x00, 0x01})}}, {}},
        KeptCase{"AFewPortsPerAddress",
                 {{"10.0.0.1", PORT_1}, {"10.0.0.1", PORT_2}, {"10.0.0.1", PORT_3}, {"10.0.0.2", PORT_3}},
                 {{"10.0.0.1", "1", false, ""}, {"10.0.0.1", "2", false, ""}, {"10.0.0.2", "3", false, ""}}},
        KeptCase{"RepeatsUseNoRoomOfTheirAddress",
                 {{"10.0.0.1", PORT_1}, {"10.0.0.1", PORT_1}, {"10.0.0.1", PORT_1}, {"10.0.0.1", PORT_2}},
                 {{"10.0.0.1", "1", false, ""}, {"10.0.0.1", "2", false, ""}}},
        KeptCase{"RefusedAnswersUseNoRoom",
                 {{"10.0.0.1", bytes({0x00, 0x00})},
                  {"10.0.0.1", bytes({0x01})},
                  {"10.0.0.1", PORT_1},
                  {"10.0.0.1", PORT_2}},
                 {{"10.0.0.1", "1", false, ""}, {"10.0.0.1", "2", false, ""}}},
        KeptCase{"FirstComeUntilTheListIsFull",
                 {{"10.0.0.1", PORT_1},
                  {"10.0.0.2", PORT_1},
                  {"10.0.0.3", PORT_1},
                  {"10.0.0.4", PORT_1},
                  {"10.0.0.1", PORT_2}},
                 {{"10.0.0.1", "1", false, ""}, {"10.0.0.2", "1", false, ""}, {"10.0.0.3", "1", false, ""}}}),
    ByRowName{});

TEST(ScanAnswersBounds, ManyAddressesFillTheListToItsBoundAndNoFurther) {
    discovery_detail::ScanAnswers answers(AutoDiscovery::MAX_DEVICES_PER_ADDRESS, AutoDiscovery::MAX_DEVICES);
    const std::array<unsigned char, 2> port = {0x50, 0x1F};
    std::size_t taken = 0;
    for (unsigned a = 0; a < 4; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            for (unsigned c = 1; c < 4; ++c) {
                const std::string address =
                    "10." + NumberText::fromUInt(a) + "." + NumberText::fromUInt(b) + "." + NumberText::fromUInt(c);
                if (answers.take(address, port)) ++taken;
            }
        }
    }
    EXPECT_TRUE(answers.full());
    EXPECT_EQ(taken, AutoDiscovery::MAX_DEVICES);
    EXPECT_EQ(answers.devices().size(), AutoDiscovery::MAX_DEVICES);
}

TEST(DiscoveredDeviceTest, FormsWrittenForTheThreeMembersLeaveTheInterfaceEmpty) {
    const std::vector<DiscoveredDevice> made = discovered_device_forms::braces();
    EXPECT_EQ(made, (std::vector<DiscoveredDevice>{{"192.0.2.7", "8016", true, ""},
                                                   {"192.0.2.8", "8017", false, ""},
                                                   {"192.0.2.9", "8018", true, ""},
                                                   {"192.0.2.10", "8019", false, ""},
                                                   {"192.0.2.7", "8016", true, ""},
                                                   {"192.0.2.7", "8016", false, ""},
                                                   {"192.0.2.7", "8016", false, ""},
                                                   {"192.0.2.7", "8016", true, ""},
                                                   {"192.0.2.7", "8016", true, ""},
                                                   {"192.0.2.7", "8016", false, ""}}));
}

TEST(DiscoveredDeviceTest, BindingsTakeAddressPortAndRecoveryFlag) {
    const std::vector<std::string> seen = discovered_device_forms::bindings({"192.0.2.7", "8016", true, "eth1"});
    // By value; by const reference after a change through a reference; through an rvalue; in a loop.
    EXPECT_EQ(seen, (std::vector<std::string>{"192.0.2.7", "8016", "true", "192.0.2.7", "1", "false", "192.0.2.7",
                                              "192.0.2.7", "1", "false", "192.0.2.9", "8019", "false"}));
}

TEST(DiscoveredDeviceTest, UrlIsAddressColonPort) {
    EXPECT_EQ((DiscoveredDevice{"192.0.2.7", "8016", true, "eth1"}).url(), "192.0.2.7:8016");
}

}  // namespace
