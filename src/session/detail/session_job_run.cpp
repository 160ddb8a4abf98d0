#include "session/detail/session_job_run.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "jobs/model/abstract_measurement_job.hpp"
#include "json_common/json_members.hpp"
#include "json_common/logging/diagnostic_line.hpp"
#include "json_common/memory/message_arena.hpp"
#include "session/detail/session_callback_queue.hpp"
#include "threads/user_code.hpp"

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

// The two kinds of live-data stream. A header of one kind describes only the rows of its own
// kind: an impedance stream running beside a DC stream never cuts it, nor the reverse.
enum class StreamKind { NONE, DC, EIS };

StreamKind kindOf(EventTypeEnum type) {
    switch (type) {
        case EventTypeEnum::LIVE_DATA_HEADER:
        case EventTypeEnum::LIVE_DATA_ROWS:
            return StreamKind::DC;
        case EventTypeEnum::LIVE_DATA_HEADER_EIS:
        case EventTypeEnum::LIVE_DATA_ROW_EIS:
        case EventTypeEnum::LIVE_DATA_WAVES:
            return StreamKind::EIS;
        default:
            return StreamKind::NONE;
    }
}

bool isHeader(EventTypeEnum type) {
    return type == EventTypeEnum::LIVE_DATA_HEADER || type == EventTypeEnum::LIVE_DATA_HEADER_EIS;
}

// The id an event names in its "job_info", or empty.
std::string_view namedJob(const json::object& event) {
    const json::object* info = JsonMembers::objectMember(event, "job_info");
    if (info == nullptr) return {};
    const json::string* id = JsonMembers::stringMember(*info, "job_id");
    return id == nullptr ? std::string_view{} : JsonMembers::view(*id);
}

constexpr std::size_t EVENT_TYPES = 11;

std::optional<std::size_t> slotOf(EventTypeEnum type) {
    const auto index = static_cast<std::size_t>(type);
    if (index >= EVENT_TYPES) return std::nullopt;
    return index;
}

}  // namespace

// Whose live data an event is, decided once per event, in the order events arrive:
// - An event that names a job (in its "job_info") is that job's.
// - A header that names no job is taken as ours when the job listens to its kind of stream: nothing
//   tells otherwise. Of a kind the job does not listen to, it is another job's. Ours, it opens our
//   stream of its kind; rows of that kind that name no job are then ours, until our end or until
//   another job's header of the same kind comes: the rows after it are that job's, up to its end
//   (or our next header), after which the rows that name no job are ours again.
// - Rows before any header of ours belong to a stream that began before this run: not taken.
// - A LIVE_DATA_FINISHED that names no job ends the stream the latest header opened.
// Until the start reply has named the job, an event that names a job cannot be told to be ours or
// not: from the first of them on, every live-data event is held (at most HELD_BYTE_LIMIT of them;
// the rest is dropped and the drop told on standard error if it was ours), and once the job is named
// the held events are decided by these rules, in their order, before anything that came after the
// reply.
struct SessionJobRun::Stream {
    using Listeners = std::shared_ptr<const std::vector<EventCallback>>;
    // The live data kept while the start reply has not named the job: the workstation answers a
    // start within a request's time limit, in which it sends far less than this.
    static constexpr std::size_t HELD_BYTE_LIMIT = std::size_t{1} << 20;
    // The jobs whose streams of one kind may interrupt ours and still be followed to their ends.
    static constexpr std::size_t MOST_INTERRUPTIONS = 8;

    struct Kind {
        // A header of ours opened this kind's stream, and our end has not come.
        bool open = false;
        // Jobs whose header of this kind came after ours and whose end has not come.
        std::vector<std::string> interruptions;
        // More of them came than are followed: closed until our next header.
        bool crowded = false;

        bool current() const { return open && interruptions.empty() && !crowded; }
        void reopen() {
            open = true;
            interruptions.clear();
            crowded = false;
        }
        void interrupt(std::string_view by) {
            if (!open || std::ranges::find(interruptions, by) != interruptions.end()) return;
            if (interruptions.size() < MOST_INTERRUPTIONS) {
                interruptions.emplace_back(by);
            } else {
                crowded = true;
            }
        }
        void ended(std::string_view job) { std::erase(interruptions, job); }
    };

    struct Held {
        EventTypeEnum type;
        json::object event;
    };

    std::mutex mutex;
    // The job's callbacks by event type, replaced whole when one is added or removed.
    std::array<Listeners, EVENT_TYPES> listeners;
    // The start reply has named the job (jobId, empty when it named none).
    bool named = false;
    std::string jobId;
    Kind dc;
    Kind eis;
    // Whose stream the latest header opened, for an end that names no job: nobody's (none since,
    // or it has ended), ours, or another job's (latestOther).
    enum class Latest { NONE, OURS, OTHER } latest = Latest::NONE;
    std::string latestOther;
    // Our LIVE_DATA_FINISHED came, and no header of ours since.
    bool ownEnded = false;
    bool holding = false;
    std::vector<Held> held;
    std::size_t heldBytes = 0;
    std::size_t dropped = 0;

    Kind& state(StreamKind kind) { return kind == StreamKind::DC ? dc : eis; }

    // The job's callbacks that take `event`, or null when it is not the job's (or is held). Called
    // for each event once, on the thread that hands events on.
    Listeners admit(EventTypeEnum type, const json::object& event) {
        const std::optional<std::size_t> slot = slotOf(type);
        if (!slot) return nullptr;
        std::lock_guard lock(mutex);
        const StreamKind kind = kindOf(type);
        if (kind == StreamKind::NONE && type != EventTypeEnum::LIVE_DATA_FINISHED) return listeners[*slot];
        const std::string_view names = namedJob(event);
        if (!named && (holding || !names.empty())) {
            hold(type, event);
            return nullptr;
        }
        return follows(type, kind, names) ? listeners[*slot] : nullptr;
    }

    // With the mutex held: the job listens to events of this kind of stream.
    bool listensTo(StreamKind kind) const {
        for (std::size_t type = 0; type < EVENT_TYPES; ++type) {
            if (listeners[type] != nullptr && kindOf(static_cast<EventTypeEnum>(type)) == kind) return true;
        }
        return false;
    }

    // With the mutex held.
    bool follows(EventTypeEnum type, StreamKind kind, std::string_view names) {
        const bool ours = names.empty() || names == jobId;
        if (isHeader(type)) {
            // Ours when it names this job, or names none and is of a kind the job listens to. One that
            // names none of another kind opens another job's stream, which the next unnamed end ends.
            if (ours && (!names.empty() || listensTo(kind))) {
                state(kind).reopen();
                ownEnded = false;
                latest = Latest::OURS;
                return true;
            }
            state(kind).interrupt(names);
            latest = Latest::OTHER;
            latestOther = names;
            return false;
        }
        if (kind != StreamKind::NONE) {
            if (!names.empty()) return ours && !ownEnded;
            return state(kind).current();
        }
        // LIVE_DATA_FINISHED.
        if (names.empty()) {
            if (latest == Latest::OTHER) {
                endOther(std::string(latestOther));
                return false;
            }
            if (latest == Latest::NONE && !dc.current() && !eis.current()) return false;
        } else if (!ours) {
            endOther(names);
            return false;
        }
        dc = Kind{};
        eis = Kind{};
        ownEnded = true;
        latest = Latest::NONE;
        return true;
    }

    void endOther(std::string_view job) {
        dc.ended(job);
        eis.ended(job);
        if (latest == Latest::OTHER && latestOther == job) latest = Latest::NONE;
    }

    // With the mutex held: a copy on the heap (the event's own storage is its message's, which goes
    // with it), charged what it takes.
    void hold(EventTypeEnum type, const json::object& event) {
        if (dropped > 0 || heldBytes >= HELD_BYTE_LIMIT) {
            ++dropped;
            return;
        }
        holding = true;
        const std::size_t before = MessageArena::takenOnThisThread();
        held.push_back(Held{type, json::object(event, json::storage_ptr(&MessageArena::countedHeap()))});
        heldBytes += MessageArena::takenOnThisThread() - before + sizeof(Held);
    }

    // Names the job once; what was held is to be decided now, in its order.
    std::vector<Held> name(std::string_view id, std::size_t& droppedHeld) {
        std::lock_guard lock(mutex);
        droppedHeld = 0;
        if (named) return {};
        named = true;
        jobId = id;
        holding = false;
        droppedHeld = std::exchange(dropped, 0);
        heldBytes = 0;
        return std::exchange(held, {});
    }

    // True when the rows that name no job are ours now.
    bool oursNow() {
        std::lock_guard lock(mutex);
        return dc.current() || eis.current();
    }

    void dropHeld() {
        std::vector<Held> gone;
        std::lock_guard lock(mutex);
        gone.swap(held);
        heldBytes = 0;
    }

    void listen(EventTypeEnum type, const EventCallback& callback) {
        const std::optional<std::size_t> slot = slotOf(type);
        if (!slot) return;
        std::lock_guard lock(mutex);
        const Listeners& current = listeners[*slot];
        if (current && std::ranges::find(*current, callback) != current->end()) return;
        auto next = current ? std::make_shared<std::vector<EventCallback>>(*current)
                            : std::make_shared<std::vector<EventCallback>>();
        next->push_back(callback);
        listeners[*slot] = std::move(next);
    }

    // True when the callback was there.
    bool unlisten(EventTypeEnum type, const EventCallback& callback) {
        const std::optional<std::size_t> slot = slotOf(type);
        if (!slot) return false;
        std::lock_guard lock(mutex);
        const Listeners& current = listeners[*slot];
        if (!current || std::ranges::find(*current, callback) == current->end()) return false;
        auto next = std::make_shared<std::vector<EventCallback>>(*current);
        std::erase(*next, callback);
        listeners[*slot] = next->empty() ? nullptr : Listeners(std::move(next));
        return true;
    }

    // The job's callbacks that are left go, once the lock is released.
    void dropListeners() {
        std::array<Listeners, EVENT_TYPES> gone;
        std::lock_guard lock(mutex);
        gone.swap(listeners);
    }
};

namespace {

// One event of the session for the run: the job's callbacks of its type get it if it is the job's.
// Each is called on its own: what one throws does not hide the event from the next.
void handOn(SessionJobRun::Stream& stream, SessionEventRegistration& calls, EventTypeEnum type,
            const json::object& event) {
    const SessionEventRegistration::Call call(calls);
    if (!call.admitted()) return;
    const SessionJobRun::Stream::Listeners targets = stream.admit(type, event);
    if (!targets) return;
    for (const SessionEventRegistry::EventCallback& callback : *targets) callUserCode([&] { (*callback)(event); });
}

}  // namespace

std::shared_ptr<SessionJobRun> SessionJobRun::claim(SessionEventRegistry& session, AbstractMeasurementJob& job) {
    RunningJobs& running = runningJobs();
    {
        std::lock_guard lock(running.mutex);
        if (!running.jobs.insert(&job).second) return nullptr;
    }
    try {
        std::shared_ptr<SessionJobRun> run = std::make_shared<SessionJobRun>(Private{}, session, job);
        job.beginRun();
        return run;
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
      calls(std::make_shared<SessionEventRegistration>()) {}

SessionJobRun::~SessionJobRun() {
    end();
}

void SessionJobRun::registerLiveData() {
    job.setEventHandlers(*this);
    // The streams are followed whichever of their events the job itself listens to.
    std::lock_guard lock(mutex);
    if (ended) return;
    for (const EventTypeEnum type :
         {EventTypeEnum::LIVE_DATA_HEADER, EventTypeEnum::LIVE_DATA_HEADER_EIS, EventTypeEnum::LIVE_DATA_FINISHED}) {
        follow(type);
    }
}

void SessionJobRun::follow(EventTypeEnum type) {
    auto [entry, fresh] = followed.try_emplace(type);
    if (!fresh) return;
    entry->second = std::make_shared<EventHandler>(
        [stream = stream, calls = calls, type](const json::object& event) { handOn(*stream, *calls, type, event); });
    session.setEventHandler(type, entry->second);
}

void SessionJobRun::started(std::string_view jobId) {
    std::size_t dropped = 0;
    const std::vector<Stream::Held> held = stream->name(jobId, dropped);
    for (const Stream::Held& event : held) handOn(*stream, *calls, event.type, event.event);
    if (dropped > 0 && stream->oursNow()) {
        DiagnosticLine::standardError() << "live data of job " << jobId
                                        << " that came before its start reply went past " << Stream::HELD_BYTE_LIMIT
                                        << " bytes: " << dropped << " of its events were dropped" << std::endl;
    }
}

void SessionJobRun::setEventHandler(EventTypeEnum type, const EventCallback& callback) {
    std::lock_guard lock(mutex);
    if (ended || !callback) return;
    stream->listen(type, callback);
    follow(type);
}

void SessionJobRun::clearEventHandler(EventTypeEnum type, const EventCallback& callback) {
    if (!stream->unlisten(type, callback)) return;
    // A call that took the callback before it was removed may still run on the callback thread. A
    // callback thread, this session's or another's, must not wait: the call may be waiting for it.
    if (!SessionCallbackQueue::runsOnAnyCallbackThread()) calls->waitUntilIdle();
}

void SessionJobRun::quiesce() noexcept {
    calls->retire();
    calls->waitUntilIdle();
}

void SessionJobRun::end() noexcept {
    std::map<EventTypeEnum, EventCallback> left;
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
    try {
        stream->dropListeners();
        stream->dropHeld();
    } catch (...) {
        DiagnosticLine::standardError() << "exception while removing a live-data handler of a job" << std::endl;
    }
    {
        std::lock_guard lock(mutex);
        left.swap(followed);
    }
    for (const auto& [type, callback] : left) {
        try {
            session.clearEventHandler(type, callback);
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
