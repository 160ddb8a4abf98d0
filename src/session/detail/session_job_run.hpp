#pragma once

#include <boost/json/object.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "events/session_event_registry.hpp"
#include "json_common/logging/error_object.hpp"
#include "session/detail/session_event_registration.hpp"

class AbstractMeasurementJob;

// One run of one job object on one session, from its start to its end, and the owner of what the
// run registers:
// - the claim on the job object: a job object runs once at a time, on whichever session, because
//   its live-data handlers and its job information are one set per object (run a copy to run the
//   same job twice at once);
// - the job's live-data callbacks, which the job registers through the run (the run is the
//   registry the job sees) and the run removes at its end on every way out, waiting for a call
//   still running on another thread, so nothing registered outlives the job it points into;
// - the job's own live-data stream. A connection carries the streams of every job the workstation
//   runs (of other clients too), and rows carry no job id, so the run decides once per event whose
//   it is, and only its own reach the job (see Stream in the source for the rules). Live data that
//   name a job before the start reply has named this one are held until it has, then handed on
//   in their order or dropped.
// Other events the job registers for pass unfiltered.
class SessionJobRun final : public SessionEventRegistry {
public:
    // The run of `job` on `session`, or null while that job object runs already.
    static std::shared_ptr<SessionJobRun> claim(SessionEventRegistry& session, AbstractMeasurementJob& job);
    // What a second start of a running job object answers.
    static ErrorObject alreadyRunningError();

    // Ends the run if end was not called.
    ~SessionJobRun() override;
    SessionJobRun(const SessionJobRun&) = delete;
    SessionJobRun& operator=(const SessionJobRun&) = delete;

    // Lets the job register its live-data callbacks, through this run.
    void registerLiveData();
    // The start reply named the job (empty: it named none). Called where the live data are handed
    // on, in the order of arrival, so that everything that came before the reply has been seen and
    // nothing after it: the live data held meanwhile go on from here, in their order.
    void started(std::string_view jobId);
    // From now on no live-data callback of the run is called; returns once a call running on
    // another thread has returned. The callbacks stay registered until end.
    void quiesce() noexcept;
    // Lets the job remove its callbacks, removes what is left of them, waits for calls running on
    // other threads and releases the job object. Once only; never throws (a failure is told on
    // standard error, the only place left to tell it).
    void end() noexcept;

    // The job's view of the session for this run.
    void setEventHandler(EventTypeEnum type, const EventCallback& callback) override;
    void clearEventHandler(EventTypeEnum type, const EventCallback& callback) override;

    struct Stream;

private:
    struct Private {};

public:
    SessionJobRun(Private, SessionEventRegistry& session, AbstractMeasurementJob& job);

private:
    // Registers the run's one callback for `type` with the session, unless it is there; with
    // `mutex` held.
    void follow(EventTypeEnum type);

    SessionEventRegistry& session;
    AbstractMeasurementJob& job;
    // Shared with the callbacks registered with the session.
    std::shared_ptr<Stream> stream;
    std::shared_ptr<SessionEventRegistration> calls;
    std::mutex mutex;
    // The one callback per event type registered with the session: it decides once whether an
    // event is the job's and hands it to the job's callbacks of that type.
    std::map<EventTypeEnum, EventCallback> followed;
    bool ended = false;
};
