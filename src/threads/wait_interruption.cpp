#include "threads/wait_interruption.hpp"

#include <utility>

namespace {

thread_local WaitInterruption::Scope* innermost = nullptr;

}  // namespace

WaitInterruption::Scope::Scope(Check check) : check(std::move(check)), outer(innermost), lastAsked(Clock::now()) {
    innermost = this;
}

WaitInterruption::Scope::~Scope() {
    innermost = outer;
}

WaitInterruption::Grace::Grace(Clock::duration length)
    : caller(active() ? innermost : nullptr),
      length(length),
      endsAt(caller != nullptr && caller->givenUp ? std::optional(Clock::now() + length) : std::nullopt),
      scope(caller != nullptr ? Check([this] { return over(); }) : Check()) {}

bool WaitInterruption::Grace::over() {
    if (!endsAt) {
        // Asked as the call's own waits ask it, and given up for the call as well: what the check
        // raised is the call's.
        const bool givenUp = caller->check();
        caller->lastAsked = Clock::now();
        if (!givenUp) return false;
        caller->givenUp = true;
        endsAt = caller->lastAsked + length;
    }
    return Clock::now() >= *endsAt;
}

bool WaitInterruption::active() {
    return innermost != nullptr && innermost->check;
}

bool WaitInterruption::requested() {
    if (!active()) return false;
    if (innermost->givenUp) return true;
    const bool givenUp = innermost->check();
    // From when it returned: time the check itself took (waiting for an interpreter lock) is no
    // time in which it was not asked.
    innermost->lastAsked = Clock::now();
    if (!givenUp) return false;
    innermost->givenUp = true;
    return true;
}

bool WaitInterruption::askDue() {
    if (!active()) return false;
    return innermost->givenUp || Clock::now() - innermost->lastAsked >= SLICE;
}

bool WaitInterruption::checkpoint() {
    return askDue() && requested();
}

WaitInterruption::Clock::time_point WaitInterruption::wakeMoment(const std::optional<Clock::time_point>& deadline,
                                                                 const ReadingTime* counted) {
    const Clock::time_point now = Clock::now();
    Clock::time_point until = Clock::time_point::max();
    // The next ask is a wake of the wait's own: never set in the past.
    if (active()) until = std::max(innermost->lastAsked + SLICE, now);
    if (deadline) until = std::min(until, counted != nullptr ? counted->lookAgain(*deadline, now) : *deadline);
    return until;
}

bool WaitInterruption::timedOut(Clock::time_point& deadline, Clock::time_point moment, const ReadingTime* counted,
                                unsigned& catchUps) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point reached = counted != nullptr ? counted->now() : now;
    if (LateWake::catchUp(moment, now, reached, deadline, catchUps)) return false;
    return reached >= deadline;
}
