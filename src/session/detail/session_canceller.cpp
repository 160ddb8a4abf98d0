#include "session/detail/session_canceller.hpp"

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/detail/session_faults.hpp"
#include "session/detail/session_parts.hpp"

namespace json = boost::json;

void SessionCanceller::cancelAll(Reason reason) {
    const json::object error = LinkJsonSession::cancellationJsonError(reason);
    const auto contained = [](auto&& call) {
        try {
            call();
        } catch (...) {
            SessionFaults::report("exception while cancelling a pending operation", std::current_exception());
        }
    };

    // One registry at a time, in the order requests, jobs, waits, download. Each registry is
    // emptied under its mutex and its handlers run or are queued after releasing it. Both a manual
    // cancel and the connection's end are counted once the requests are emptied: a call that began
    // before it and registers only after its registry was emptied sees the count when it would
    // send, and ends there as the count says (after a connection's end, also when a reconnect has
    // made a new connection meanwhile: its text never goes out on that one). The texts of the
    // requests a cancel ends leave the send queue unless their write has begun, so a call that
    // ends as cancelled has sent nothing, or the whole of its text; a closing connection drops
    // the texts of the calls its end fails by itself.
    SessionRequests& requests = parts.requests;
    std::map<json::string, SessionRequests::Entry> taken;
    if (reason == Reason::MANUALLY_STOPPED) {
        const auto handingOver = cancellations.holdHandOver();
        taken = requests.takeAll();
        cancellations.count();
        std::vector<std::string> ids;
        ids.reserve(taken.size());
        for (const auto& [id, entry] : taken) {
            // A caller that must know is told whether its own text was taken back.
            if (entry.withdrawn) {
                if (requests.withdrawTexts({std::string(id)}) > 0) entry.withdrawn->store(true);
            } else {
                ids.emplace_back(id);
            }
        }
        requests.withdrawTexts(ids);
    } else {
        const auto handingOver = cancellations.holdHandOver();
        taken = requests.takeAll();
        cancellations.countConnectionEnd();
    }
    // One at a time out of the map: an end that cannot be delivered goes back whole.
    while (!taken.empty()) requests.fail(taken.extract(taken.begin()), error);

    // A start still unanswered was ended above already (its start-reply handler completes the job
    // as not created); only jobs whose start was answered are still here.
    for (SessionPendingJobs::Taken& job : parts.jobs.takeAll())
        parts.jobs.endMade(std::move(job), [reason](const SessionPendingJobs::Taken& ended) {
            return cancelledJobMessage(ended, reason);
        });

    for (const Wait& wait : waits.takeAll()) contained([&] { (*wait)(reason); });

    parts.download.cancel(LinkJsonSession::cancellationError(reason), reason == Reason::CONNECTION_CLOSED);
}

json::object SessionCanceller::cancelledJobMessage(const SessionPendingJobs::Taken& job, Reason reason) {
    const json::object error = LinkJsonSession::cancellationJsonError(reason);
    json::object info;
    info.emplace("job_id", json::string(job.jobId));
    info.emplace("status", LinkJsonSession::JOB_STATUS_FAILED);
    info.emplace("status_detail", LinkJsonSession::cancellationStatusDetail(reason));
    info.emplace("error", error);
    json::object done;
    done.emplace("type", "JOB_DONE");
    done.emplace("error", error);
    done.emplace("request_id", job.requestId);
    done.emplace("job_info", std::move(info));
    return done;
}

json::object SessionCanceller::giveUpJob(const json::string& requestId) {
    // The job first: a start still unanswered then ends through its reply handler without finding
    // the job, so the job ends once, here.
    std::optional<SessionPendingJobs::Taken> job = parts.jobs.take(requestId);
    // A start still waiting in the send queue never leaves: the job does not run unobserved.
    parts.requests.withdrawTexts({std::string(requestId)});
    parts.requests.resolve(requestId, LinkJsonSession::makeFailedReply(
                                          requestId, LinkJsonSession::cancellationJsonError(Reason::MANUALLY_STOPPED)));
    SessionPendingJobs::Taken ended = job ? std::move(*job) : SessionPendingJobs::Taken{requestId, {}, "void"};
    // The time an announced end gave its JOB_DONE is over with the job.
    if (!ended.graceId.empty()) {
        parts.requests.resolve(ended.graceId,
                               LinkJsonSession::makeFailedReply(
                                   ended.graceId, LinkJsonSession::cancellationJsonError(Reason::MANUALLY_STOPPED)));
    }
    json::object done = cancelledJobMessage(ended, Reason::MANUALLY_STOPPED);
    if (ended.handler) parts.callbacks.deliver([handler = std::move(ended.handler), done] { handler(done); });
    return done;
}
