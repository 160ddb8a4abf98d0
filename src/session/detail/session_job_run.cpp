#include "session/detail/session_job_run.hpp"

#include <pthread.h>

#include <exception>
#include <set>
#include <vector>

#include "jobs/model/abstract_measurement_job.hpp"
#include "json_common/json_members.hpp"
#include "json_common/logging/diagnostic_line.hpp"

namespace json = boost::json;

namespace {

// The job objects that run now, on any session.
struct RunningJobs {
    std::mutex mutex;
    std::set<const AbstractMeasurementJob*> jobs;

    // Refused only when the system is out of memory: a fork then risks what it always did. Called
    // once, when the set is in place for the handlers to find.
    static bool followForks() { return pthread_atfork(&lockForFork, &unlockAfterFork, &unlockAfterFork) == 0; }

    // Held while the process is copied, so a forked child finds the set whole and its lock free
    // (a thread of the parent might have held it just then). The child keeps the parent's
    // entries: those job objects are still the parent's runs, and the child leaves them alone.
    static void lockForFork();
    static void unlockAfterFork();
};

// Made while the library is loaded, before any of its threads can run, and its fork handlers
// registered right after: made on first use instead, a fork while another thread was making it would leave the
// child waiting for ever on a construction that nobody finishes, or without handlers for the lock.
// It needs nothing of another file's statics. Never destroyed: the fork handlers refer to it for as
// long as the process lives.
RunningJobs* const runningNow = new RunningJobs;
// Only once the set can be found: a fork between the two would find nothing to lock.
[[maybe_unused]] const bool runningNowFollowsForks = RunningJobs::followForks();

void RunningJobs::lockForFork() {
    runningNow->mutex.lock();
}

void RunningJobs::unlockAfterFork() {
    runningNow->mutex.unlock();
}

RunningJobs& runningJobs() {
    return *runningNow;
}

bool isHeader(EventTypeEnum type) {
    return type == EventTypeEnum::LIVE_DATA_HEADER || type == EventTypeEnum::LIVE_DATA_HEADER_EIS;
}

bool isStreamPart(EventTypeEnum type) {
    return type == EventTypeEnum::LIVE_DATA_ROWS || type == EventTypeEnum::LIVE_DATA_ROW_EIS ||
           type == EventTypeEnum::LIVE_DATA_WAVES;
}

// The id a header event names in its "job_info", or empty.
std::string_view headerJobId(const json::object& event) {
    const json::object* info = JsonMembers::objectMember(event, "job_info");
    if (info == nullptr) return {};
    const json::string* id = JsonMembers::stringMember(*info, "job_id");
    return id == nullptr ? std::string_view{} : JsonMembers::view(*id);
}

}  // namespace

struct SessionJobRun::Stream {
    std::mutex mutex;
    // Empty until the start reply names the job.
    std::string jobId;
    // A header of this job came, and no other header since.
    bool open = false;
    // Its LIVE_DATA_FINISHED came.
    bool finished = false;

    // Several callbacks of one run may see the same event (the job's and the run's own watcher),
    // in no fixed order, so each event moves the state the same way however often it is seen.
    // Events of one session arrive one at a time, in order; the mutex only orders the start
    // reply, which names the job on another thread.
    bool admits(EventTypeEnum type, const json::object& event) {
        std::lock_guard lock(mutex);
        if (isHeader(type)) {
            const std::string_view named = headerJobId(event);
            // The start reply is read before any event that follows it is handled: a header
            // that names a job while ours is not named yet is another job's.
            open = named.empty() || named == jobId;
            finished = false;
            return open;
        }
        if (isStreamPart(type)) return open && !finished;
        if (type == EventTypeEnum::LIVE_DATA_FINISHED) {
            finished = true;
            return open;
        }
        return true;
    }
};

std::shared_ptr<SessionJobRun> SessionJobRun::claim(SessionEventRegistry& session, AbstractMeasurementJob& job) {
    RunningJobs& running = runningJobs();
    {
        std::lock_guard lock(running.mutex);
        if (!running.jobs.insert(&job).second) return nullptr;
    }
    try {
        return std::make_shared<SessionJobRun>(Private{}, session, job);
    } catch (...) {
        std::lock_guard lock(running.mutex);
        running.jobs.erase(&job);
        throw;
    }
}

ErrorObject SessionJobRun::alreadyRunningError() {
    // The caller's own doing, and nothing was sent: an ordinary refusal of the job given.
    return ErrorObject(ErrorCodeEnum::INVALID_PARAMETER, "invalid parameter '{0}': {1}", "job",
                       "the job object is running already; wait for its end, or run a copy of it");
}

SessionJobRun::SessionJobRun(Private, SessionEventRegistry& session, AbstractMeasurementJob& job)
    : session(session),
      job(job),
      stream(std::make_shared<Stream>()),
      calls(std::make_shared<SessionEventRegistration>()),
      watcher(std::make_shared<EventHandler>([](const json::object&) {})) {}

SessionJobRun::~SessionJobRun() {
    end();
}

void SessionJobRun::registerLiveData() {
    job.setEventHandlers(*this);
    // The stream is followed whichever of its events the job itself listens to.
    for (const EventTypeEnum type :
         {EventTypeEnum::LIVE_DATA_HEADER, EventTypeEnum::LIVE_DATA_HEADER_EIS, EventTypeEnum::LIVE_DATA_FINISHED}) {
        setEventHandler(type, watcher);
    }
}

void SessionJobRun::started(std::string_view jobId) {
    std::lock_guard lock(stream->mutex);
    stream->jobId = jobId;
}

void SessionJobRun::setEventHandler(EventTypeEnum type, const EventCallback& callback) {
    std::lock_guard lock(mutex);
    if (ended) return;
    auto [entry, fresh] = registered.try_emplace({type, callback});
    if (!fresh) return;
    entry->second =
        std::make_shared<EventHandler>([stream = stream, calls = calls, type, callback](const json::object& event) {
            const SessionEventRegistration::Call call(*calls);
            if (call.admitted() && stream->admits(type, event)) (*callback)(event);
        });
    session.setEventHandler(type, entry->second);
}

void SessionJobRun::clearEventHandler(EventTypeEnum type, const EventCallback& callback) {
    EventCallback wrapped;
    {
        std::lock_guard lock(mutex);
        auto found = registered.find({type, callback});
        if (found == registered.end()) return;
        wrapped = std::move(found->second);
        registered.erase(found);
    }
    session.clearEventHandler(type, wrapped);
}

void SessionJobRun::quiesce() noexcept {
    calls->retire();
    calls->waitUntilIdle();
}

void SessionJobRun::end() noexcept {
    {
        std::lock_guard lock(mutex);
        if (ended) return;
        // Nothing registers after this; what the job clears below is still found.
        ended = true;
    }
    try {
        job.removeEventHandlers(*this);
    } catch (const std::exception& e) {
        DiagnosticLine::standardError() << "exception while removing the live-data handlers of a job: " << e.what()
                                        << std::endl;
    } catch (...) {
        DiagnosticLine::standardError() << "exception while removing the live-data handlers of a job" << std::endl;
    }
    std::vector<std::pair<EventTypeEnum, EventCallback>> left;
    {
        std::lock_guard lock(mutex);
        for (auto& [key, wrapped] : registered) left.emplace_back(key.first, std::move(wrapped));
        registered.clear();
    }
    for (const auto& [type, wrapped] : left) {
        try {
            session.clearEventHandler(type, wrapped);
        } catch (...) {
            DiagnosticLine::standardError() << "exception while removing a live-data handler of a job" << std::endl;
        }
    }
    // A call that started before the removal may still run on the callback thread while this
    // runs on another: the job must not be given back before it has left.
    calls->retire();
    calls->waitUntilIdle();
    RunningJobs& running = runningJobs();
    std::lock_guard lock(running.mutex);
    running.jobs.erase(&job);
}
