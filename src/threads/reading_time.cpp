/*
 * Computes the steady clock less the time spent in holds. A Hold sets heldSince when built and
 * adds its length to heldBefore when destroyed; the queries read both under the same mutex.
 */
#include "threads/reading_time.hpp"

#include <algorithm>

ReadingTime::Hold::Hold(ReadingTime& owner) : owner(owner) {
    std::lock_guard lock(owner.mutex);
    owner.heldSince = Clock::now();
}

ReadingTime::Hold::~Hold() {
    std::lock_guard lock(owner.mutex);
    if (!owner.heldSince) return;
    owner.heldBefore += Clock::now() - *owner.heldSince;
    owner.heldSince.reset();
}

// With 3 s of ended holds and one begun at 10 s, the moment 9 s counts as 6 s and 12 s as 7 s.
ReadingTime::Clock::time_point ReadingTime::countedAt(Clock::time_point at) const {
    // A moment before the hold under way began was read before the hold began: it still ran.
    if (heldSince && at >= *heldSince) return *heldSince - heldBefore;
    return at - heldBefore;
}

ReadingTime::Clock::time_point ReadingTime::now() const {
    std::lock_guard lock(mutex);
    return countedAt(Clock::now());
}

ReadingTime::Clock::time_point ReadingTime::lookAgain(Clock::time_point due, Clock::time_point at) const {
    // No limit is set: the sum below could overflow once a hold has ended.
    if (due == Clock::time_point::max()) return due;
    std::lock_guard lock(mutex);
    const Clock::duration left = due - countedAt(at);
    if (heldSince && left > Clock::duration::zero()) return at + std::max<Clock::duration>(left, HELD_LOOK);
    return at + left;
}

bool ReadingTime::held() const {
    std::lock_guard lock(mutex);
    return heldSince.has_value();
}
