// The workstation's identity over plain HTTP, before and without any WebSocket session.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "client/vorlan_link.hpp"
#include "client/vorlan_link_exc.hpp"
#include "support/transport/http_stand_in.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

// An upper bound for tests that expect an answer; a reply that arrives sooner ends the call
// sooner.
constexpr auto TIMEOUT = std::chrono::milliseconds(5000);

// Content-Length is counted from the body, so a test can change the JSON alone:
// {"status":"SUCCESS"} gives 20.
std::string okResponse(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// expectIdentity repeats these values one by one, so the two must change together.
const std::string IDENTITY =
    okResponse(R"({"status":"SUCCESS","workstation":{"protocol_version":12,"serial_number":"QN4-0042",)"
               R"("model_name":"QN4","system_name":"bench-3","mode":"EMULATION"}})");

// A failed ASSERT leaves only this helper, not the calling test. That is enough to keep the
// dereferences below from running on an error.
void expectIdentity(const std::expected<WorkstationInfo, ErrorObject>& info) {
    ASSERT_TRUE(info.has_value()) << info.error().getMessageFormatted();
    EXPECT_EQ(info->protocol_version, 12u);
    EXPECT_EQ(info->serial_number, "QN4-0042");
    EXPECT_EQ(info->model_name, "QN4");
    EXPECT_EQ(info->system_name, "bench-3");
    EXPECT_EQ(info->mode, WorkstationModeEnum::EMULATION);
}

TEST(Identity, NeverConnectedClientAsksItsStoredDestination) {
    HttpStandIn server = HttpStandIn::answering(IDENTITY);
    VorlanLink link("127.0.0.1", server.port(), VorlanLinkConnectionFlags::NONE, "", "");

    expectIdentity(link.id(TIMEOUT));
    // Fatal, because the next line indexes the first request. The count also shows that one fetch
    // sends one request.
    ASSERT_EQ(server.requests().size(), 1u);
    // With a start position of 0, rfind can match only at index 0, so this is a prefix check on
    // the request line; the headers after it are left open.
    EXPECT_EQ(server.requests()[0].rfind("GET /id HTTP/1.1\r\n", 0), 0u) << server.requests()[0];
    // The fetch succeeded, yet it must not count as a session.
    EXPECT_FALSE(link.isConnected());
}

TEST(Identity, FollowsTheDestinationSetLater) {
    HttpStandIn server = HttpStandIn::answering(IDENTITY);
    RefusingPort refusing;
    // Starting at a port that refuses means the later success can come only from the new
    // destination.
    VorlanLinkExc link("127.0.0.1", refusing.port(), VorlanLinkConnectionFlags::NONE, "", "");
    // The raising client inherits id unchanged: a failed fetch is a value here too.
    const auto refused = link.id(TIMEOUT);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), ErrorObject(ErrorCodeEnum::CONNECTION_FAILED, "failed to connect"));

    // The same object is used again: the earlier refusal must not stick to the client.
    link.setDestinationHost("127.0.0.1", server.port());
    expectIdentity(link.id(TIMEOUT));
}

TEST(Identity, StaticFormNeedsNoClient) {
    HttpStandIn server = HttpStandIn::answering(IDENTITY);
    expectIdentity(VorlanLink::id("127.0.0.1", server.port(), TIMEOUT));
}

TEST(Identity, AnswerWithoutWorkstationIsMissingProperty) {
    HttpStandIn server = HttpStandIn::answering(okResponse(R"({"status":"SUCCESS"})"));
    VorlanLink link("127.0.0.1", server.port(), VorlanLinkConnectionFlags::NONE, "", "");
    const auto info = link.id(TIMEOUT);
    ASSERT_FALSE(info.has_value());
    // A SUCCESS status alone is not enough. Comparing whole errors also pins the parameter, so the
    // report must name the missing property.
    EXPECT_EQ(info.error(), ErrorObject(ErrorCodeEnum::PROPERTY_OBJECT_MISSING,
                                        "property '{0}' missing or not an object", "workstation"));
}

TEST(Identity, SilentServerEndsWithinTheTimeout) {
    HttpStandIn server = HttpStandIn::silent();
    VorlanLink link("127.0.0.1", server.port(), VorlanLinkConnectionFlags::NONE, "", "");
    // Short, because this test has to wait the limit out.
    const auto info = link.id(std::chrono::milliseconds(100));
    ASSERT_FALSE(info.has_value());
    // The time limit interrupts the read, which reports itself.
    EXPECT_EQ(info.error().getErrorCodeEnum(), ErrorCodeEnum::FAILED_TO_READ_FROM_SOCKET);
}

}  // namespace
