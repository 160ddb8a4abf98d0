#include "session/detail/session_events.hpp"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "events/vorlanlinkeventhandler.hpp"
#include "json_common/detail/enum_names.hpp"
#include "json_common/json_members.hpp"
#include "json_common/logging/diagnostic_line.hpp"
#include "session/detail/session_callback_queue.hpp"
#include "session/detail/session_faults.hpp"
#include "threads/user_code.hpp"

namespace json = boost::json;

void SessionEvents::set(EventTypeEnum type, const EventCallback& callback) {
    std::lock_guard lock(mutex);
    handlers[type].try_emplace(callback, std::make_shared<SessionEventRegistration>());
}

void SessionEvents::clear(EventTypeEnum type, const EventCallback& callback) {
    std::shared_ptr<SessionEventRegistration> cleared;
    {
        std::lock_guard lock(mutex);
        auto found = handlers.find(type);
        if (found == handlers.end()) return;
        auto entry = found->second.find(callback);
        if (entry == found->second.end()) return;
        cleared = std::move(entry->second);
        found->second.erase(entry);
    }
    cleared->retire();
    // A callback thread, this session's or another's, must not wait: the call may be waiting for
    // it. The callback itself may clear it.
    if (!SessionCallbackQueue::runsOnAnyCallbackThread()) cleared->waitUntilIdle();
}

void SessionEvents::set(const std::shared_ptr<VorlanLinkEventHandler>& handler) {
    std::lock_guard lock(mutex);
    if (!handlerObjects.insert(handler).second) {
        DiagnosticLine::standardError() << "event handler already set" << std::endl;
        return;
    }
    handlers[handler->getType()].try_emplace(handler->getRawCallback(), std::make_shared<SessionEventRegistration>());
}

void SessionEvents::clear(const std::shared_ptr<VorlanLinkEventHandler>& handler) {
    {
        std::lock_guard lock(mutex);
        handlerObjects.erase(handler);
    }
    clear(handler->getType(), handler->getRawCallback());
}

void SessionEvents::handleEvent(const json::object& message) {
    const json::value* inner = message.if_contains("event");
    if (inner == nullptr || !inner->is_object()) return;
    const json::object& event = inner->get_object();
    const json::string* name = JsonMembers::stringMember(event, "type");
    if (name == nullptr) return;
    const std::optional<EventTypeEnum> type = EnumNames::fromName<EventTypeEnum>(JsonMembers::view(*name));
    if (!type) return;
    if (endWatcher && (*type == EventTypeEnum::JOB_DONE || *type == EventTypeEnum::JOB_STATUS_UPDATE)) {
        try {
            endWatcher(*type, event);
        } catch (...) {
            SessionFaults::report("exception while following the end of a job", std::current_exception());
        }
    }
    call(*type, event);
}

void SessionEvents::call(EventTypeEnum type, const json::object& event) {
    // The callbacks registered now, copied under the lock and called outside it, in the order of
    // their addresses. One cleared before its turn comes is skipped.
    std::vector<std::pair<EventCallback, std::shared_ptr<SessionEventRegistration>>> targets;
    {
        std::lock_guard lock(mutex);
        auto found = handlers.find(type);
        if (found == handlers.end() || found->second.empty()) return;
        targets.assign(found->second.begin(), found->second.end());
    }
    // Each call on its own: what one callback throws does not hide the event from the next.
    for (const auto& [callback, registration] : targets) {
        const SessionEventRegistration::Call call(*registration);
        if (call.admitted()) callUserCode([&] { (*callback)(event); });
    }
}
