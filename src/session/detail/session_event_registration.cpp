/*
 * Keeps one thread id per running call under a mutex, so retire can refuse new calls without
 * waiting and waitUntilIdle can sleep until other threads have left.
 */
#include "session/detail/session_event_registration.hpp"

#include <algorithm>

SessionEventRegistration::Call::Call(SessionEventRegistration& registration) : registration(registration) {
    std::lock_guard lock(registration.mutex);
    admitted_ = registration.alive;
    if (admitted_) registration.runners.push_back(std::this_thread::get_id());
}

SessionEventRegistration::Call::~Call() {
    if (!admitted_) return;
    std::lock_guard lock(registration.mutex);
    auto& runners = registration.runners;
    // Erases one entry only: runners [A, A] becomes [A], so an outer call still counts. Must run
    // on the constructing thread, or find misses.
    runners.erase(std::find(runners.begin(), runners.end(), std::this_thread::get_id()));
    registration.idle.notify_all();
}

void SessionEventRegistration::retire() {
    std::lock_guard lock(mutex);
    alive = false;
}

void SessionEventRegistration::waitUntilIdle() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(mutex);
    idle.wait(lock,
              [&] { return std::ranges::all_of(runners, [&](std::thread::id runner) { return runner == self; }); });
}
