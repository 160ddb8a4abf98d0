/*
 * Keeps a table of job requests keyed by request id, with one mutex guarding each access. An entry
 * goes in with add, may be updated through started or markFailed, and leaves through take or
 * takeAll. Handlers are moved out to the caller and not called here, so none of them runs under
 * the mutex.
 */
#include "session/session_pending_jobs.hpp"

#include <utility>

#include "jobs/abstract_measurement_job.hpp"
#include "jobs/common/jobinfo.hpp"
#include "session/session_job_run.hpp"

void SessionPendingJobs::add(const boost::json::string& requestId, Entry entry) {
    std::lock_guard lock(mutex);
    // A repeated id replaces the earlier entry, whose handler is then dropped uncalled.
    entries.insert_or_assign(requestId, std::move(entry));
}

void SessionPendingJobs::started(const boost::json::string& requestId, const JobInfo& info) {
    std::lock_guard lock(mutex);
    auto found = entries.find(requestId);
    if (found == entries.end()) return;
    if (found->second.job != nullptr) found->second.job->setLastJobInfo(info);
    if (found->second.run != nullptr) found->second.run->started(info.job_id);
}

// The entry stays in the table after this: its handler still has to be fetched with take.
void SessionPendingJobs::markFailed(const boost::json::string& requestId, ErrorObject error) {
    std::lock_guard lock(mutex);
    auto found = entries.find(requestId);
    if (found != entries.end() && found->second.job != nullptr) {
        found->second.job->setFailed(std::move(error), JobStatusDetailEnum::RUNTIME_ERROR);
    }
}

namespace {

SessionPendingJobs::Taken takeOut(const boost::json::string& requestId, SessionPendingJobs::Entry& entry) {
    return SessionPendingJobs::Taken{requestId, std::move(entry.handler),
                                     entry.job != nullptr ? entry.job->getLastJobInfo().job_id : std::string("void")};
}

}  // namespace

std::optional<SessionPendingJobs::Taken> SessionPendingJobs::take(const boost::json::string& requestId) {
    std::lock_guard lock(mutex);
    auto found = entries.find(requestId);
    if (found == entries.end()) return std::nullopt;
    // Has to come before the erase, which destroys the key and the entry read here.
    Taken taken = takeOut(found->first, found->second);
    entries.erase(found);
    return taken;
}

std::vector<SessionPendingJobs::Taken> SessionPendingJobs::takeAll() {
    std::lock_guard lock(mutex);
    std::vector<Taken> taken;
    taken.reserve(entries.size());
    for (auto& [id, entry] : entries) taken.push_back(takeOut(id, entry));
    entries.clear();
    return taken;
}

std::size_t SessionPendingJobs::size() const {
    std::lock_guard lock(mutex);
    return entries.size();
}
