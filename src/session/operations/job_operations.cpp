// Jobs asked about over the session's public interface: the parameter check, waiting for a job
// started earlier (also by another client) and the job queries.

#include <algorithm>
#include <boost/json/value.hpp>
#include <boost/json/value_to.hpp>
#include <exception>
#include <future>
#include <mutex>
#include <string_view>
#include <utility>

#include "jobs/model/abstract_measurement_job.hpp"
#include "jobs/model/job_end.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "jobs/model/jobrequest_json.hpp"
#include "json_common/json_members.hpp"
#include "json_common/logging/error_factory_json.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "session/link_json_session.hpp"
#include "session/operations/job_operations.hpp"
#include "threads/wait_interruption.hpp"

namespace json = boost::json;

namespace {

using JsonMembers::objectMember;
using JsonMembers::objectValue;
using JsonMembers::stringMember;
using JsonMembers::view;

using ErrorFactory::incompleteJson;
using ErrorFactory::jsonMalformed;

// Ids of four characters or fewer are no ids: empty for a job never started, "void" after a
// refused start.
bool isJobId(std::string_view id) {
    return id.size() > 4;
}

ErrorObject jobIdNotFound(const std::string& id) {
    return ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "could not find {0} with {1} '{2}'", "job", "job_id", id);
}

// The result of a blocking wait, set by the first of JOB_DONE and cancellation; later ones are
// ignored. Shared with whoever completes it, so a completion still running when the waiter has
// returned touches nothing that is gone.
class WaitResult {
public:
    std::future<ErrorObject> future() { return promise.get_future(); }
    void complete(ErrorObject error) {
        std::lock_guard lock(mutex);
        if (done) return;
        done = true;
        promise.set_value(std::move(error));
    }

private:
    std::mutex mutex;
    bool done = false;
    std::promise<ErrorObject> promise;
};

}  // namespace

ErrorObject JobOperations::readFailure(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return jsonMalformed(e.what());
    } catch (...) {
        return ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                           "unknown exception");
    }
}

// ---- checks and queries ------------------------------------------------------------------------

ErrorObject JobOperations::checkJobParameters(LinkJsonSession& session, AbstractMeasurementJob& job) {
    const json::object request =
        makeJobRequestObject("/job/check_parameters", job.getName(), job.getParameterObject(),
                             job.getStopConditionsArray(), job.getMetaDataObject(), job.getJobOptions());
    const json::object reply = session.sendRequest(request, -1);
    const json::string* status = stringMember(reply, "status");
    if (status == nullptr) return jsonMalformed("reply status invalid");
    if (view(*status) == "SUCCESS") return ErrorObject{};
    if (const json::value* error = objectValue(reply, "error")) return json::value_to<ErrorObject>(*error);
    return ErrorObject(ErrorCodeEnum::JSON_OBJECT_EXPECTED, "json object expected");
}

ErrorObject JobOperations::waitForJobToFinish(LinkJsonSession& session, AbstractMeasurementJob& job) {
    // The JOB_DONE it waits for is delivered on this very thread.
    if (session.runsOnCallbackThread()) return LinkJsonSession::blockingCallInCallbackError();
    const std::string id = job.getLastJobInfo().job_id;
    if (!isJobId(id)) {
        ErrorObject error = jobIdNotFound(id);
        job.setFailed(ErrorObject(error), JobStatusDetailEnum::RUNTIME_ERROR);
        return error;
    }

    auto result = std::make_shared<WaitResult>();
    std::future<ErrorObject> finished = result->future();

    // Registered before the list is asked for, so a JOB_DONE that arrives meanwhile is not lost.
    // The JOB_DONE's own information decides; one that cannot be read still ends the wait.
    const LinkJsonSession::EventCallback onJobDone =
        std::make_shared<LinkJsonSession::CompletionHandlerType>([result, id](const json::object& message) {
            const json::object* info = objectMember(message, "job_info");
            if (info == nullptr) return;
            const json::string* jobId = stringMember(*info, "job_id");
            if (jobId == nullptr || view(*jobId) != id) return;
            try {
                result->complete(JobEnd::outcome(jobInfoFromJson(*info)));
            } catch (...) {
                result->complete(JobOperations::readFailure(std::current_exception()));
            }
        });
    LinkJsonSession::PendingOperation onCancel =
        std::make_shared<std::function<void(LinkJsonSession::CancellationReason)>>(
            [result](LinkJsonSession::CancellationReason reason) {
                result->complete(LinkJsonSession::cancellationError(reason));
            });
    session.setEventHandler(EventTypeEnum::JOB_DONE, onJobDone);
    session.addPendingOperation(onCancel);

    struct Unregister {
        LinkJsonSession& session;
        LinkJsonSession::PendingOperation& operation;
        const LinkJsonSession::EventCallback& callback;
        ~Unregister() {
            session.deletePendingOperation(operation);
            session.clearEventHandler(EventTypeEnum::JOB_DONE, callback);
        }
    } unregister{session, onCancel, onJobDone};

    std::expected<std::vector<JobInfo>, ErrorObject> jobs = session.getJobInfoList(false);
    if (!jobs) return std::move(jobs.error());
    auto entry = std::ranges::find_if(*jobs, [&](const JobInfo& info) { return info.job_id == id; });
    if (entry == jobs->end()) {
        ErrorObject error = jobIdNotFound(id);
        job.setFailed(ErrorObject(error), JobStatusDetailEnum::RUNTIME_ERROR);
        return error;
    }
    if (entry->status == JobStatusEnum::PENDING || entry->status == JobStatusEnum::RUNNING) {
        // No time limit: the job ends when it ends, or a cancellation or the caller ends the wait.
        if (WaitInterruption::wait(finished) == WaitInterruption::Outcome::INTERRUPTED) {
            return LinkJsonSession::cancellationError(LinkJsonSession::CancellationReason::MANUALLY_STOPPED);
        }
        return finished.get();
    }
    return JobEnd::outcome(*entry);
}

std::expected<JobInfo, ErrorObject> JobOperations::getJobInfo(LinkJsonSession& session, AbstractMeasurementJob& job) {
    const std::string id = job.getLastJobInfo().job_id;
    if (!isJobId(id)) return std::unexpected(jobIdNotFound(id));

    const json::object reply = session.sendRequest(json::object{{"do", "/job/info"}, {"job_id", id}}, -1);
    if (!LinkJsonSession::wasSuccessful(reply)) return std::unexpected(LinkJsonSession::getError(reply));
    const json::object* info = objectMember(reply, "job_info");
    if (info == nullptr) return std::unexpected(incompleteJson());
    JobInfo converted;
    try {
        converted = jobInfoFromJson(*info);
    } catch (...) {
        return std::unexpected(JobOperations::readFailure(std::current_exception()));
    }
    if (!isJobId(converted.job_id)) return std::unexpected(jobIdNotFound(id));
    return converted;
}

std::expected<std::vector<JobInfo>, ErrorObject> JobOperations::getJobInfoList(LinkJsonSession& session,
                                                                               bool excludeFinished) {
    const json::object reply =
        session.sendRequest(json::object{{"do", "/job/list"}, {"exclude_finished", excludeFinished}}, -1);
    if (!LinkJsonSession::wasSuccessful(reply)) return std::unexpected(LinkJsonSession::getError(reply));
    const json::value* jobs = reply.if_contains("jobs");
    if (jobs == nullptr || !jobs->is_array()) return std::unexpected(incompleteJson());
    std::vector<JobInfo> infos;
    infos.reserve(jobs->get_array().size());
    try {
        for (const json::value& job : jobs->get_array()) infos.push_back(jobInfoFromJson(job));
    } catch (...) {
        return std::unexpected(JobOperations::readFailure(std::current_exception()));
    }
    return infos;
}
