#include "session/detail/session_pending_jobs.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "jobs/model/abstract_measurement_job.hpp"
#include "jobs/model/jobinfo.hpp"
#include "session/detail/session_job_run.hpp"
#include "threads/thread_failure.hpp"
#include "threads/wait_interruption.hpp"

// One entry. The job object it lends is touched only under the entry's own lock, never under the
// registry's: the job's methods may be a script's own code, which may call back into the session
// (cancel, start another job). The lock is recursive so that such a call on the same thread, which
// comes back here, is not held by itself; on another thread it waits for the job's code to return.
struct SessionPendingJobs::Slot {
    std::recursive_mutex mutex;
    Entry entry;
    // Taken out: the job may be gone as soon as its end is delivered, so nothing touches it now.
    bool ended = false;
    // The id the start reply gave the job; empty until then.
    std::string jobId;
    std::optional<boost::json::object> announced;
    boost::json::string graceId;
};

void SessionPendingJobs::add(const boost::json::string& requestId, Entry entry) {
    auto slot = std::make_shared<Slot>();
    // Its own copy of the id, on the default storage: the caller's may live in the arena of a
    // message that its thread frees while the entry still lives on another.
    boost::json::string id(requestId.subview());
    std::lock_guard lock(mutex);
    // The place its end may be put aside in, kept before anything is registered.
    if (const std::size_t needed = entries.size() + stranded.size() + 1; stranded.capacity() < needed)
        stranded.reserve(2 * needed);
    slot->entry = std::move(entry);
    entries.insert_or_assign(std::move(id), std::move(slot));
}

std::shared_ptr<SessionPendingJobs::Slot> SessionPendingJobs::find(const boost::json::string& requestId) const {
    std::lock_guard lock(mutex);
    auto found = entries.find(requestId);
    return found == entries.end() ? nullptr : found->second;
}

void SessionPendingJobs::started(const boost::json::string& requestId, const JobInfo& info, const ArmGrace& arm) {
    const std::shared_ptr<Slot> slot = find(requestId);
    if (slot == nullptr) return;
    std::lock_guard lock(slot->mutex);
    if (slot->ended) return;
    if (slot->entry.job != nullptr) slot->entry.job->setLastJobInfo(info);
    slot->jobId = info.job_id;
    // Under the lock under which announce keeps what may be this job's.
    if (std::optional<boost::json::object> announced = claimAnnouncement(slot->jobId)) {
        slot->announced = std::move(*announced);
        // A limit that cannot be armed for want of memory leaves the job running as the reply
        // said, waiting for its JOB_DONE; a later announcement arms it again.
        if (slot->graceId.empty()) {
            if (const std::exception_ptr failure = ThreadFailure::contain([&] { slot->graceId = arm(requestId); }))
                ThreadFailure::report("could not arm the time limit of an announced end", failure);
        }
    }
}

std::optional<boost::json::object> SessionPendingJobs::claimAnnouncement(std::string_view jobId) {
    if (jobId.empty()) return std::nullopt;
    std::lock_guard lock(unclaimedMutex);
    const auto found =
        std::ranges::find(unclaimed, jobId, [](const auto& kept) { return std::string_view(kept.first); });
    if (found == unclaimed.end()) return std::nullopt;
    boost::json::object info = std::move(found->second);
    unclaimed.erase(found);
    return info;
}

std::shared_ptr<SessionJobRun> SessionPendingJobs::runOf(const boost::json::string& requestId) const {
    const std::shared_ptr<Slot> slot = find(requestId);
    if (slot == nullptr) return nullptr;
    std::lock_guard lock(slot->mutex);
    return slot->ended ? nullptr : slot->entry.run;
}

bool SessionPendingJobs::announce(std::string_view jobId, boost::json::object info, const ArmGrace& arm) {
    if (jobId.empty()) return false;
    std::vector<std::pair<boost::json::string, std::shared_ptr<Slot>>> slots;
    {
        std::lock_guard lock(mutex);
        slots.assign(entries.begin(), entries.end());
    }
    bool kept = false;
    for (auto& [requestId, slot] : slots) {
        std::lock_guard lock(slot->mutex);
        if (slot->ended) continue;
        if (slot->jobId.empty()) {
            // A job whose start reply has not named it yet may be the one announced. Kept under its
            // lock, under which its reply names it: the reply finds it, or this finds the reply's id.
            // One that cannot be kept for want of memory still leaves the job it names to be found.
            if (!kept) {
                if (const std::exception_ptr failure = ThreadFailure::contain([&] { keep(jobId, info); }))
                    ThreadFailure::report("could not keep an announced end", failure);
            }
            kept = true;
            continue;
        }
        if (slot->jobId != jobId) continue;
        if (kept) claimAnnouncement(jobId);
        slot->announced = std::move(info);
        // Under the entry's lock: an end that takes the entry meanwhile finds the limit and ends it.
        if (slot->graceId.empty()) slot->graceId = arm(requestId);
        return true;
    }
    return false;
}

void SessionPendingJobs::keep(std::string_view jobId, const boost::json::object& info) {
    std::lock_guard lock(unclaimedMutex);
    std::erase_if(unclaimed, [jobId](const auto& kept) { return kept.first == jobId; });
    unclaimed.emplace_back(std::string(jobId), info);
    if (unclaimed.size() > UNCLAIMED_ANNOUNCEMENTS) unclaimed.pop_front();
}

void SessionPendingJobs::markFailed(const boost::json::string& requestId, ErrorObject error) {
    const std::shared_ptr<Slot> slot = find(requestId);
    if (slot == nullptr) return;
    std::lock_guard lock(slot->mutex);
    if (!slot->ended && slot->entry.job != nullptr) {
        slot->entry.job->setFailed(std::move(error), JobStatusDetailEnum::RUNTIME_ERROR);
    }
}

void SessionPendingJobs::regrace(const boost::json::string& requestId, const ArmGrace& arm) {
    const std::shared_ptr<Slot> slot = find(requestId);
    if (slot == nullptr) return;
    std::lock_guard lock(slot->mutex);
    if (!slot->ended) slot->graceId = arm(requestId);
}

SessionPendingJobs::Taken SessionPendingJobs::end(boost::json::string& key, Slot& slot) {
    // Waits for the job's code still running on another thread for this entry.
    std::lock_guard lock(slot.mutex);
    AbstractMeasurementJob* job = slot.entry.job;
    // The id the job has now: as a rule the one the start reply gave it, which the entry holds
    // already, so that ending the job needs no memory. A copy (which may fail, and then the entry
    // stays whole) only for a job whose record says otherwise.
    std::string jobId;
    if (job == nullptr) {
        jobId = "void";
    } else if (const std::string& recorded = job->getLastJobInfo().job_id; recorded == slot.jobId) {
        jobId = std::move(slot.jobId);
    } else {
        try {
            jobId = recorded;
        } catch (const std::bad_alloc&) {
            // Ending the job must not fail: the id the entry knows it by stands in.
            jobId = std::move(slot.jobId);
        }
    }
    slot.ended = true;
    // The key is the entry's own copy of the id, on the default storage, for the same reason as
    // in add: whoever ends the job may still hold it after the caller blocked in it has returned
    // and freed its messages.
    return Taken{std::move(key),
                 std::move(slot.entry.handler),
                 std::move(jobId),
                 std::move(slot.entry.wake),
                 std::move(slot.announced),
                 std::move(slot.graceId)};
}

std::optional<SessionPendingJobs::Taken> SessionPendingJobs::take(const boost::json::string& requestId) {
    Node node;
    {
        std::lock_guard lock(mutex);
        node = entries.extract(requestId);
        if (node.empty()) return std::nullopt;
    }
    try {
        return end(node.key(), *node.mapped());
    } catch (const std::bad_alloc&) {
        // Back whole, without allocating: a later end (the connection's, the session's) ends it.
        std::lock_guard lock(mutex);
        entries.insert(std::move(node));
        throw;
    }
}

std::vector<SessionPendingJobs::Taken> SessionPendingJobs::takeAll() {
    std::map<boost::json::string, std::shared_ptr<Slot>> taken;
    std::vector<Taken> ended;
    {
        std::lock_guard lock(mutex);
        ended.reserve(entries.size() + stranded.size());
        taken.swap(entries);
        std::move(stranded.begin(), stranded.end(), std::back_inserter(ended));
        stranded.clear();
    }
    while (!taken.empty()) {
        Node node = taken.extract(taken.begin());
        try {
            ended.push_back(end(node.key(), *node.mapped()));
        } catch (const std::bad_alloc&) {
            // What could not be taken goes back whole, for the next end of them all.
            std::lock_guard lock(mutex);
            entries.insert(std::move(node));
            entries.merge(taken);
            break;
        }
    }
    return ended;
}

void SessionPendingJobs::strand(Taken&& taken) noexcept {
    std::lock_guard lock(mutex);
    // add kept the place: this never allocates.
    if (stranded.size() < stranded.capacity()) stranded.push_back(std::move(taken));
}

std::size_t SessionPendingJobs::strandedCount() const {
    std::lock_guard lock(mutex);
    return stranded.size();
}

std::optional<SessionPendingJobs::Taken> SessionPendingJobs::takeStranded() noexcept {
    std::lock_guard lock(mutex);
    if (stranded.empty()) return std::nullopt;
    // Popped, not swapped out: the places stay kept.
    std::optional<Taken> taken(std::move(stranded.back()));
    stranded.pop_back();
    return taken;
}

std::size_t SessionPendingJobs::size() const {
    std::lock_guard lock(mutex);
    return entries.size();
}

void SessionJobEnd::known(const boost::json::object& message) {
    std::lock_guard lock(mutex);
    if (this->message) return;
    this->message = message;
    changed.notify_all();
}

void SessionJobEnd::delivered(const boost::json::object& message) {
    std::lock_guard lock(mutex);
    if (!this->message) this->message = message;
    turnCame = true;
    changed.notify_all();
}

void SessionJobEnd::release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
}

void SessionJobEnd::keepWaiting(const std::function<void()>& registerAgain) {
    std::lock_guard lock(mutex);
    if (!left) registerAgain();
}

void SessionJobEnd::leave() {
    std::lock_guard lock(mutex);
    left = true;
}

bool SessionJobEnd::wait() {
    std::unique_lock lock(mutex);
    return WaitInterruption::wait(changed, lock, [this] { return message && (turnCame || released); }) ==
           WaitInterruption::Outcome::READY;
}

std::optional<boost::json::object> SessionJobEnd::end() const {
    std::lock_guard lock(mutex);
    return message;
}
