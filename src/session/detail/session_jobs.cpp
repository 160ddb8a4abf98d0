#include "session/detail/session_jobs.hpp"

#include <algorithm>
#include <boost/json/value_from.hpp>
#include <climits>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "jobs/model/abstract_measurement_job.hpp"
#include "jobs/model/job_end.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "jobs/model/jobrequest_json.hpp"
#include "json_common/json_members.hpp"
#include "json_common/logging/diagnostic_line.hpp"
#include "json_common/logging/error_factory_json.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "session/detail/session_callback_queue.hpp"
#include "session/detail/session_faults.hpp"
#include "session/detail/session_job_run.hpp"
#include "session/detail/session_parts.hpp"
#include "session/link_json_session.hpp"
#include "session/operations/job_operations.hpp"
#include "threads/thread_failure.hpp"

namespace json = boost::json;

namespace {

using JsonMembers::objectMember;
using JsonMembers::stringMember;
using JsonMembers::view;

using ErrorFactory::jsonMalformed;

json::string detailName(JobStatusDetailEnum detail) {
    const auto name = jobStatusDetailName(detail);
    return json::string(name ? *name : std::string_view{});
}

int milliseconds(std::chrono::milliseconds ms) {
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(ms.count(), INT_MIN, INT_MAX));
}

}  // namespace

// ---- the registry ------------------------------------------------------------------------------

SessionJobs::SessionJobs(SessionParts& parts) : parts(parts) {
    this->parts.events.watchJobEnds(
        [this](EventTypeEnum type, const json::object& event) { watchAnnouncement(type, event); });
}

void SessionJobs::add(const json::string& requestId, Handler handler, AbstractMeasurementJob* job,
                      std::shared_ptr<SessionJobRun> run, Handler wake) {
    pending.add(requestId, SessionPendingJobs::Entry{std::move(handler), job, std::move(run), std::move(wake)});
}

void SessionJobs::update(const json::string& requestId, const json::object& jobInfo) {
    const JobInfo info = jobInfoFromJson(jobInfo);
    pending.started(requestId, info, [this](const json::string& id) { return armGrace(id); });
    nameStream(requestId, info.job_id);
}

void SessionJobs::nameStream(const json::string& requestId, std::string jobId) {
    const std::shared_ptr<SessionJobRun> run = pending.runOf(requestId);
    if (run == nullptr) return;
    // Queued where the live data go: what came before the reply is seen before the job is named,
    // and what comes after it, after.
    parts.callbacks.deliver([weak = std::weak_ptr<SessionJobRun>(run), jobId = std::move(jobId)] {
        if (const std::shared_ptr<SessionJobRun> named = weak.lock()) named->started(jobId);
    });
}

void SessionJobs::watchAnnouncement(EventTypeEnum type, const json::object& event) {
    const json::object* info = objectMember(event, "job_info");
    if (info == nullptr) return;
    const json::string* id = stringMember(*info, "job_id");
    if (id == nullptr) return;
    const json::string* status = nullptr;
    if (type == EventTypeEnum::JOB_STATUS_UPDATE) {
        status = stringMember(event, "new_status");
        if (status == nullptr) return;
        const std::optional<JobStatusEnum> value = jobStatusFromName(view(*status));
        if (value != JobStatusEnum::FINISHED && value != JobStatusEnum::FAILED && value != JobStatusEnum::DELETED)
            return;
    }
    const auto announced = [&] {
        // On the heap: kept after the event has gone.
        json::object copy(*info, json::storage_ptr());
        if (status != nullptr) copy["status"] = *status;
        return copy;
    };
    pending.announce(view(*id), announced(), [this](const json::string& requestId) { return armGrace(requestId); });
}

json::string SessionJobs::armGrace(const json::string& requestId) {
    json::string graceId = parts.requests.newRequestId();
    // A time limit like a request's, so it counts as a reply's does; its text is never sent.
    auto expired = [this, requestId = json::string(requestId),
                    holdBacks = parts.callbacks.queue().readerHoldBacks()](const json::object& reply) {
        if (LinkJsonSession::wasSuccessful(reply)) return;
        if (LinkJsonSession::getError(reply).getErrorCodeEnum() != ErrorCodeEnum::OPERATION_TIMED_OUT) return;
        // The client's own backlog that held its reader back is no silence of the workstation: the
        // JOB_DONE may wait unread behind it. The grace counts again from now.
        const SessionCallbackQueue& queue = parts.callbacks.queue();
        if (queue.holdsReaderBack() || queue.readerHoldBacks() != holdBacks) {
            pending.regrace(requestId, [this](const json::string& id) { return armGrace(id); });
            return;
        }
        endAsAnnounced(requestId);
    };
    parts.requests.add(graceId, SessionRequests::Entry{std::move(expired), true}, milliseconds(END_MESSAGE_GRACE));
    return graceId;
}

void SessionJobs::endAsAnnounced(const json::string& requestId) {
    std::optional<Taken> job = pending.take(requestId);
    if (!job) return;
    endMade(std::move(*job), [](const Taken& taken) {
        json::object done;
        done.emplace("type", "JOB_DONE");
        done.emplace("request_id", taken.requestId);
        done.emplace("job_info", taken.announced ? *taken.announced : json::object{});
        return done;
    });
}

void SessionJobs::resolve(const json::string& requestId, const json::object& message) {
    std::optional<Taken> job = pending.take(requestId);
    if (!job) return;
    // Queued behind the job's live data that arrived before its end.
    endMade(std::move(*job), [&](const Taken&) { return message; });
}

void SessionJobs::resolveDone(const json::string& requestId, const json::object& message) {
    // An end message that comes before the start reply names the job as the reply would have: the
    // live data held for it are handed on before the end.
    // Naming it needs memory; the end itself does not wait for that: without it the held data
    // are dropped with the run, and the job still ends.
    if (const json::object* info = objectMember(message, "job_info")) {
        if (const json::string* jobId = stringMember(*info, "job_id")) {
            if (const std::exception_ptr failure =
                    ThreadFailure::contain([&] { nameStream(requestId, std::string(view(*jobId))); }))
                SessionFaults::report("could not hand on the live data held for a job", failure);
        }
    }
    resolve(requestId, message);
}

void SessionJobs::handleJobDone(const json::object& message) {
    const json::value* id = message.if_contains("request_id");
    if (id == nullptr || !id->is_string()) return;
    resolveDone(id->get_string(), message);
    parts.events.call(EventTypeEnum::JOB_DONE, message);
}

void SessionJobs::endUnread(const json::string& requestId, const ErrorObject& error) {
    std::optional<Taken> job = pending.take(requestId);
    if (!job) return;
    // How the job ended is lost with its end; that it ended is known, and a blocking run must
    // hear of it.
    endMade(std::move(*job), [&](const Taken& taken) { return unreadEnd(taken, error); });
}

json::object SessionJobs::unreadEnd(const Taken& job, const ErrorObject& error) {
    const json::value why = json::value_from(error);
    json::object info;
    info.reserve(4);
    info.emplace("job_id", json::string(job.jobId));
    info.emplace("status", LinkJsonSession::JOB_STATUS_FAILED);
    info.emplace("status_detail", detailName(JobStatusDetailEnum::RUNTIME_ERROR));
    info.emplace("error", why);
    json::object done;
    done.reserve(4);
    done.emplace("type", "JOB_DONE");
    done.emplace("error", why);
    done.emplace("request_id", job.requestId);
    done.emplace("job_info", std::move(info));
    return done;
}

bool SessionJobs::retryUndelivered() {
    // As many as wait now: one put aside again meanwhile waits for the next try.
    for (std::size_t left = pending.strandedCount(); left > 0; --left) {
        std::optional<Taken> job = pending.takeStranded();
        if (!job) return false;
        endMade(std::move(*job), [](const Taken& taken) { return unreadEnd(taken, ThreadFailure::outOfMemory()); });
    }
    return pending.strandedCount() > 0;
}

// ---- starting a job and its start reply ------------------------------------------------------

void SessionJobs::doControlJob(const std::string& name, const json::object& parameters, const Handler& handler,
                               const json::array& stopConditions, const json::object& jobMeta,
                               const JobOptions& options, AbstractMeasurementJob* job) {
    // Started from a completion that the session's destruction runs: refused at once, unheard,
    // so that a job restarted from its own end does not keep the destruction going.
    if (parts.lifecycle.refusesOperations()) return;
    start(name, parameters, handler, stopConditions, jobMeta, options, job);
}

json::string SessionJobs::start(const std::string& name, const json::object& parameters, Handler handler,
                                const json::array& stopConditions, const json::object& jobMeta,
                                const JobOptions& options, AbstractMeasurementJob* job,
                                std::shared_ptr<SessionJobRun> run, Handler wake, bool* handedOver) {
    const json::string requestId = parts.requests.newRequestId();
    json::object request = makeJobRequestObject("/job/start", name, parameters, stopConditions, jobMeta, options);
    request["request_id"] = requestId;
    const std::expected<std::string, ErrorObject> text = LinkJsonSession::serializeRequest(request);

    // Known before its request leaves, so nothing can arrive for an unknown job. An empty handler
    // would throw on whatever thread ends the job; the job still runs and ends, unheard.
    // The job's completion is queued for the callback thread, behind the job's live data.
    add(requestId, handler ? std::move(handler) : Handler([](const json::object&) {}), job, std::move(run),
        std::move(wake));
    parts.hold.reach(SessionCallHold::Point::JOB_REGISTERED);
    // The start reply is the session's own business: handled where it arrives.
    parts.requests.add(
        requestId,
        SessionRequests::Entry{[this, requestId](const json::object& reply) { startReplied(requestId, reply); }, true},
        milliseconds(parts.requests.timeout()));
    const bool sent = parts.requests.sendRegistered(requestId, text);
    if (handedOver != nullptr) *handedOver = sent;
    return requestId;
}

json::object SessionJobs::failedStartMessage(const json::string& requestId, json::value error) {
    json::object info;
    info.reserve(4);
    info.emplace("job_id", "void");
    info.emplace("status", LinkJsonSession::JOB_STATUS_FAILED);
    info.emplace("status_detail", LinkJsonSession::JOB_STATUS_DETAIL_FAILED_TO_CREATE);
    info.emplace("error", error);
    json::object done;
    done.reserve(4);
    done.emplace("type", "JOB_DONE");
    done.emplace("error", std::move(error));
    done.emplace("request_id", requestId);
    done.emplace("job_info", std::move(info));
    return done;
}

void SessionJobs::startReplied(const json::string& requestId, const json::object& reply) {
    const json::string* status = stringMember(reply, "status");
    if (status != nullptr && view(*status) == "SUCCESS") {
        const json::object* info = objectMember(reply, "job_info");
        if (info == nullptr) {
            // Known by no id: live data that name a job are not this one's.
            nameStream(requestId, {});
            return;
        }
        try {
            update(requestId, *info);
        } catch (...) {
            // The job was accepted and runs on: its JOB_DONE may still carry readable information,
            // which then replaces this mark. Until then the job shows why its record is stale.
            pending.markFailed(requestId, JobOperations::readFailure(std::current_exception()));
            const json::string* id = stringMember(*info, "job_id");
            nameStream(requestId, id != nullptr ? std::string(view(*id)) : std::string());
        }
        return;
    }

    // Not started. A reply without a usable "status" or "error" is a failed start as well: the job
    // must end, or a blocking run would wait for a JOB_DONE that never comes.
    json::value error;
    if (status == nullptr) {
        error = json::value_from(jsonMalformed("reply status invalid"));
    } else if (const json::object* given = objectMember(reply, "error")) {
        error = *given;
    } else {
        error = json::value_from(ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured"));
    }

    // Only the job's own handler hears of it; the registered JOB_DONE handlers do not.
    resolve(requestId, failedStartMessage(requestId, std::move(error)));
}

// ---- the runs ------------------------------------------------------------------------------------

json::object SessionJobs::doControlJob(const std::string& name, const json::object& parameters,
                                       const json::array& stopConditions, const json::object& jobMeta,
                                       const JobOptions& options, AbstractMeasurementJob* job) {
    if (parts.callbacks.runsOnThisThread()) {
        // The job's end is delivered on this very thread: waiting here would never end.
        return failedStartMessage(parts.requests.newRequestId(),
                                  json::value_from(LinkJsonSession::blockingCallInCallbackError()));
    }
    return awaitEnd([&](Handler handler, Handler wake, bool& handedOver) {
        return start(name, parameters, std::move(handler), stopConditions, jobMeta, options, job, nullptr,
                     std::move(wake), &handedOver);
    });
}

json::object SessionJobs::awaitEnd(
    const std::function<json::string(Handler handler, Handler wake, bool& handedOver)>& start) {
    auto end = std::make_shared<SessionJobEnd>();
    // A caller that is itself a callback thread (of another session) is not kept waiting for this
    // session's callback thread by a closing connection: that thread may wait for it in turn.
    const bool onCallbackThread = SessionCallbackQueue::runsOnAnyCallbackThread();
    // Registered before the start, so that a cancellation that comes before the job is known
    // still releases the wait. A cancel, or a close the caller asked for (it drops the events not
    // handled yet), releases it at once; a close by the workstation leaves the job's end its turn
    // behind the rows that arrived before it, and the wait stays registered, so that a cancel or
    // a disconnect can still release it.
    using Release = std::function<void(LinkJsonSession::CancellationReason)>;
    auto self = std::make_shared<std::weak_ptr<Release>>();
    LinkJsonSession::PendingOperation release =
        std::make_shared<Release>([this, end, onCallbackThread, self](LinkJsonSession::CancellationReason reason) {
            if (reason == LinkJsonSession::CancellationReason::MANUALLY_STOPPED || onCallbackThread ||
                parts.callbacks.queue().discardsEvents()) {
                end->release();
                return;
            }
            end->keepWaiting([&] {
                if (const LinkJsonSession::PendingOperation again = self->lock()) parts.canceller.addWait(again);
            });
        });
    *self = release;
    parts.canceller.addWait(release);
    struct Unregister {
        SessionCanceller& canceller;
        SessionJobEnd& end;
        LinkJsonSession::PendingOperation& operation;
        ~Unregister() {
            end.leave();
            canceller.removeWait(operation);
        }
    } unregister{parts.canceller, *end, release};

    bool handedOver = false;
    const json::string requestId = start([end](const json::object& message) { end->delivered(message); },
                                         [end](const json::object& message) { end->known(message); }, handedOver);
    // A start that failed before its text left has no live data ahead of its end: that end need
    // not wait for its turn on the callback thread, which may be busy.
    if (!handedOver) end->release();
    // No time limit: the job runs as long as it runs. Every end, also a refused or failed start
    // and a cancellation, completes it; a caller that gives up ends it here, unless its end is
    // known already.
    if (!end->wait()) {
        json::object givenUp = parts.canceller.giveUpJob(requestId);
        std::optional<json::object> ended = end->end();
        return ended ? std::move(*ended) : givenUp;
    }
    return *end->end();
}

void SessionJobs::end(Taken&& job, json::object message) {
    // The time its announced end gave the JOB_DONE is over: its limit goes now (or finds nothing
    // when it runs out).
    if (!job.graceId.empty()) {
        if (const std::exception_ptr failure = ThreadFailure::contain([&] {
                parts.requests.resolve(
                    job.graceId, json::object{{"type", "REPLY"}, {"request_id", job.graceId}, {"status", "SUCCESS"}});
            }))
            SessionFaults::report("could not end the time limit of a job's end", failure);
    }
    // A caller blocked in the job hears of it now: the callback thread may be busy for good, in a
    // job of another session whose own callback thread waits in a job of this one.
    if (job.wake) {
        if (const std::exception_ptr failure = ThreadFailure::contain([&] { job.wake(message); }))
            SessionFaults::report("could not tell a job's end", failure);
    }
    // The handler is copied: should the end not be delivered for want of memory, the job keeps its
    // own and is put aside whole, for the connection's end or the session's to end it.
    if (const std::exception_ptr failure = ThreadFailure::contain([&] {
            parts.callbacks.deliver([handler = job.handler, message = std::move(message)] { handler(message); });
        })) {
        SessionFaults::report("could not deliver the end of a job", failure);
        putAside(std::move(job));
    }
}

void SessionJobs::putAside(Taken&& job) noexcept {
    pending.strand(std::move(job));
    // Tried again soon; without memory even for that, the connection's end or the session's ends
    // it.
    (void)ThreadFailure::contain([&] { parts.watchdog.callbackThreadStalled(); });
}

json::object SessionJobs::runClaimed(AbstractMeasurementJob& job, const std::shared_ptr<SessionJobRun>& run) {
    if (parts.callbacks.runsOnThisThread()) {
        // The job's end is delivered on this very thread: waiting here would never end.
        json::object message = failedStartMessage(parts.requests.newRequestId(),
                                                  json::value_from(LinkJsonSession::blockingCallInCallbackError()));
        job.processJobResult(message);
        return message;
    }
    json::object message = awaitEnd([&](Handler handler, Handler wake, bool& handedOver) {
        // The job's stream ends at its end's turn on the callback thread, which then goes on to
        // what came after the end while this thread wakes: none of that is the job's.
        Handler ending = [run, handler = std::move(handler)](const json::object& end) {
            run->quiesce();
            handler(end);
        };
        return start(job.getName(), job.getParameterObject(), std::move(ending), job.getStopConditionsArray(),
                     job.getMetaDataObject(), job.getJobOptions(), &job, run, std::move(wake), &handedOver);
    });
    // An end that a cancellation released did not wait for its turn on the callback thread, where
    // a live-data call of this job may still be running: the job reads its end only once no such
    // call touches it any more.
    run->quiesce();
    job.processJobResult(message);
    return message;
}

void SessionJobs::startClaimed(AbstractMeasurementJob& job, std::shared_ptr<SessionJobRun> run, const Handler& handler,
                               const json::object& jobMeta) {
    // The run ends, real end or made up, before the caller's handler hears of it: the handler may
    // start the job object again.
    Handler onDone = [run, handler](const json::object& message) {
        run->end();
        if (handler) handler(message);
    };
    try {
        start(job.getName(), job.getParameterObject(), std::move(onDone), job.getStopConditionsArray(), jobMeta,
              job.getJobOptions(), &job, run);
    } catch (...) {
        run->end();
        throw;
    }
}

void SessionJobs::refuseStart(const Handler& handler, const ErrorObject& error) {
    parts.callbacks.deliver(
        [handler, refused = failedStartMessage(parts.requests.newRequestId(), json::value_from(error))] {
            if (handler) handler(refused);
        });
}

// A job object that runs already is refused before anything of it is touched: its run owns it.
json::object SessionJobs::doControlJob(AbstractMeasurementJob& job) {
    const std::shared_ptr<SessionJobRun> run = SessionJobRun::claim(parts.session, job);
    if (run == nullptr)
        return failedStartMessage(parts.requests.newRequestId(),
                                  json::value_from(SessionJobRun::alreadyRunningError()));
    json::object message = runClaimed(job, run);
    run->end();
    return message;
}

void SessionJobs::doControlJob(AbstractMeasurementJob& job, const Handler& handler, const json::object& jobMeta) {
    if (parts.lifecycle.refusesOperations()) return;
    std::shared_ptr<SessionJobRun> run = SessionJobRun::claim(parts.session, job);
    if (run == nullptr) {
        refuseStart(handler, SessionJobRun::alreadyRunningError());
        return;
    }
    startClaimed(job, std::move(run), handler, jobMeta);
}

ErrorObject SessionJobs::doJob(AbstractMeasurementJob& job) {
    const std::shared_ptr<SessionJobRun> run = SessionJobRun::claim(parts.session, job);
    if (run == nullptr) return SessionJobRun::alreadyRunningError();
    std::optional<json::object> end;
    try {
        run->registerLiveData();
        end = runClaimed(job, run);
    } catch (...) {
        job.setFailed(JobOperations::readFailure(std::current_exception()), JobStatusDetailEnum::RUNTIME_ERROR);
    }
    // The live-data handlers leave before the caller learns of the end.
    run->end();
    // An end that is no success is never told as one, whatever the job's record makes of it.
    return end ? JobEnd::outcome(*end, job.getLastJobInfo()) : job.getLastJobInfo().error;
}

void SessionJobs::doJobAsync(AbstractMeasurementJob& job, const Handler& handler) {
    // Before the job object is claimed: nothing of it is touched.
    if (parts.lifecycle.refusesOperations()) return;
    std::shared_ptr<SessionJobRun> run = SessionJobRun::claim(parts.session, job);
    if (run == nullptr) {
        refuseStart(handler, SessionJobRun::alreadyRunningError());
        return;
    }
    // The live data of an asynchronous run arrives after this returns, so its handlers stay until
    // the job's end, real or made up.
    try {
        run->registerLiveData();
    } catch (...) {
        run->end();
        throw;
    }
    startClaimed(job, std::move(run), handler, json::object{});
}

// ---- stop ----------------------------------------------------------------------------------------

void SessionJobs::sendStop(QueueStopModeEnum mode) {
    std::string_view text;
    switch (mode) {
        case QueueStopModeEnum::QUEUE_STOP_MODE_FLUSH:
            text = R"({"do":"/stop","queue":"flush"})";
            break;
        case QueueStopModeEnum::QUEUE_STOP_MODE_CONTINUE:
            text = R"({"do":"/stop","queue":"continue"})";
            break;
        default:
            // The workstation applies its own default.
            text = R"({"do":"/stop"})";
            break;
    }
    // Unkeyed: no call waits for it, so neither a cancel nor the end of the connection takes it
    // back; queued before a disconnect, it is still written. Nothing reports to the caller, so a
    // refusal (a full queue behind a workstation that reads slowly, a closed connection) is told
    // on standard error rather than lost. Without a session nothing is sent.
    const std::optional<SessionLink::SendOutcome> outcome = parts.link.sendUnkeyed(std::string(text));
    if (outcome && *outcome != SessionLink::SendOutcome::QUEUED) {
        DiagnosticLine::standardError() << "stop not sent: "
                                        << SessionLink::sendRefusalError(*outcome).getMessageFormatted() << std::endl;
    }
}
