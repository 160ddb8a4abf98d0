#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "events/event_type_enum.hpp"
#include "json_common/jobs/joboptions_json.hpp"
#include "json_common/logging/error_object.hpp"
#include "session/detail/session_pending_jobs.hpp"
#include "session/queue_stop_mode_enum.hpp"

class AbstractMeasurementJob;
class SessionJobRun;
struct SessionParts;

// Owns a client session's started jobs that wait for their JOB_DONE (by the request id of their
// start): starting a job, following it to its end, the blocking and non-blocking runs, and the
// stop command. See LinkJsonSession's job members for the promises.
class SessionJobs {
public:
    using Handler = SessionPendingJobs::Handler;
    using Taken = SessionPendingJobs::Taken;

    // The time the JOB_DONE of a job has once the workstation has announced the job's end by an
    // event: it follows the announcement at once, so this is long past it; after it the job ends
    // with what was announced.
    static constexpr std::chrono::milliseconds END_MESSAGE_GRACE{2000};

    explicit SessionJobs(SessionParts& parts);

    void add(const boost::json::string& requestId, Handler handler, AbstractMeasurementJob* job,
             std::shared_ptr<SessionJobRun> run, Handler wake);
    void update(const boost::json::string& requestId, const boost::json::object& jobInfo);
    void resolve(const boost::json::string& requestId, const boost::json::object& message);
    // The workstation's JOB_DONE of the job started by `requestId`: it names the job's stream, if
    // the start reply has not, then ends the job.
    void resolveDone(const boost::json::string& requestId, const boost::json::object& message);
    void handleJobDone(const boost::json::object& message);
    // An EVENT of `type` JOB_DONE or JOB_STATUS_UPDATE, on the callback thread: when it announces
    // the end of a job that waits for its JOB_DONE, that JOB_DONE has END_MESSAGE_GRACE from now.
    void watchAnnouncement(EventTypeEnum type, const boost::json::object& event);
    // The job's end came but could not be read (too long): the job ends FAILED, with the
    // RUNTIME_ERROR detail and `error`, heard by its own handler only. Nothing for a job that is
    // not waiting.
    void endUnread(const boost::json::string& requestId, const ErrorObject& error);
    // The ends that could not be delivered for want of memory are tried again, each as a FAILED
    // end for want of memory (the end that was lost cannot be told any more). True while any still
    // waits. On the watchdog thread, which is asked to call again when an end is put aside.
    bool retryUndelivered();
    // A job taken out of the registry ends: its wake hears of it here, its handler on the callback
    // thread.
    void end(Taken&& job, boost::json::object message);
    // Ends `job` with the message `make` makes of it. Without memory for that message the job is
    // put aside whole, for the connection's end or the session's to end it.
    template <class Make>
    void endMade(Taken&& job, Make&& make) {
        std::optional<boost::json::object> message;
        try {
            message.emplace(std::forward<Make>(make)(std::as_const(job)));
        } catch (const std::bad_alloc&) {
            putAside(std::move(job));
            return;
        }
        end(std::move(job), std::move(*message));
    }
    std::optional<Taken> take(const boost::json::string& requestId) { return pending.take(requestId); }
    std::vector<Taken> takeAll() { return pending.takeAll(); }
    std::size_t size() { return pending.size(); }

    ErrorObject doJob(AbstractMeasurementJob& job);
    void doJobAsync(AbstractMeasurementJob& job, const Handler& handler);
    boost::json::object doControlJob(AbstractMeasurementJob& job);
    void doControlJob(AbstractMeasurementJob& job, const Handler& handler, const boost::json::object& jobMeta);
    boost::json::object doControlJob(const std::string& name, const boost::json::object& parameters,
                                     const boost::json::array& stopConditions, const boost::json::object& jobMeta,
                                     const JobOptions& options, AbstractMeasurementJob* job);
    void doControlJob(const std::string& name, const boost::json::object& parameters, const Handler& handler,
                      const boost::json::array& stopConditions, const boost::json::object& jobMeta,
                      const JobOptions& options, AbstractMeasurementJob* job);
    void startReplied(const boost::json::string& requestId, const boost::json::object& reply);
    void sendStop(QueueStopModeEnum mode);

private:
    // `run` (may be null) is the run of `job` that learns the job's id from the start reply.
    // Returns the request id the job is known by until its end; `handedOver` (may be null) tells
    // whether its text left (otherwise the job has ended already).
    boost::json::string start(const std::string& name, const boost::json::object& parameters, Handler handler,
                              const boost::json::array& stopConditions, const boost::json::object& jobMeta,
                              const JobOptions& options, AbstractMeasurementJob* job,
                              std::shared_ptr<SessionJobRun> run = nullptr, Handler wake = {},
                              bool* handedOver = nullptr);
    // Starts a job through `start` (given the end's handler and wake; it tells whether the text
    // left) and waits for its end: its turn on the callback thread, or, once a cancellation or the
    // connection's end released the wait or the text never left, only its being known, since the
    // callback thread may be busy. A caller that gives up the wait (WaitInterruption) gives the
    // job up and gets its made-up JOB_DONE.
    boost::json::object awaitEnd(
        const std::function<boost::json::string(Handler handler, Handler wake, bool& handedOver)>& start);
    // Starts `job` under `run` and waits for its JOB_DONE, which the job then reads.
    boost::json::object runClaimed(AbstractMeasurementJob& job, const std::shared_ptr<SessionJobRun>& run);
    // Starts `job` under `run` with `jobMeta`; the run ends before `handler` hears of the end.
    void startClaimed(AbstractMeasurementJob& job, std::shared_ptr<SessionJobRun> run, const Handler& handler,
                      const boost::json::object& jobMeta);
    // The job's stream is named by its start reply (`jobId`, empty when it named none), in the
    // order of the live data around the reply.
    void nameStream(const boost::json::string& requestId, std::string jobId);
    // Arms the time an announced end gives the JOB_DONE of the job started by `requestId`; its id.
    boost::json::string armGrace(const boost::json::string& requestId);
    // The grace of an announced end ran out: the job ends as announced.
    void endAsAnnounced(const boost::json::string& requestId);
    // Hands `handler` the made-up JOB_DONE of a start refused with `error`, on the callback thread.
    void refuseStart(const Handler& handler, const ErrorObject& error);
    // The made-up JOB_DONE of a start that failed with `error`.
    static boost::json::object failedStartMessage(const boost::json::string& requestId, boost::json::value error);
    // The end of a job whose own end could not be read or delivered: FAILED, RUNTIME_ERROR, `error`.
    static boost::json::object unreadEnd(const Taken& job, const ErrorObject& error);
    // A job whose end could not be delivered waits for the next try (retryUndelivered).
    void putAside(Taken&& job) noexcept;

    SessionParts& parts;
    SessionPendingJobs pending;
};
