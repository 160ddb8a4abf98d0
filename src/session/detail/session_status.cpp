#include "session/detail/session_status.hpp"

#include "session/detail/session_parts.hpp"

void SessionStatus::setCallback(const Callback& given) {
    std::lock_guard lock(mutex);
    callback = given;
}

void SessionStatus::report(VorlanLinkConnectionStatusEnum status) {
    {
        std::lock_guard lock(mutex);
        // DISCONNECTED may come from the low-level session and from disconnect: told once.
        if (status == reported && status == VorlanLinkConnectionStatusEnum::DISCONNECTED) return;
        reported = status;
    }
    parts.callbacks.deliver([this, status] { call(status); });
}

void SessionStatus::call(VorlanLinkConnectionStatusEnum status) {
    // Looked up now, not when the change was queued: a callback removed meanwhile is not called.
    Callback current;
    {
        std::lock_guard lock(mutex);
        current = callback;
    }
    if (current) current(status);
}
