// Jobs over the client session: starting a job and following it to its JOB_DONE, the blocking and
// non-blocking runs and the stop command.

#include <algorithm>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>
#include <climits>
#include <exception>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "jobs/abstract_measurement_job.hpp"
#include "jobs/common/jobinfo_json.hpp"
#include "jobs/common/jobrequest_json.hpp"
#include "json_common/json_members.hpp"
#include "json_common/logging/error_factory_json.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "session/link_json_session.hpp"
#include "session/operations/job_operations.hpp"
#include "session/session_job_run.hpp"
#include "threads/wait_interruption.hpp"

namespace json = boost::json;

namespace {

using JsonMembers::objectMember;
using JsonMembers::objectValue;
using JsonMembers::stringMember;
using JsonMembers::view;

using ErrorFactory::incompleteJson;
using ErrorFactory::jsonMalformed;

int milliseconds(std::chrono::milliseconds ms) {
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(ms.count(), INT_MIN, INT_MAX));
}

}  // namespace

// ---- starting a job and its start reply ------------------------------------------------------

void LinkJsonSession::doControlJob(const std::string& name, const json::object& parameters,
                                   const CompletionHandlerType& handler, const json::array& stopConditions,
                                   const json::object& jobMeta, const JobOptions& options,
                                   AbstractMeasurementJob* job) {
    const SessionCancellations::Call call(cancellations);
    startControlJob(name, parameters, handler, stopConditions, jobMeta, options, job);
}

json::string LinkJsonSession::startControlJob(const std::string& name, const json::object& parameters,
                                              CompletionHandlerType handler, const json::array& stopConditions,
                                              const json::object& jobMeta, const JobOptions& options,
                                              AbstractMeasurementJob* job, std::shared_ptr<SessionJobRun> run,
                                              CompletionHandlerType wake, bool* handedOver) {
    const json::string requestId = newRequestId();
    json::object request = makeJobRequestObject("/job/start", name, parameters, stopConditions, jobMeta, options);
    request["request_id"] = requestId;
    const std::string text = serializeRequest(request);

    // Known before its request leaves, so nothing can arrive for an unknown job. An empty handler
    // would throw on whatever thread ends the job; the job still runs and ends, unheard.
    // The job's completion is queued for the callback thread, behind the job's live data.
    addPendingJob(requestId, handler ? std::move(handler) : CompletionHandlerType([](const json::object&) {}), job,
                  std::move(run), std::move(wake));
    // The start reply is the session's own business: handled where it arrives.
    registerRequest(
        requestId,
        PendingRequest{[this, requestId](const json::object& reply) { controlJobReplyHandler(requestId, reply); },
                       true},
        milliseconds(getRequestTimeout()));
    const bool sent = sendRegistered(requestId, text);
    if (handedOver != nullptr) *handedOver = sent;
    return requestId;
}

json::object LinkJsonSession::failedStartMessage(const json::string& requestId, json::value error) {
    json::object info;
    info.reserve(4);
    info.emplace("job_id", "void");
    info.emplace("status", JOB_STATUS_FAILED);
    info.emplace("status_detail", JOB_STATUS_DETAIL_FAILED_TO_CREATE);
    info.emplace("error", error);
    json::object done;
    done.reserve(4);
    done.emplace("type", "JOB_DONE");
    done.emplace("error", std::move(error));
    done.emplace("request_id", requestId);
    done.emplace("job_info", std::move(info));
    return done;
}

void LinkJsonSession::controlJobReplyHandler(const json::string& requestId, const json::object& reply) {
    const json::string* status = stringMember(reply, "status");
    if (status != nullptr && view(*status) == "SUCCESS") {
        const json::object* info = objectMember(reply, "job_info");
        if (info == nullptr) return;
        try {
            updatePendingJob(requestId, *info);
        } catch (...) {
            // The job was accepted and runs on: its JOB_DONE may still carry readable information,
            // which then replaces this mark. Until then the job shows why its record is stale.
            pendingJobs.markFailed(requestId, JobOperations::readFailure(std::current_exception()));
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
    resolvePendingJob(requestId, failedStartMessage(requestId, std::move(error)));
}

// ---- the runs ------------------------------------------------------------------------------------

json::object LinkJsonSession::doControlJob(const std::string& name, const json::object& parameters,
                                           const json::array& stopConditions, const json::object& jobMeta,
                                           const JobOptions& options, AbstractMeasurementJob* job) {
    const SessionCancellations::Call call(cancellations);
    if (runsOnCallbackThread()) {
        // The job's end is delivered on this very thread: waiting here would never end.
        return failedStartMessage(newRequestId(), json::value_from(blockingCallInCallbackError()));
    }
    return awaitJobEnd([&](CompletionHandlerType handler, CompletionHandlerType wake, bool& handedOver) {
        return startControlJob(name, parameters, std::move(handler), stopConditions, jobMeta, options, job, nullptr,
                               std::move(wake), &handedOver);
    });
}

json::object LinkJsonSession::awaitJobEnd(
    const std::function<json::string(CompletionHandlerType handler, CompletionHandlerType wake, bool& handedOver)>&
        start) {
    auto end = std::make_shared<SessionJobEnd>();
    // Registered before the start, so that a cancellation that comes before the job is known
    // still releases the wait.
    PendingOperation release =
        std::make_shared<std::function<void(CancellationReason)>>([end](CancellationReason) { end->release(); });
    addPendingOperation(release);
    struct Unregister {
        LinkJsonSession& session;
        PendingOperation& operation;
        ~Unregister() { session.deletePendingOperation(operation); }
    } unregister{*this, release};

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
        json::object givenUp = giveUpJob(requestId);
        std::optional<json::object> ended = end->end();
        return ended ? std::move(*ended) : givenUp;
    }
    return *end->end();
}

void LinkJsonSession::endPendingJob(SessionPendingJobs::Taken&& job, json::object message) {
    // A caller blocked in the job hears of it now: the callback thread may be busy for good, in a
    // job of another session whose own callback thread waits in a job of this one.
    if (job.wake) job.wake(message);
    deliver([handler = std::move(job.handler), message = std::move(message)] { handler(message); });
}

json::object LinkJsonSession::runClaimedJob(AbstractMeasurementJob& job, const std::shared_ptr<SessionJobRun>& run) {
    if (runsOnCallbackThread()) {
        // The job's end is delivered on this very thread: waiting here would never end.
        json::object message = failedStartMessage(newRequestId(), json::value_from(blockingCallInCallbackError()));
        job.processJobResult(message);
        return message;
    }
    json::object message =
        awaitJobEnd([&](CompletionHandlerType handler, CompletionHandlerType wake, bool& handedOver) {
            return startControlJob(job.getName(), job.getParameterObject(), std::move(handler),
                                   job.getStopConditionsArray(), job.getMetaDataObject(), job.getJobOptions(), &job,
                                   run, std::move(wake), &handedOver);
        });
    // An end that a cancellation released did not wait for its turn on the callback thread, where
    // a live-data call of this job may still be running: the job reads its end only once no such
    // call touches it any more.
    run->quiesce();
    job.processJobResult(message);
    return message;
}

void LinkJsonSession::startClaimedJob(AbstractMeasurementJob& job, std::shared_ptr<SessionJobRun> run,
                                      const CompletionHandlerType& handler, const json::object& jobMeta) {
    // The run ends, real end or made up, before the caller's handler hears of it: the handler may
    // start the job object again.
    CompletionHandlerType onDone = [run, handler](const json::object& message) {
        run->end();
        if (handler) handler(message);
    };
    try {
        startControlJob(job.getName(), job.getParameterObject(), std::move(onDone), job.getStopConditionsArray(),
                        jobMeta, job.getJobOptions(), &job, run);
    } catch (...) {
        run->end();
        throw;
    }
}

void LinkJsonSession::refuseStart(const CompletionHandlerType& handler, const ErrorObject& error) {
    deliver([handler, refused = failedStartMessage(newRequestId(), json::value_from(error))] {
        if (handler) handler(refused);
    });
}

// A job object that runs already is refused before anything of it is touched: its run owns it.
json::object LinkJsonSession::doControlJob(AbstractMeasurementJob& job) {
    const SessionCancellations::Call call(cancellations);
    const std::shared_ptr<SessionJobRun> run = SessionJobRun::claim(*this, job);
    if (run == nullptr)
        return failedStartMessage(newRequestId(), json::value_from(SessionJobRun::alreadyRunningError()));
    json::object message = runClaimedJob(job, run);
    run->end();
    return message;
}

void LinkJsonSession::doControlJob(AbstractMeasurementJob& job, const CompletionHandlerType& handler,
                                   const json::object& jobMeta) {
    const SessionCancellations::Call call(cancellations);
    std::shared_ptr<SessionJobRun> run = SessionJobRun::claim(*this, job);
    if (run == nullptr) {
        refuseStart(handler, SessionJobRun::alreadyRunningError());
        return;
    }
    startClaimedJob(job, std::move(run), handler, jobMeta);
}

ErrorObject LinkJsonSession::doJob(AbstractMeasurementJob& job) {
    const SessionCancellations::Call call(cancellations);
    const std::shared_ptr<SessionJobRun> run = SessionJobRun::claim(*this, job);
    if (run == nullptr) return SessionJobRun::alreadyRunningError();
    try {
        run->registerLiveData();
        runClaimedJob(job, run);
    } catch (...) {
        job.setFailed(JobOperations::readFailure(std::current_exception()), JobStatusDetailEnum::RUNTIME_ERROR);
    }
    // The live-data handlers leave before the caller learns of the end.
    run->end();
    return job.getLastJobInfo().error;
}

void LinkJsonSession::doJobAsync(AbstractMeasurementJob& job, const CompletionHandlerType& handler) {
    const SessionCancellations::Call call(cancellations);
    std::shared_ptr<SessionJobRun> run = SessionJobRun::claim(*this, job);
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
    startClaimedJob(job, std::move(run), handler, json::object{});
}

// ---- stop ----------------------------------------------------------------------------------------

void LinkJsonSession::sendStop(QueueStopModeEnum mode) {
    std::shared_lock lock(lowLevelMutex);
    AbstractLinkLlSession* current = session.load();
    if (current == nullptr) return;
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
    // on standard error rather than lost.
    const AbstractLinkLlSession::SendOutcome outcome = current->sendWithKey(std::string(text), {});
    if (outcome != AbstractLinkLlSession::SendOutcome::QUEUED) {
        std::cerr << "stop not sent: " << sendRefusalError(outcome).getMessageFormatted() << std::endl;
    }
}
