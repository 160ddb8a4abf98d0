#pragma once

#include <boost/json/object.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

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
// - the job's own live-data stream. Live-data events carry no job id of their own, and a
//   connection can carry the stream of a job that runs while this one waits in the queue, so the
//   run lets rows through only between a header of its own job (its "job_info" names the job the
//   start reply named) and the LIVE_DATA_FINISHED that ends that stream. A header that names no
//   job is taken as ours: nothing tells otherwise. Rows before any header are not taken: they belong to a stream that
//   began before this run.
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
    // The start reply named the job.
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
    SessionEventRegistry& session;
    AbstractMeasurementJob& job;
    // Shared with the callbacks registered with the session.
    std::shared_ptr<Stream> stream;
    std::shared_ptr<SessionEventRegistration> calls;
    // Registered for the stream's header and end, so that the stream is followed also when the
    // job does not listen to them itself.
    EventCallback watcher;
    std::mutex mutex;
    // The job's callbacks by type, and what was registered with the session for each.
    std::map<std::pair<EventTypeEnum, EventCallback>, EventCallback> registered;
    bool ended = false;
};
