#pragma once
// What a job sees of the client session: the registration of raw event callbacks for the time of a
// run. Jobs keep their live-data handlers with it and need nothing else of the session, so the job
// model does not depend on the session's requests, threads or transport.

#include <boost/json/object.hpp>
#include <functional>
#include <memory>

#include "events/event_type_enum.hpp"

class SessionEventRegistry {
public:
    using EventHandler = std::function<void(const boost::json::object&)>;
    // A callback is known by the address of its shared function object.
    using EventCallback = std::shared_ptr<EventHandler>;

    virtual ~SessionEventRegistry() = default;

    // Callbacks run on the session's callback thread, one at a time, with no lock of the session
    // held, so a callback may register or clear handlers, its own included. Registering the same
    // callback twice for a type keeps one registration.
    virtual void setEventHandler(EventTypeEnum type, const EventCallback& callback) = 0;
    // Once this has returned, the callback is not called again, also for events already queued,
    // and, when cleared from a thread that is no callback thread, is not running either (unless it
    // is the caller itself). Clearing what is not registered does nothing.
    virtual void clearEventHandler(EventTypeEnum type, const EventCallback& callback) = 0;

protected:
    SessionEventRegistry() = default;
    SessionEventRegistry(const SessionEventRegistry&) = default;
    SessionEventRegistry& operator=(const SessionEventRegistry&) = default;
};
