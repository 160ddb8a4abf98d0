#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "transport/abstract_link_ll_session.hpp"
#include "transport/link_ll_session.hpp"

// Records what a low-level session hands to its handlers and its status callback, and lets a test
// wait for it with a bounded wait.
class SessionProbe {
public:
    struct Message {
        bool binary = false;
        std::string payload;
    };

    void install(AbstractLinkLlSession& session) {
        session.setReceiveHandler([this](std::string&& text) { push(Message{false, std::move(text)}); });
        session.setReceiveBinaryHandler([this](std::string&& bytes) { push(Message{true, std::move(bytes)}); });
        session.setConnectionStatusCallback([this](VorlanLinkConnectionStatusEnum status) {
            {
                std::lock_guard lock(mutex_);
                statuses_.push_back(status);
                callbackThread_ = std::this_thread::get_id();
            }
            changed_.notify_all();
        });
    }

    std::optional<Message> nextMessage(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return !messages_.empty(); })) {
            return std::nullopt;
        }
        Message message = std::move(messages_.front());
        messages_.pop_front();
        return message;
    }

    bool waitForStatus(VorlanLinkConnectionStatusEnum status, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return countLocked(status) > 0; });
    }

    int count(VorlanLinkConnectionStatusEnum status) const {
        std::lock_guard lock(mutex_);
        return countLocked(status);
    }

    std::vector<VorlanLinkConnectionStatusEnum> statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }

    std::thread::id callbackThread() const {
        std::lock_guard lock(mutex_);
        return callbackThread_;
    }

    void push(Message message) {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(message));
        }
        changed_.notify_all();
    }

private:
    int countLocked(VorlanLinkConnectionStatusEnum status) const {
        int n = 0;
        for (auto s : statuses_) {
            n += s == status ? 1 : 0;
        }
        return n;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Message> messages_;
    std::vector<VorlanLinkConnectionStatusEnum> statuses_;
    std::thread::id callbackThread_;
};

namespace transport_test {

// Under the leak checker: nothing allocated so far has become unreachable. Elsewhere: true.
inline bool nothingLeaked() {
#if defined(__SANITIZE_ADDRESS__)
    return __lsan_do_recoverable_leak_check() == 0;
#else
    return true;
#endif
}

// Bounded waits: generous for slow sanitizer builds, never reached when things work.
inline constexpr std::chrono::milliseconds WAIT{10000};

// A short handshake limit, so that tests of silent peers stay short; the heartbeat keeps its 5 s
// tick unless a test about it (or about noticing a lost peer) shortens it.
inline LinkLlTimeLimits quickLimits(std::chrono::milliseconds heartbeatTick = std::chrono::milliseconds(5000)) {
    LinkLlTimeLimits limits;
    limits.heartbeatTick = heartbeatTick;
    limits.handshakeTimeout = std::chrono::milliseconds(1500);
    return limits;
}

}  // namespace transport_test
