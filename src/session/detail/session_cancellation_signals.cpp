/*
 * Keeps signals as list nodes spliced between an in-use and a spare list, so an iterator handed
 * out stays valid until its release.
 */
#include "session/detail/session_cancellation_signals.hpp"

namespace net = boost::asio;

SessionCancellationSignals::Signal SessionCancellationSignals::acquire() {
    std::lock_guard lock(mutex);
    if (spares.empty()) return inUse.emplace(inUse.end());
    const Signal signal = spares.begin();
    inUse.splice(inUse.end(), spares, signal);
    return signal;
}

void SessionCancellationSignals::release(Signal signal) {
    std::lock_guard lock(mutex);
    releaseLocked(signal);
}

void SessionCancellationSignals::release(const std::vector<Signal>& signals) {
    std::lock_guard lock(mutex);
    for (const Signal signal : signals) releaseLocked(signal);
}

void SessionCancellationSignals::releaseLocked(Signal signal) {
    // Detached before it becomes a spare, so the next timer does not inherit this one's handler.
    signal->slot().clear();
    if (spares.size() < SPARES) {
        spares.splice(spares.end(), inUse, signal);
    } else {
        // With 16 spares kept, a seventeenth is destroyed here.
        inUse.erase(signal);
    }
}

void SessionCancellationSignals::emitSignal(net::cancellation_type type) {
    std::lock_guard lock(mutex);
    for (auto& signal : inUse) {
        // The handler runs inside emit with the mutex held, so it must not call back into this
        // object.
        if (signal.slot().has_handler()) signal.emit(type);
    }
}

std::size_t SessionCancellationSignals::size() const {
    std::lock_guard lock(mutex);
    return inUse.size() + spares.size();
}
