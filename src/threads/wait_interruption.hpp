#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include "threads/late_wake.hpp"

// Lets whoever calls into the library give up a blocking call from the thread that waits in it:
// an embedding runtime that must run signal handlers while its thread waits (a Python script's
// Ctrl-C) installs a check for the time of the call, and every blocking wait of the library wakes
// at least every SLICE to ask it. A check that answers true ends the wait, and the call gives its
// operation up as a time limit would: what arrives for it late is dropped.
//
// Without a check on the thread, waits are plain waits and cost nothing more.
class WaitInterruption {
public:
    static constexpr std::chrono::milliseconds SLICE{100};

    // True when the caller gives up. Called on the waiting thread, with no lock of the library held.
    using Check = std::function<bool()>;

    // Installs `check` on this thread until the scope ends (scopes nest; the innermost counts).
    class Scope {
    public:
        explicit Scope(Check check);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Check check;
        Scope* outer;
        // Set once `check` answered true. Kept by the scope, not by the thread, so that an inner
        // scope that gives up in its turn leaves this one given up.
        bool givenUp = false;
        friend class WaitInterruption;
    };

    enum class Outcome { READY, TIMED_OUT, INTERRUPTED };

    // True when a check is installed on this thread.
    static bool active();
    // Asks the check installed on this thread; false without one. Once it answered true, it is not
    // asked again in the same scope: the call is being given up.
    static bool requested();

    // Waits for `future` until it is ready, `deadline` passes (if any) or the caller gives up. A
    // wake far past its moment (the process was stopped) moves the deadline on by a short
    // allowance (LateWake), so that what arrived meanwhile is read before the wait times out. The
    // deadline counts from when the caller set it: a stop between then and the wait is seen too,
    // so a deadline is never set earlier than the moment it is set.
    template <class T>
    static Outcome wait(std::future<T>& future,
                        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
        if (!active() && !deadline) {
            future.wait();
            return Outcome::READY;
        }
        unsigned catchUps = 0;
        for (;;) {
            const auto setAt = std::chrono::steady_clock::now();
            auto until = active() ? setAt + SLICE : std::chrono::steady_clock::time_point::max();
            if (deadline && *deadline < until) until = *deadline;
            if (future.wait_until(until) == std::future_status::ready) return Outcome::READY;
            if (deadline && timedOut(*deadline, until, catchUps)) return Outcome::TIMED_OUT;
            if (requested()) return Outcome::INTERRUPTED;
        }
    }

    // The same for a condition: waits on `wake` with `lock` held until `done()` holds.
    template <class Predicate>
    static Outcome wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, Predicate done,
                        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
        unsigned catchUps = 0;
        for (;;) {
            if (done()) return Outcome::READY;
            const auto setAt = std::chrono::steady_clock::now();
            auto until = std::chrono::steady_clock::time_point::max();
            if (active()) until = setAt + SLICE;
            if (deadline && *deadline < until) until = *deadline;
            if (until == std::chrono::steady_clock::time_point::max()) {
                wake.wait(lock, done);
                return Outcome::READY;
            }
            if (wake.wait_until(lock, until, done)) return Outcome::READY;
            if (deadline && timedOut(*deadline, until, catchUps)) return Outcome::TIMED_OUT;
            // The check may run script code: never with a lock of the library held.
            lock.unlock();
            const bool givenUp = requested();
            lock.lock();
            if (givenUp) return done() ? Outcome::READY : Outcome::INTERRUPTED;
        }
    }

private:
    // After a wake meant for `moment`: true once `deadline` has passed on a wake on time. A late
    // wake moves `deadline` on to the end of its allowance instead, whenever that is later.
    static bool timedOut(std::chrono::steady_clock::time_point& deadline, std::chrono::steady_clock::time_point moment,
                         unsigned& catchUps) {
        const auto now = std::chrono::steady_clock::now();
        if (const std::optional<LateWake::Clock::time_point> later = LateWake::catchUp(moment, now, catchUps)) {
            deadline = std::max(deadline, *later);
            return false;
        }
        return now >= deadline;
    }
};
