// Host and port texts with a zero, a line break or another control character: refused before any
// lookup, connect or byte sent, by the connect and by the document fetch alike, with an error value
// that names the fault and shows the text without its raw control characters.

#include "transport/host_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "support/naming/case_name.hpp"
#include "support/transport/http_stand_in.hpp"
#include "transport/http_fetcher.hpp"
#include "transport/link_ll_session.hpp"

namespace {

using namespace std::string_literals;
using Status = VorlanLinkServiceStatusEnum;

// Serves both as the session's connection timeout and as the time limit of the fetch.
constexpr auto WAIT = std::chrono::milliseconds(5000);

// Ends every request at once, so that a request that did go out ends the call too.
HttpStandIn refusingPeer() {
    return HttpStandIn::answering("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

struct HostCase {
    const char* name;
    std::string host;
    // Appended to the peer's port.
    std::string portSuffix;
};

void PrintTo(const HostCase& row, std::ostream* out) {
    *out << row.name;
}

const HostCase REFUSED[] = {
    {"AddressZeroHeaderLine", "127.0.0.1\0\r\nX-Injected: yes"s, ""},
    {"NameZeroHeaderLine", "localhost\0\r\nX-Injected: yes"s, ""},
    {"AddressZeroAtTheEnd", "127.0.0.1\0"s, ""},
    {"CarriageReturn", "127.0.0.1\rX-Injected: yes", ""},
    {"LineFeed", "127.0.0.1\nX-Injected: yes", ""},
    {"Tab", "local\thost", ""},
    {"Delete", "localhost\x7f", ""},
    {"Escape", "local\x1bhost", ""},
    {"PortWithHeaderLine", "127.0.0.1", "\r\nX-Injected: yes"},
    {"PortWithZero", "127.0.0.1", "\0junk"s},
};

bool holdsControlCharacter(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and count
    // as below 0x20.
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

void expectNamesTheFault(const ErrorObject& error) {
    EXPECT_EQ(error.getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_DNS_ERROR);
    const std::string text = error.getMessageFormatted();
    EXPECT_NE(text.find(HostText::CONTROL_CHARACTER_REASON), std::string::npos) << text;
    // Printed through shown, because a failure here means that the raw text holds a control
    // character.
    EXPECT_FALSE(holdsControlCharacter(text)) << HostText::shown(text);
}

class HostTextRefused : public testing::TestWithParam<HostCase> {};

TEST_P(HostTextRefused, ConnectSendsNothing) {
    HttpStandIn peer = refusingPeer();
    PlainLinkLlSession session(GetParam().host, peer.port() + GetParam().portSuffix, 0, "", "");
    session.connectionTimeout = WAIT;
    EXPECT_EQ(session.connect(), Status::RESOLVE_FAILED);
    session.disconnect();
    // The status alone says RESOLVE_FAILED, which an unknown service name gives as well; the error
    // value tells the two apart and can still be read after disconnect.
    const std::optional<ErrorObject> refused = session.lookupRefusal();
    ASSERT_TRUE(refused.has_value());
    expectNamesTheFault(*refused);
    // The peer listens on the port that begins the port text, so a count of zero shows that the
    // refusal came before the connect.
    EXPECT_EQ(peer.connections(), 0u);
}

TEST_P(HostTextRefused, FetchSendsNothing) {
    HttpStandIn peer = refusingPeer();
    const auto fetched = HttpFetcher::getJson("/id", GetParam().host, peer.port() + GetParam().portSuffix, WAIT);
    ASSERT_FALSE(fetched.has_value());
    expectNamesTheFault(fetched.error());
    EXPECT_EQ(peer.connections(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Texts, HostTextRefused, testing::ValuesIn(REFUSED), ByRowName{});

TEST(HostText, ShowsEachControlCharacterAsAnEscape) {
    // The space after \x01 ends the hex escape; without it the c would be read as one more hex
    // digit. Zero, line breaks and tab have short forms, the other two characters come out as \x
    // and two digits.
    EXPECT_EQ(HostText::shown("a\0b\r\n\t\x7f\x01 c"s), "a\\0b\\r\\n\\t\\x7f\\x01 c");
}

TEST(HostText, PlainNamesAndAddressesPass) {
    for (const char* host : {"127.0.0.1", "localhost", "::1", "fe80::1%eth0", "bench-3.lab.example", "My QN4.local"}) {
        EXPECT_FALSE(HostText::refuse(host, "1994").has_value()) << host;
    }
}

TEST(HostText, PlainNamesStillReachThePeer) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        // A new peer for each host keeps the expected request count at one per pass.
        HttpStandIn peer =
            HttpStandIn::answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        EXPECT_TRUE(HttpFetcher::getJson("/id", host, peer.port(), WAIT).has_value()) << host;
        ASSERT_EQ(peer.requests().size(), 1u) << host;
        EXPECT_NE(peer.requests()[0].find("\r\nHost: "s + host + "\r\n"), std::string::npos) << peer.requests()[0];
    }
}

}  // namespace
