/*
 * Runs HttpFetcher::getJson against local peers that answer, stay silent, trickle or hang up, and
 * checks that the result is either the body text or an ErrorObject whose code tells where the
 * fetch failed: lookup, connect, read or HTTP status. A peer is set up before the fetch, which
 * needs its port. The time limit tests pair a short limit with a slower peer and a generous outer
 * bound, so that a late return fails the test. The name lookup tests run in a network namespace of
 * their own and are skipped where none can be made.
 */
#include "transport/http_fetcher.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/json/parse.hpp>
#include <chrono>
#include <expected>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "json_common/number_text.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/http_stand_in.hpp"
#include "support/transport/test_netns.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous against a loaded machine; a fetch that hangs still ends the test.
constexpr auto TIME_LIMIT = 5000ms;

// Gives null both for an index past the end and for a parameter that is not a string. The pointer
// leads into the error's own parameter list, so the error has to outlive its use.
const std::string* textParameter(const ErrorObject& error, std::size_t index) {
    const auto& parameters = error.getMessageParameters();
    return index < parameters.size() ? std::get_if<std::string>(&parameters[index]) : nullptr;
}

// An error description as the fetch quotes it starts with the library's own message for the code.
bool describes(const std::string* description, const boost::system::error_code& expected) {
    // Null is accepted, so the result of textParameter can be passed in unchecked; a missing
    // parameter then counts as a mismatch.
    return description != nullptr && description->starts_with(expected.message());
}

struct AnswerCase {
    const char* name;
    std::string rawResponse;
    std::optional<std::string> body;  // the document, or nothing for an HTTP error
    // Status and reason are read only when body is absent; the success rows leave them at 0 and
    // "".
    std::int64_t status = 0;
    std::string reason;
};

class HttpAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(HttpAnswerTest, AnswerBecomesDocumentOrHttpError) {
    const AnswerCase& c = GetParam();
    HttpStandIn server = HttpStandIn::answering(c.rawResponse);

    const auto result = HttpFetcher::getJson("/id", "127.0.0.1", server.port(), TIME_LIMIT);

    // Tests whether a body is expected, not whether it has text: OkEmptyBody holds an empty string
    // and still takes this branch.
    if (c.body) {
        ASSERT_TRUE(result.has_value()) << result.error().getMessageFormatted();
        EXPECT_EQ(*result, *c.body);
    } else {
        ASSERT_FALSE(result.has_value());
        const ErrorObject& error = result.error();
        EXPECT_EQ(error.getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_HTTP_ERROR);
        EXPECT_EQ(error.getMessageFormatString(), "http error code {0} occured: {1}");
        ASSERT_EQ(error.getMessageParameters().size(), 2u);
        EXPECT_EQ(error.getMessageParameters()[0], ErrorParameter(c.status));
        EXPECT_EQ(error.getMessageParameters()[1], ErrorParameter(c.reason));
        // The formatted text is built from the row as well, so 404 with "Not Found" has to read
        // "http error code 404 occured: Not Found", in the spelling of the format string.
        EXPECT_EQ(error.getMessageFormatted(),
                  "http error code " + NumberText::fromInt(c.status) + " occured: " + c.reason);
    }
    // Redirections are not followed: exactly one request reached the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The reason is the peer's own text where it sends one ("Nothing Here") and the standard phrase
// where it is blank: "404 " becomes "Not Found". Bodies come back unparsed, so "not json at all"
// succeeds, and without a Content-Length the body runs until the connection closes. The first
// row's 17 bytes include the final line feed. An error's body, such as "oops", does not show up in
// the error value.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpAnswerTest,
    testing::Values(
        AnswerCase{"Ok", "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n{\"serial\":\"QN4\"}\n",
                   "{\"serial\":\"QN4\"}\n", 0, ""},
        AnswerCase{"OkEmptyBody", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "", 0, ""},
        AnswerCase{"OkBodyUntilClose", "HTTP/1.1 200 OK\r\n\r\nnot json at all", "not json at all", 0, ""},
        AnswerCase{"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", std::nullopt, 404, "Not Found"},
        AnswerCase{"NotFoundOwnReason", "HTTP/1.1 404 Nothing Here\r\nContent-Length: 0\r\n\r\n", std::nullopt, 404,
                   "Nothing Here"},
        AnswerCase{"NotFoundWithoutReason", "HTTP/1.1 404 \r\nContent-Length: 0\r\n\r\n", std::nullopt, 404,
                   "Not Found"},
        AnswerCase{"MovedPermanentlyNotFollowed",
                   "HTTP/1.1 301 Moved Permanently\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n", std::nullopt,
                   301, "Moved Permanently"},
        AnswerCase{"FoundNotFollowed", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n",
                   std::nullopt, 302, "Found"},
        AnswerCase{"ServerError", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops", std::nullopt,
                   500, "Internal Server Error"}),
    ByRowName{});

TEST(HttpFetcherTest, RequestCarriesConnectionHostAndUserAgentInThatOrder) {
    HttpStandIn server = HttpStandIn::answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");

    ASSERT_TRUE(HttpFetcher::getJson("/id", "127.0.0.1", server.port(), TIME_LIMIT).has_value());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Comparing the whole request text pins the header order and also rules out additional
    // headers. Host carries no port here, unlike in the session's upgrade request.
    EXPECT_EQ(requests[0],
              "GET /id HTTP/1.1\r\n"
              "Connection: close\r\n"
              "Host: 127.0.0.1\r\n"
              "User-Agent: vorlan_link_lib\r\n"
              "\r\n");
}

TEST(HttpFetcherTest, RefusedConnectionIsConnectionFailedWithoutParameter) {
    RefusingPort refusing;

    const auto result = HttpFetcher::getJson("/id", "127.0.0.1", refusing.port(), TIME_LIMIT);

    ASSERT_FALSE(result.has_value());
    // The expected value is built without parameters, since this message has no placeholder to
    // fill.
    EXPECT_EQ(result.error(), ErrorObject(ErrorCodeEnum::CONNECTION_FAILED, "failed to connect"));
    EXPECT_EQ(result.error().getMessageFormatted(), "failed to connect");
}

TEST(HttpFetcherTest, ServerThatNeverAnswersRunsIntoTheTimeLimitWhileReading) {
    HttpStandIn server = HttpStandIn::silent();

    const auto start = Clock::now();
    const auto result = HttpFetcher::getJson("/id", "127.0.0.1", server.port(), 500ms);
    const auto took = Clock::now() - start;

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().getErrorCodeEnum(), ErrorCodeEnum::FAILED_TO_READ_FROM_SOCKET);
    EXPECT_EQ(result.error().getMessageFormatString(), "failed to read from socket: {0}");
    // A limit that runs out during the read cancels it, so the description is that of an aborted
    // operation and the code stays the read failure. A limit that runs out during name lookup
    // gives OPERATION_TIMED_OUT instead.
    EXPECT_TRUE(describes(textParameter(result.error(), 0), boost::asio::error::operation_aborted))
        << *textParameter(result.error(), 0);
    // The lower bound rules out a failure that came early for another reason; the upper one shows
    // that the 500 ms limit ended the wait.
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, TIME_LIMIT);
}

// A peer that sends a byte now and then never lets a single read wait long; only a limit on the
// whole exchange ends the fetch before the peer does.
struct TrickleCase {
    const char* name;
    std::string head;     // sent at once
    std::string trickle;  // then one byte per interval
};

class HttpTrickleTest : public testing::TestWithParam<TrickleCase> {};

TEST_P(HttpTrickleTest, TimeLimitBoundsTheWholeRead) {
    const TrickleCase& c = GetParam();
    // Declared before the peer, so a fetch still running at the end is released by the peer's
    // closing before this future waits for it.
    std::future<std::expected<std::string, ErrorObject>> fetch;
    HttpStandIn server = HttpStandIn::trickling(c.head, c.trickle, 100ms);

    // The launch policy is needed: a deferred call would start only at get, and wait_for would
    // report deferred instead of ready. The port is copied into the lambda, so the fetching thread
    // does not touch the peer object.
    fetch = std::async(std::launch::async,
                       [port = server.port()] { return HttpFetcher::getJson("/id", "127.0.0.1", port, 300ms); });

    // The peer alone would take c.trickle.size() tenths of a second.
    ASSERT_EQ(fetch.wait_for(TIME_LIMIT), std::future_status::ready);
    const auto result = fetch.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().getErrorCodeEnum(), ErrorCodeEnum::FAILED_TO_READ_FROM_SOCKET);
    EXPECT_TRUE(describes(textParameter(result.error(), 0), boost::asio::error::operation_aborted))
        << result.error().getMessageFormatted();
}

INSTANTIATE_TEST_SUITE_P(
    SlowPeers, HttpTrickleTest,
    testing::Values(TrickleCase{"HeaderByteByByte", "",
                                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"},
                    TrickleCase{"BodyByteByByte", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n",
                                std::string(1000, 'x')}),
    ByRowName{});

TEST(HttpFetcherTest, ServerThatHangsUpWithoutAnswerIsAReadFailure) {
    HttpStandIn server = HttpStandIn::hangingUp();

    const auto result = HttpFetcher::getJson("/id", "127.0.0.1", server.port(), TIME_LIMIT);

    ASSERT_FALSE(result.has_value());
    // Only the code is checked, not the description of the read failure.
    EXPECT_EQ(result.error().getErrorCodeEnum(), ErrorCodeEnum::FAILED_TO_READ_FROM_SOCKET);
}

TEST(HttpFetcherTest, AnswerThatIsNotHttpIsAReadFailure) {
    // The blank line ends the text as it would end a header, so the fault lies in the first line
    // and not in a header that is cut off.
    HttpStandIn server = HttpStandIn::answering("hello, this is not HTTP\r\n\r\n");

    const auto result = HttpFetcher::getJson("/id", "127.0.0.1", server.port(), TIME_LIMIT);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().getErrorCodeEnum(), ErrorCodeEnum::FAILED_TO_READ_FROM_SOCKET);
}

TEST(HttpFetcherTest, TimeLimitOfZeroMeansNoTimer) {
    HttpStandIn server = HttpStandIn::answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");

    // Zero must not be taken as a deadline that has already passed; the fetch would then fail
    // before the answer arrives.
    const auto result = HttpFetcher::getJson("/id", "127.0.0.1", server.port(), 0ms);

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, "{}");
}

TEST(HttpFetcherTest, HugeTimeLimitDoesNotOverflowTheClock) {
    HttpStandIn server = HttpStandIn::answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");

    // Added to the current time as it stands, this value would overflow a 64-bit count of
    // nanoseconds and could give a deadline in the past, ending the fetch at once.
    const auto result = HttpFetcher::getJson("/id", "127.0.0.1", server.port(), std::chrono::milliseconds::max());

    ASSERT_TRUE(result.has_value());
}

TEST(HttpFetcherTest, UnknownServiceIsAResolverError) {
    // A numeric host and a service name that no services table knows: the resolver fails
    // without asking any name server.
    const auto result = HttpFetcher::getJson("/id", "127.0.0.1", "no-such-service-vl", TIME_LIMIT);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_DNS_ERROR);
    EXPECT_EQ(result.error().getMessageFormatString(), "dns error: {0}");
    // The lookup's own message for an unknown service has to come through as the parameter, which
    // tells this failure from other lookup errors under the same code.
    EXPECT_TRUE(describes(textParameter(result.error(), 0), boost::asio::error::service_not_found));
}

TEST(HttpFetcherTest, CallsFromSeveralThreadsAreIndependent) {
    HttpStandIn server = HttpStandIn::answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    constexpr int CALLS = 4;
    // Declared after the server, so that an early return from a failed assertion destroys the
    // futures first. Each of them waits for its call in its destructor, and the server is still
    // there meanwhile.
    std::vector<std::future<std::expected<std::string, ErrorObject>>> results;
    for (int i = 0; i < CALLS; ++i) {
        results.push_back(std::async(std::launch::async, [port = server.port()] {
            return HttpFetcher::getJson("/id", "127.0.0.1", port, TIME_LIMIT);
        }));
    }
    for (auto& result : results) {
        const auto value = result.get();
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, "{}");
    }
    // Four calls make four requests: none shares or reuses the answer of another.
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(CALLS));
}

TEST(HttpFetcherTest, ErrorReplyWrapsTheErrorObject) {
    boost::json::object error{{"code", 1}};

    // Compared as text, so the order of the members type, status and error counts too.
    EXPECT_EQ(HttpFetcher::makeErrorJsonReply(std::move(error)),
              R"({"type":"REPLY","status":"FAILED","error":{"code":1}})");
}

// Name lookups inside a namespace of the test's own, whose name server is a socket on that
// namespace's loopback: the queries never leave it.
class HttpNameLookupTest : public testing::Test {
protected:
    // Runs `body` with a name server on 127.0.0.1:53 that reads queries and never answers
    // (or, with `swallow` false, with none, so queries are refused at once).
    template <class F>
    auto withNameServer(bool swallow, F body) {
        // The outcome holds what body returned, or an error where the isolated run was not
        // possible; callers have to look at that before they read the result.
        return TestNetns::runIsolated(TestNetns::IsolatedHost{}, [&] {
            int server = -1;
            if (swallow) {
                // The socket is bound and left alone. Queries queue up in it, so the resolver gets
                // neither a reply nor a refusal and has to wait. With no socket on the port, the
                // system reports it unreachable and the lookup fails quickly.
                server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(53);
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                // Covers a failed socket call too, because bind on -1 fails as well.
                if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                    ::close(server);
                    throw std::runtime_error("cannot bind the silent name server");
                }
            }
            // Runs after the bind, so that the first query already finds the silent socket.
            auto result = body();
            if (server >= 0) ::close(server);
            return result;
        });
    }
};

TEST_F(HttpNameLookupTest, TimeLimitRunningOutDuringNameResolutionIsOperationTimedOut) {
    // The lookup itself waits about a second for the silent name server; the fetch must not: had it
    // waited, the lookup's own failure would be reported instead of the time limit.
    const auto outcome = withNameServer(true, [] {
        // Timed inside the body, so that setting up the namespace does not count towards the 200
        // ms.
        const auto start = Clock::now();
        auto result = HttpFetcher::getJson("/id", "workstation.example", "80", 200ms);
        return std::pair(std::move(result), Clock::now() - start);
    });
    // A machine that does not allow such a namespace skips the test, as nothing about the fetch
    // has been shown there.
    if (!outcome) GTEST_SKIP() << "no private network namespace: " << outcome.error();

    const auto& [result, took] = *outcome;
    ASSERT_FALSE(result.has_value());
    // The wait ended before there was any connection to read from, hence neither the read failure
    // nor a lookup error.
    EXPECT_EQ(result.error(), ErrorObject(ErrorCodeEnum::OPERATION_TIMED_OUT, "operation timed out"));
    EXPECT_GE(took, 200ms);
}

TEST_F(HttpNameLookupTest, UnknownHostNameIsDnsErrorWithTheResolverDescription) {
    const auto outcome =
        withNameServer(false, [] { return HttpFetcher::getJson("/id", "workstation.example", "80", TIME_LIMIT); });
    if (!outcome) GTEST_SKIP() << "no private network namespace: " << outcome.error();

    ASSERT_FALSE(outcome->has_value());
    const ErrorObject& error = outcome->error();
    EXPECT_EQ(error.getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_DNS_ERROR);
    EXPECT_EQ(error.getMessageFormatString(), "dns error: {0}");
    const std::string* description = textParameter(error, 0);
    // Must stop the test on null, since the next line dereferences the pointer. The wording is
    // left open, because it comes from the system's resolver.
    ASSERT_NE(description, nullptr);
    EXPECT_FALSE(description->empty());
}

}  // namespace
