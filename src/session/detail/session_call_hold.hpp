#pragma once

#include <atomic>
#include <functional>
#include <utility>

// The points where a call of a client session has registered but not yet handed its text over,
// and a hook that tests hang there to hold a call at one of them while a cancel, a disconnect or
// a reconnect comes. Unset, reaching a point costs one load.
class SessionCallHold {
public:
    enum class Point {
        // A job is known as pending; its start request is not registered yet.
        JOB_REGISTERED,
        // A request is known as pending; its text is not handed over yet.
        REQUEST_REGISTERED,
    };
    using Hook = std::function<void(Point)>;

    SessionCallHold() = default;
    SessionCallHold(const SessionCallHold&) = delete;
    SessionCallHold& operator=(const SessionCallHold&) = delete;

    // Set once, before the calls it is to see begin.
    void set(Hook given) {
        hook = std::move(given);
        armed.store(true, std::memory_order_release);
    }
    // On the calling thread, with no lock of the session held.
    void reach(Point point) const {
        if (armed.load(std::memory_order_acquire)) hook(point);
    }

private:
    std::atomic<bool> armed{false};
    Hook hook;
};
