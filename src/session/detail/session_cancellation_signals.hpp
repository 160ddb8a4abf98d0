#pragma once

#include <boost/asio/cancellation_signal.hpp>
#include <cstddef>
#include <list>
#include <mutex>
#include <vector>

// Owns the cancellation signals of a session's timer coroutines, one per timer in flight. A signal
// and its handler are not safe to share between threads, so everything here but size() is only
// ever called on the watchdog thread; the mutex guards the lists for size().
//
// Handing out a signal and taking it back cost the same however many timers came before: a
// released signal goes onto a short list of spares, the rest are freed, so what is kept follows
// the timers in flight now, not the most there ever were.
class SessionCancellationSignals {
public:
    using Signal = std::list<boost::asio::cancellation_signal>::iterator;
    // Spares kept for the next timers; a signal released beyond them is freed.
    static constexpr std::size_t SPARES = 16;

    // A signal no timer uses: a spare when there is one, a new one otherwise.
    Signal acquire();
    // The timer of `signal` has fully ended: what it left attached is detached, and the signal
    // becomes a spare or is freed.
    void release(Signal signal);
    // The same for the signals of several timers at once.
    void release(const std::vector<Signal>& signals);
    // Emits `type` on every signal in use that has a handler attached.
    void emitSignal(boost::asio::cancellation_type type);
    // Signals held, in use and spare.
    std::size_t size() const;

private:
    // With the mutex held.
    void releaseLocked(Signal signal);

    std::list<boost::asio::cancellation_signal> inUse;
    std::list<boost::asio::cancellation_signal> spares;
    mutable std::mutex mutex;
};
