#pragma once

#include <chrono>
#include <mutex>
#include <optional>

// The time in which a reader could read what its peer sent: the steady clock, less the time the
// reader spent held back by its own side (a queue of what it read before, full until a slow
// consumer has worked it down). A time limit on a peer's answer counts in it: an answer that waits
// unread behind the reader's own backlog is no silence of the peer, and it comes in its turn,
// since that backlog holds the peer back as well.
//
// Its time points are of the steady clock's kind: one runs with the steady clock while the reader
// can read and stands still while it is held, and never runs ahead of it. Safe on any thread; only
// the reader holds itself, one hold at a time.
class ReadingTime {
public:
    using Clock = std::chrono::steady_clock;

    // How long a limit waits at least before it looks again while the reader is held: the hold may
    // end at any moment and nothing tells the limit, so it looks now and then, never at once. A
    // limit may so end up to this much later than its time after a hold; never earlier.
    static constexpr std::chrono::milliseconds HELD_LOOK{100};

    // Marks the reader held until it goes.
    class Hold {
    public:
        explicit Hold(ReadingTime& owner);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        ReadingTime& owner;
    };

    // The reading time now.
    Clock::time_point now() const;
    // The steady moment at which a limit due at `due` in reading time should look again, seen at
    // the steady moment `at`: when reading time can have reached `due` first (in the past when it
    // has reached it already; as if nothing held the reader since), or, while the reader is held,
    // HELD_LOOK after `at` at the earliest.
    Clock::time_point lookAgain(Clock::time_point due, Clock::time_point at) const;
    // True while the reader is held.
    bool held() const;

private:
    // With the mutex held: the reading time at the steady moment `at`.
    Clock::time_point countedAt(Clock::time_point at) const;

    mutable std::mutex mutex;
    // The holds that have ended, together.
    Clock::duration heldBefore{};
    // When the hold under way began.
    std::optional<Clock::time_point> heldSince;
};
