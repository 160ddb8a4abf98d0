// A client given a host text with a zero, a line break or another control character: its connect
// and its identity fetch are refused before anything is looked up or sent, whether the text came
// with the client or with a later destination, and the error value names the fault.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "client/vorlan_link.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/http_stand_in.hpp"
#include "transport/host_text.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

using namespace std::string_literals;

constexpr auto WAIT = std::chrono::milliseconds(5000);

const std::string INJECTED_ADDRESS = "127.0.0.1\0\r\nX-Injected: yes"s;
const std::string INJECTED_NAME = "localhost\0\r\nX-Injected: yes"s;

// How the text reaches the client and which call uses it.
struct WayCase {
    const char* name;
    std::function<ErrorObject(const std::string& host, const std::string& port)> call;
};

void PrintTo(const WayCase& row, std::ostream* out) {
    *out << row.name;
}

ErrorObject outcome(const std::expected<WorkstationInfo, ErrorObject>& fetched) {
    return fetched ? ErrorObject{} : fetched.error();
}

const WayCase WAYS[] = {
    {"Connect",
     [](const std::string& host, const std::string& port) {
         VorlanLink link(host, port, VorlanLinkConnectionFlags::NONE, "", "");
         return link.connect();
     }},
    {"Id",
     [](const std::string& host, const std::string& port) {
         VorlanLink link(host, port, VorlanLinkConnectionFlags::NONE, "", "");
         return outcome(link.id(WAIT));
     }},
    {"StaticId",
     [](const std::string& host, const std::string& port) { return outcome(VorlanLink::id(host, port, WAIT)); }},
    {"ConnectAfterSetDestinationHost",
     [](const std::string& host, const std::string& port) {
         VorlanLink link("127.0.0.1", port, VorlanLinkConnectionFlags::NONE, "", "");
         link.setDestinationHost(host, port);
         return link.connect();
     }},
    {"IdAfterSetDestinationHost",
     [](const std::string& host, const std::string& port) {
         VorlanLink link("127.0.0.1", port, VorlanLinkConnectionFlags::NONE, "", "");
         link.setDestinationHost(host, port);
         return outcome(link.id(WAIT));
     }},
};

class ClientHostText : public testing::TestWithParam<WayCase> {};

TEST_P(ClientHostText, ATextWithAZeroAndLineBreaksSendsNothing) {
    for (const std::string& host : {INJECTED_ADDRESS, INJECTED_NAME, "127.0.0.1\nX-Injected: yes"s}) {
        HttpStandIn peer =
            HttpStandIn::answering("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        const ErrorObject error = GetParam().call(host, peer.port());
        EXPECT_EQ(error.getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_DNS_ERROR) << HostText::shown(host);
        const std::string text = error.getMessageFormatted();
        EXPECT_NE(text.find(HostText::CONTROL_CHARACTER_REASON), std::string::npos) << HostText::shown(text);
        EXPECT_TRUE(std::ranges::none_of(text, [](char c) { return c == '\0' || c == '\r' || c == '\n'; }))
            << HostText::shown(text);
        EXPECT_EQ(peer.connections(), 0u) << HostText::shown(host);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ClientHostText, testing::ValuesIn(WAYS), ByRowName{});

}  // namespace
