/*
 * Holds one counter of refusals per thread kind and words the error for a start that failed.
 * refuseNext sets a counter, and refused, which launch asks before it creates a thread, uses up
 * one refusal per call until the counter is zero. The counters are atomic, so starts on several
 * threads need no lock.
 */
#include "threads/thread_start.hpp"

#include <array>

namespace {

std::array<std::atomic<unsigned>, static_cast<std::size_t>(ThreadStart::Kind::COUNT)> refusals{};

// COUNT, or a value cast in, has no place in the table: such a start is never refused.
bool inTable(ThreadStart::Kind kind) {
    return static_cast<std::size_t>(kind) < refusals.size();
}

std::string_view kindName(ThreadStart::Kind kind) {
    switch (kind) {
        case ThreadStart::Kind::CONNECT:
            return "connect";
        case ThreadStart::Kind::WORKER:
            return "connection worker";
        case ThreadStart::Kind::WATCHDOG:
            return "time limit";
        case ThreadStart::Kind::CALLBACKS:
            return "callback";
        case ThreadStart::Kind::FETCH:
            return "HTTP fetch";
        case ThreadStart::Kind::DISCOVERY:
            return "discovery";
        case ThreadStart::Kind::DISCONNECT:
            return "disconnect";
        case ThreadStart::Kind::LOOKUP:
            return "name lookup";
        default:
            return "library";
    }
}

}  // namespace

std::string ThreadStart::Refusal::text() const {
    std::string text("could not start the ");
    text.append(kindName(kind)).append(" thread: ").append(code.message());
    return text;
}

ErrorObject ThreadStart::Refusal::error() const {
    return ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}", text());
}

// Replaces what is left and does not add to it: 3 and then 1 leaves one refusal.
void ThreadStart::refuseNext(Kind kind, unsigned count) {
    if (!inTable(kind)) return;
    refusals[static_cast<std::size_t>(kind)].store(count);
}

bool ThreadStart::refused(Kind kind) {
    if (!inTable(kind)) return false;
    std::atomic<unsigned>& left = refusals[static_cast<std::size_t>(kind)];
    unsigned current = left.load(std::memory_order_relaxed);
    while (current > 0) {
        // A failed exchange reloads current, so the loop tests for zero again and two threads
        // cannot both take the last refusal.
        if (left.compare_exchange_weak(current, current - 1)) return true;
    }
    return false;
}
