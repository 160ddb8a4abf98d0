#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include "threads/late_wake.hpp"
#include "threads/reading_time.hpp"

// Lets whoever calls into the library give up a blocking call from the thread that waits in it:
// an embedding runtime that must run signal handlers while its thread waits (a Python script's
// Ctrl-C) installs a check for the time of the call, and the library asks it at least every SLICE
// of the call: every blocking wait asks it when a SLICE has passed since it was last asked, before
// it waits and while it waits, so a call made of many short waits (a transfer in pieces, each
// answered at once) asks it as often as one long wait does. A check that answers true ends the
// wait, and the call gives its operation up as a time limit would: what arrives for it late is
// dropped.
//
// Without a check on the thread, waits are plain waits and cost nothing more.
class WaitInterruption {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds SLICE{100};

    // True when the caller gives up. Called on the waiting thread, with no lock of the library held.
    using Check = std::function<bool()>;

    // Installs `check` on this thread until the scope ends (scopes nest; the innermost counts). An
    // empty check makes the waits within the scope plain ones.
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
        // When `check` was asked last, or the scope began.
        Clock::time_point lastAsked;
        friend class WaitInterruption;
    };

    // Installs, until it ends, a scope for work that finishes what a call began and that must not
    // be dropped half-way the moment the caller gives up (the creation of an upload's resource,
    // whose reply names what to take away again, and that taking away): its waits ask the
    // caller's check as the call's own waits do, but a caller that has given up (before the grace
    // began or within it) ends them only `length` later, on the steady clock: the caller waits for
    // that work whatever holds the reader back, and no longer than that. Where no check is
    // installed, its waits are plain ones.
    class Grace {
    public:
        explicit Grace(Clock::duration length);
        Grace(const Grace&) = delete;
        Grace& operator=(const Grace&) = delete;

    private:
        // The check of the work's scope: true once the grace after the caller gave up is over.
        bool over();

        Scope* const caller;
        const Clock::duration length;
        std::optional<Clock::time_point> endsAt;
        Scope scope;
    };

    enum class Outcome { READY, TIMED_OUT, INTERRUPTED };

    // True when a check is installed on this thread.
    static bool active();
    // Asks the check installed on this thread; false without one. Once it answered true, it is not
    // asked again in the same scope: the call is being given up.
    static bool requested();
    // A point between the steps of a call (the pieces of a transfer): asks the check when a SLICE
    // has passed since it was last asked. True once the caller gives up.
    static bool checkpoint();

    // Waits for `future` until it is ready, `deadline` passes (if any) or the caller gives up. A
    // wake far past its moment (the process was stopped) moves the deadline on by a short
    // allowance (LateWake), so that what arrived meanwhile is read before the wait times out. The
    // deadline counts from when the caller set it: a stop between then and the wait is seen too,
    // so a deadline is never set earlier than the moment it is set. Given `counted`, the deadline
    // is a point of its time (the time in which the reply's reader could read), and so is the end
    // of an allowance. A future found ready wins over a caller that gives up at the same moment.
    template <class T>
    static Outcome wait(std::future<T>& future, std::optional<Clock::time_point> deadline = std::nullopt,
                        const ReadingTime* counted = nullptr) {
        if (!active() && !deadline) {
            future.wait();
            return Outcome::READY;
        }
        unsigned catchUps = 0;
        for (;;) {
            const bool givenUp = checkpoint();
            if (future.wait_for(Clock::duration::zero()) == std::future_status::ready) return Outcome::READY;
            if (givenUp) return Outcome::INTERRUPTED;
            const Clock::time_point until = wakeMoment(deadline, counted);
            if (future.wait_until(until) == std::future_status::ready) return Outcome::READY;
            if (deadline && timedOut(*deadline, until, counted, catchUps)) return Outcome::TIMED_OUT;
        }
    }

    // The same for a condition: waits on `wake` with `lock` held until `done()` holds.
    template <class Predicate>
    static Outcome wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, Predicate done,
                        std::optional<Clock::time_point> deadline = std::nullopt,
                        const ReadingTime* counted = nullptr) {
        unsigned catchUps = 0;
        for (;;) {
            if (askDue()) {
                // The check may run script code: never with a lock of the library held.
                lock.unlock();
                const bool givenUp = checkpoint();
                lock.lock();
                if (givenUp) return done() ? Outcome::READY : Outcome::INTERRUPTED;
            }
            if (done()) return Outcome::READY;
            const Clock::time_point until = wakeMoment(deadline, counted);
            if (until == Clock::time_point::max()) {
                wake.wait(lock, done);
                return Outcome::READY;
            }
            if (wake.wait_until(lock, until, done)) return Outcome::READY;
            if (deadline && timedOut(*deadline, until, counted, catchUps)) return Outcome::TIMED_OUT;
        }
    }

private:
    // True when the check is to be asked now: a SLICE has passed since it was, or the caller has
    // given up already.
    static bool askDue();
    // When a wait that begins now wakes: for the next ask of the check, or when the deadline can
    // have been reached, whichever comes first. The deadline's moment may lie in the past (it was
    // set before a stop): the wake then tells of the stop.
    static Clock::time_point wakeMoment(const std::optional<Clock::time_point>& deadline, const ReadingTime* counted);
    // After a wake meant for `moment`: true once `deadline` has passed on a wake on time. A late
    // wake whose allowance reaches past `deadline` moves it on to the allowance's end instead.
    static bool timedOut(Clock::time_point& deadline, Clock::time_point moment, const ReadingTime* counted,
                         unsigned& catchUps);
};
