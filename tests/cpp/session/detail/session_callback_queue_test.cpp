#include "session/detail/session_callback_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr auto LIMIT = std::chrono::seconds(10);

// What ran, in order.
struct Trace {
    std::mutex mutex;
    std::vector<std::string> ran;
    void add(std::string what) {
        std::lock_guard lock(mutex);
        ran.push_back(std::move(what));
    }
};

// Keeps the callback thread in its first task until opened.
struct Gate {
    std::promise<void> promise;
    std::shared_future<void> opened = promise.get_future().share();
    void hold(SessionCallbackQueue& queue) {
        queue.post([opened = opened] { opened.wait(); });
    }
};

}  // namespace

TEST(SessionCallbackQueue, DiscardDropsQueuedEventsKeepsCompletionsInOrderAndRefusesEventsUntilAccepted) {
    SessionCallbackQueue queue;
    Trace trace;
    Gate gate;
    gate.hold(queue);
    queue.post([&] { trace.add("completion 1"); });
    queue.postEvent([&] { trace.add("event 1"); }, 100);
    queue.post([&] { trace.add("completion 2"); });
    queue.postEvent([&] { trace.add("event 2"); }, 100);
    EXPECT_EQ(queue.queuedEventBytes(), 200u);

    queue.discardEvents();
    EXPECT_EQ(queue.queuedEventBytes(), 0u);
    queue.postEvent([&] { trace.add("event while discarding"); }, 100);
    queue.post([&] { trace.add("completion 3"); });
    queue.acceptEvents();
    queue.postEvent([&] { trace.add("event 3"); }, 100);
    gate.promise.set_value();
    queue.drain();
    EXPECT_EQ(trace.ran, (std::vector<std::string>{"completion 1", "completion 2", "completion 3", "event 3"}));
}

TEST(SessionCallbackQueue, AReaderWaitsForRoomUntilTheEventsAreWorkedDownOrDiscarded) {
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "discarded" : "worked down");
        SessionCallbackQueue queue;
        queue.setEventByteLimit(150);
        Gate gate;
        gate.hold(queue);
        queue.postEvent([] {}, 100);
        queue.postEvent([] {}, 100);
        auto reader = std::async(std::launch::async, [&] { queue.waitForRoom(); });
        // Over the limit: the reader waits while the callback thread is held.
        EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        if (discard) {
            queue.discardEvents();
        } else {
            gate.promise.set_value();
        }
        EXPECT_EQ(reader.wait_for(LIMIT), std::future_status::ready);
        if (discard) gate.promise.set_value();
        queue.drain();
    }
}

TEST(SessionCallbackQueue, NeverWaitsForRoomOnACallbackThread) {
    SessionCallbackQueue full;
    full.setEventByteLimit(0);
    Gate gate;
    gate.hold(full);
    full.postEvent([] {}, 10);
    SessionCallbackQueue other;
    std::promise<bool> onCallbackThread;
    other.post([&] {
        full.waitForRoom();  // another session's callback thread: returns at once
        onCallbackThread.set_value(SessionCallbackQueue::runsOnAnyCallbackThread());
    });
    auto answered = onCallbackThread.get_future();
    ASSERT_EQ(answered.wait_for(LIMIT), std::future_status::ready);
    EXPECT_TRUE(answered.get());
    EXPECT_FALSE(SessionCallbackQueue::runsOnAnyCallbackThread());
    gate.promise.set_value();
    full.drain();
    other.drain();
}
