#include "session/detail/session_callbacks.hpp"

#include <memory>
#include <utility>

#include "json_common/memory/message_arena.hpp"
#include "session/link_json_session.hpp"

void SessionCallbacks::deliver(std::function<void()> call) {
    // Empty while the session is not held by a shared pointer, or is being destroyed: then the
    // destructor runs what is queued before the members go.
    std::shared_ptr<LinkJsonSession> keepAlive = session.weak_from_this().lock();
    callbacks.post([keepAlive = std::move(keepAlive), call = std::move(call)] { call(); });
}

bool SessionCallbacks::deliverEvent(std::function<void()> call, std::size_t bytes) {
    std::shared_ptr<LinkJsonSession> keepAlive = session.weak_from_this().lock();
    auto task = [keepAlive = std::move(keepAlive), call = std::move(call)] { call(); };
    // Besides what the event holds itself: the task around it, a heap block of its own, and its
    // entry in the queue.
    const std::size_t held = bytes + MessageArena::heapBlock(sizeof(task)) + SessionCallbackQueue::TASK_ENTRY_BYTES;
    return callbacks.postEvent(std::move(task), held);
}
