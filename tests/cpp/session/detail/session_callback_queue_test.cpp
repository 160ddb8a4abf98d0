#include "session/detail/session_callback_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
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

// A task that posts the next one, as a completion that starts the next operation does: a drain
// waits for what was posted before it, not for a queue that its own tasks keep filling, and the
// tasks posted meanwhile run on afterwards, in order.
TEST(SessionCallbackQueue, ADrainWaitsOnlyForWhatWasPostedBeforeIt) {
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    Trace trace;
    std::function<void()> round;
    // Last, so that it is destroyed first, while what its tasks use is still there.
    SessionCallbackQueue queue;
    round = [&] {
        ++rounds;
        if (!stop.load()) queue.post(round);
    };
    queue.post(round);
    queue.post([&] { trace.add("posted before the drain"); });
    auto draining = std::async(std::launch::async, [&] { queue.drain(); });
    const bool returned = draining.wait_for(LIMIT) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the drain waited for the tasks posted after it";
    if (!returned) {
        stop = true;
        draining.wait();
    }
    EXPECT_EQ(trace.ran, std::vector<std::string>{"posted before the drain"});
    // The loop goes on after the drain.
    const long atReturn = rounds.load();
    const auto deadline = std::chrono::steady_clock::now() + LIMIT;
    while (rounds.load() <= atReturn + 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_GT(rounds.load(), atReturn + 3);
    stop = true;
}

// Drained on its own thread, the queue runs right there what was posted before, and no more.
TEST(SessionCallbackQueue, ADrainOnItsOwnThreadRunsOnlyWhatWasPostedBeforeIt) {
    Trace trace;
    std::promise<void> drained;
    SessionCallbackQueue queue;
    queue.post([&] {
        queue.post([&] {
            trace.add("before");
            queue.post([&] { trace.add("posted by a task the drain ran"); });
        });
        queue.drain();
        trace.add("drained");
        drained.set_value();
    });
    ASSERT_EQ(drained.get_future().wait_for(LIMIT), std::future_status::ready);
    queue.drain();
    EXPECT_EQ(trace.ran, (std::vector<std::string>{"before", "drained", "posted by a task the drain ran"}));
}
