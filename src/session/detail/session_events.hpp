#pragma once

#include <boost/json/object.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "events/event_type_enum.hpp"
#include "events/session_event_registry.hpp"
#include "session/detail/session_event_registration.hpp"

class VorlanLinkEventHandler;

// Owns the event handlers registered with a client session, by event type, and the lock over
// them; calls them for one event. See LinkJsonSession's handler members for the promises.
class SessionEvents {
public:
    using EventCallback = SessionEventRegistry::EventCallback;

    void set(EventTypeEnum type, const EventCallback& callback);
    void clear(EventTypeEnum type, const EventCallback& callback);
    void set(const std::shared_ptr<VorlanLinkEventHandler>& handler);
    void clear(const std::shared_ptr<VorlanLinkEventHandler>& handler);
    // Dispatches one EVENT message to the callbacks registered for its type, on this thread.
    void handleEvent(const boost::json::object& message);
    // The session's own watcher of the events that announce a job's end (JOB_DONE and
    // JOB_STATUS_UPDATE), told of each before the callbacks are. Set once, before any event.
    using EndWatcher = std::function<void(EventTypeEnum type, const boost::json::object& event)>;
    void watchJobEnds(EndWatcher watcher) { endWatcher = std::move(watcher); }
    // Calls the callbacks registered for `type` now, on this thread.
    void call(EventTypeEnum type, const boost::json::object& event);

private:
    // Cleared registrations are skipped by queued events.
    using RegisteredCallbacks = std::map<EventCallback, std::shared_ptr<SessionEventRegistration>>;

    std::mutex mutex;
    std::map<EventTypeEnum, RegisteredCallbacks> handlers;
    std::set<std::shared_ptr<VorlanLinkEventHandler>> handlerObjects;
    EndWatcher endWatcher;
};
