#pragma once

#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json_common/logging/error_object.hpp"

class AbstractMeasurementJob;
class SessionJobRun;
struct JobInfo;

// The started jobs of a session that wait for their JOB_DONE, by the request id of their start.
// Every way a job ends (its JOB_DONE, a refused or failed start, a cancellation) takes its entry out
// here, and only the one that took it calls its handler: each job ends exactly once.
//
// The job object an entry lends is written (the start reply's information, a mark that it could
// not be read) and read (by a cancellation) under the entry's own lock, never under the registry's,
// so the worker and a cancelling thread never touch it at once, and the job's own code may call
// back into the session. Once an entry is taken out, nothing touches its job any more.
class SessionPendingJobs {
public:
    using Handler = std::function<void(const boost::json::object&)>;
    struct Entry {
        Handler handler;
        AbstractMeasurementJob* job = nullptr;
        // The run of `job` that learns the job's id from the start reply; may be null.
        std::shared_ptr<SessionJobRun> run;
        // Told of the end at once, on the thread that ends the job, before `handler` is queued for
        // the callback thread; may be empty. Wakes nothing but a caller blocked in the job.
        Handler wake;
    };
    // What was taken out: the handler, and the job id the job had then ("void" when the entry lent
    // no job).
    struct Taken {
        boost::json::string requestId;
        Handler handler;
        std::string jobId;
        Handler wake = {};
        // What the workstation announced of the job's end before its JOB_DONE, if it did, and the
        // id of the time limit that the announcement armed (empty: none).
        std::optional<boost::json::object> announced = {};
        boost::json::string graceId = {};
    };

    // Arms the time limit of the announced end of the job started by the request given, and
    // returns the limit's id.
    using ArmGrace = std::function<boost::json::string(const boost::json::string& requestId)>;

    // A second entry under the same id replaces the first, which is dropped uncalled.
    void add(const boost::json::string& requestId, Entry entry);
    // The start reply's information goes to the job; nothing when the job has ended. Its id is what
    // the job is known by from now on: an end announced under that id before the reply came is the
    // job's, and `arm` arms the time limit its JOB_DONE has.
    void started(const boost::json::string& requestId, const JobInfo& info, const ArmGrace& arm);
    // The run of the job that waits, if it has one and has not ended.
    std::shared_ptr<SessionJobRun> runOf(const boost::json::string& requestId) const;
    // The workstation announced the end of the job it knows as `jobId` (its job information
    // `info`): kept for the job that waits, the latest one counting, and at the first announcement
    // `arm` arms the time limit its JOB_DONE has. False when no waiting job has that id. While a
    // job waits whose start reply has not named it yet, the announcement is also kept for it (the
    // latest UNCLAIMED_ANNOUNCEMENTS of them), for its reply to claim.
    bool announce(std::string_view jobId, boost::json::object info, const ArmGrace& arm);
    static constexpr std::size_t UNCLAIMED_ANNOUNCEMENTS = 16;
    // The time limit of the job's announced end is armed again (by `arm`), unless the job has ended.
    void regrace(const boost::json::string& requestId, const ArmGrace& arm);
    // Marks the job failed with `error` while it still waits.
    void markFailed(const boost::json::string& requestId, ErrorObject error);
    // The entry, taken out; none when the job has ended already.
    std::optional<Taken> take(const boost::json::string& requestId);
    // Every entry, taken out at once, and every end put aside by strand; what is added meanwhile
    // stays.
    std::vector<Taken> takeAll();
    // Puts aside a job whose end could not be delivered (no memory for it), for the connection's
    // end or the session's to end it. Allocates nothing: every entry has its place kept from add on.
    void strand(Taken&& taken) noexcept;
    // One of the ends put aside, taken out again; none when none waits.
    std::optional<Taken> takeStranded() noexcept;
    std::size_t strandedCount() const;
    std::size_t size() const;

private:
    struct Slot;
    using Node = std::map<boost::json::string, std::shared_ptr<Slot>>::node_type;
    std::shared_ptr<Slot> find(const boost::json::string& requestId) const;
    // Marks the slot taken out, once the job's code running for it elsewhere has returned; `key`
    // (the entry's own) goes with it. Nothing changes when it throws.
    static Taken end(boost::json::string& key, Slot& slot);

    // Keeps the announcement of the end of `jobId` for a start reply still to come.
    void keep(std::string_view jobId, const boost::json::object& info);
    // Takes out the announcement kept for `jobId`, if there is one.
    std::optional<boost::json::object> claimAnnouncement(std::string_view jobId);

    mutable std::mutex mutex;
    std::map<boost::json::string, std::shared_ptr<Slot>> entries;
    // Announced ends that named no waiting job, oldest first. Its lock is taken under an entry's,
    // never the other way round.
    std::mutex unclaimedMutex;
    std::deque<std::pair<std::string, boost::json::object>> unclaimed;
    // Its capacity is kept at least the entries and the stranded ends together.
    std::vector<Taken> stranded;
};

// The end of a job whose caller blocks until it ends. The end is known the moment the job's entry
// is taken out, on whichever thread takes it; the caller still waits for the end's turn on the
// callback thread, behind the live data of the job that arrived before it, unless a cancellation
// or the connection's end releases the wait. That callback thread may itself be waiting, in a job
// of another session whose callback thread waits in this one: only a release that does not go
// through a callback thread ends such a pair.
class SessionJobEnd {
public:
    // The end, told by the thread that takes the job out; the first end counts.
    void known(const boost::json::object& message);
    // The end's turn came on the callback thread.
    void delivered(const boost::json::object& message);
    // A cancellation or the connection's end: the caller no longer waits for the callback thread,
    // only for the end to be known.
    void release();
    // A close by the workstation, which leaves the end its turn: `registerAgain` is called, with
    // this end's lock held, to register the release for a later cancel, unless the caller has left.
    void keepWaiting(const std::function<void()>& registerAgain);
    // The caller no longer waits: nothing registers a release for it from now on.
    void leave();
    // Waits until the end is known and delivered or released, or the caller gives up
    // (WaitInterruption): then false.
    bool wait();
    // The end, if known.
    std::optional<boost::json::object> end() const;

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::optional<boost::json::object> message;
    bool turnCame = false;
    bool released = false;
    bool left = false;
};
