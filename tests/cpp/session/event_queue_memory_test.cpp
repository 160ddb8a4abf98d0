#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "session/link_json_session.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/link_json_session_test_access.hpp"
#include "support/transport/loopback_workstation.hpp"

// The heap in use, as the sanitizers' allocators count it; absent (null) in other builds, whose
// allocator has no such count across its per-thread arenas.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

namespace json = boost::json;
using Access = LinkJsonSessionTestAccess;

namespace {

constexpr std::size_t LIMIT_BYTES = std::size_t{1} << 20;

struct EventCase {
    const char* name;
    std::string frame;
};

std::string rowsEvent(json::array data) {
    return json::serialize(json::object{
        {"type", "EVENT"}, {"event", json::object{{"type", "LIVE_DATA_ROWS"}, {"data", std::move(data)}}}});
}

// One row of five values: about 80 bytes, the smallest live data there is.
std::string oneRow() {
    return rowsEvent(json::array{json::array{0.5, 1.25, 2, 3.75, 4}});
}

// An event of about `bytes` bytes, nearly all of it one string.
std::string padded(std::size_t bytes) {
    json::object message{{"type", "EVENT"},
                         {"event", json::object{{"type", "MESSAGE_FROM_SERVER"}, {"message", {{"text", ""}}}}}};
    const std::size_t bare = json::serialize(message).size();
    message["event"].as_object()["message"].as_object()["text"] = std::string(bytes - bare, 'x');
    return json::serialize(message);
}

// Rows of small integers, two bytes of text to a value of sixteen: a message beyond the arena's
// size whose tree holds several times its text (yet well below the bound: the queue may go over
// the bound by one event).
std::string smallIntegerRows(std::size_t rows) {
    json::array data;
    for (std::size_t r = 0; r < rows; ++r) {
        json::array row;
        for (int v = 0; v < 64; ++v) row.emplace_back(v % 10);
        data.emplace_back(std::move(row));
    }
    return rowsEvent(std::move(data));
}

// The end of a job of another client: no job of this one waits for it, but its handlers see it.
std::string otherClientsJobDone() {
    return json::serialize(json::object{{"type", "JOB_DONE"},
                                        {"request_id", "5f0c8a52-5d2e-4c59-9a55-0d6f2b8f1a11"},
                                        {"job_info", json::object{{"job_id", "7"}, {"status", "FINISHED"}}}});
}

template <class Condition>
bool eventually(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

class EventQueueMemory : public ::testing::TestWithParam<EventCase> {};

// Events (and job ends, which wait for the callback thread the same way) flood in while the callback thread is held:
// the reader stops once the queue is over its bound, and what the queued events then hold stays within twice the bound,
// whatever their size.
TEST_P(EventQueueMemory, StaysWithinTwiceTheBound) {
    if (__sanitizer_get_current_allocated_bytes == nullptr) GTEST_SKIP() << "no count of the heap in use";
    const std::string& frame = GetParam().frame;
    ASSERT_LT(frame.size(), LIMIT_BYTES / 16);
    LoopbackWorkstation::Options options;
    options.recordEvents = false;
    LoopbackWorkstation workstation(options);
    auto client = std::make_shared<LinkJsonSession>(workstation.address(), workstation.port(), 0, "", "");
    ASSERT_EQ(client->connect(), ErrorObject{});
    client->setEventQueueByteLimit(LIMIT_BYTES);
    auto peer = workstation.waitForConnection(std::chrono::seconds(10));
    ASSERT_NE(peer, nullptr);
    const auto release = Access::holdCallbacks(*client);

    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    // Text enough to fill the bound twenty times over, had it counted text.
    peer->sendRepeated(frame, false, 20 * LIMIT_BYTES / frame.size() + 1);
    ASSERT_TRUE(eventually([&] { return Access::queuedEventBytes(*client) > LIMIT_BYTES; }));
    const std::size_t held = __sanitizer_get_current_allocated_bytes() - before;
    EXPECT_LE(held, 2 * LIMIT_BYTES) << "queued as charged: " << Access::queuedEventBytes(*client);
    // And the reader stays stopped: a reader that went on would have queued several times the
    // bound within this second, since nearly all of the flood is still to be read.
    const auto watched = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::size_t most = 0;
    while (std::chrono::steady_clock::now() < watched) most = std::max(most, Access::queuedEventBytes(*client));
    EXPECT_LE(most, 2 * LIMIT_BYTES);

    release();
    client->disconnect();
}

INSTANTIATE_TEST_SUITE_P(Sizes, EventQueueMemory,
                         ::testing::Values(EventCase{"OneRow", oneRow()}, EventCase{"OneKiB", padded(1024)},
                                           EventCase{"LargeRowsOfSmallIntegers", smallIntegerRows(280)},
                                           EventCase{"JobEndsOfOtherClients", otherClientsJobDone()}),
                         ByRowName{});

}  // namespace
