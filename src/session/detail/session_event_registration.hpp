#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// One registration of an event callback with a client session: whether it may still be called,
// and which threads are inside a call of it right now. No lock is held while the callback runs,
// so a callback may register, clear (itself included), disconnect or reach another client.
//
// Once retire has returned, no new call of the callback starts, also for events already queued.
// waitUntilIdle then waits for calls already running on other threads; a caller that is itself
// inside a call of it is not waited for.
class SessionEventRegistration {
public:
    SessionEventRegistration() = default;
    SessionEventRegistration(const SessionEventRegistration&) = delete;
    SessionEventRegistration& operator=(const SessionEventRegistration&) = delete;

    // A call of the callback on this thread, from its start to its end (also by an exception).
    // False when the registration is retired: then the callback must not be called.
    class Call {
    public:
        explicit Call(SessionEventRegistration& registration);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        bool admitted() const { return admitted_; }

    private:
        SessionEventRegistration& registration;
        bool admitted_;
    };

    void retire();
    void waitUntilIdle();

private:
    std::mutex mutex;
    std::condition_variable idle;
    bool alive = true;
    // One entry per call running; a thread appears more than once when a call re-enters.
    std::vector<std::thread::id> runners;
};
