#pragma once

#include <cstddef>
#include <functional>

#include "session/detail/session_callback_queue.hpp"

class LinkJsonSession;

// Owns the callback thread of a client session and its queue: what the session hands to user code
// is queued here, and keeps a session held by a shared pointer alive until it has run.
class SessionCallbacks {
public:
    explicit SessionCallbacks(LinkJsonSession& session) : session(session) {}

    // Queues a completion for the callback thread.
    void deliver(std::function<void()> call);
    // Queues an incoming event that holds `bytes` bytes of memory (its tree and closure; the task
    // around it is added here), which disconnect may drop. True when the queue is over its limit
    // now (SessionCallbackQueue::postEvent).
    bool deliverEvent(std::function<void()> call, std::size_t bytes);
    bool runsOnThisThread() const { return callbacks.runsOnThisThread(); }

    SessionCallbackQueue& queue() { return callbacks; }
    const SessionCallbackQueue& queue() const { return callbacks; }

private:
    LinkJsonSession& session;
    SessionCallbackQueue callbacks;
};
