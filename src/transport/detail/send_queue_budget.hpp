#pragma once

#include <atomic>
#include <cstddef>
#include <string>

// The bytes held by a connection's outgoing messages, from the moment `send` queues one until its
// write has ended. The queue's count of messages alone does not bound memory: a thousand large
// requests behind a workstation that stopped reading would all be held. A message is refused when
// it would take the total over the bound, except when nothing is held, so a single message larger
// than the bound still goes.
class SendQueueBudget {
public:
    static constexpr std::size_t DEFAULT_LIMIT = 64 * 1024 * 1024;

    explicit SendQueueBudget(std::size_t limit = DEFAULT_LIMIT) : limit_(limit) {}

    // What a queued copy of `message` holds: its characters and the string that owns them.
    static std::size_t costOf(const std::string& message) { return message.size() + 1 + sizeof(std::string); }

    bool reserve(std::size_t cost) {
        std::size_t held = held_.load(std::memory_order_relaxed);
        do {
            if (held != 0 && (held > limit_ || cost > limit_ - held)) {
                return false;
            }
        } while (!held_.compare_exchange_weak(held, held + cost, std::memory_order_relaxed));
        return true;
    }

    void release(std::size_t cost) { held_.fetch_sub(cost, std::memory_order_relaxed); }

    std::size_t held() const { return held_.load(std::memory_order_relaxed); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> held_{0};
};
