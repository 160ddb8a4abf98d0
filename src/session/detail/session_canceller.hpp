#pragma once

#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <cstddef>

#include "session/detail/session_cancellations.hpp"
#include "session/detail/session_pending_jobs.hpp"
#include "session/detail/session_pending_waits.hpp"
#include "session/link_json_session.hpp"

struct SessionParts;

// Owns a client session's manual cancellations (counted, so that they reach calls not registered
// yet) and the blocking waits that no request or job entry ends; ends everything pending at once.
// See LinkJsonSession's cancellation members for the promises.
class SessionCanceller {
public:
    using Reason = LinkJsonSession::CancellationReason;
    using Wait = LinkJsonSession::PendingOperation;

    explicit SessionCanceller(SessionParts& parts) : parts(parts) {}

    SessionCancellations& calls() { return cancellations; }
    void addWait(const Wait& wait) { waits.add(wait); }
    void removeWait(const Wait& wait) { waits.remove(wait); }
    std::size_t waitCount() const { return waits.size(); }

    void cancelAll(Reason reason);
    boost::json::object giveUpJob(const boost::json::string& requestId);

private:
    // The made-up JOB_DONE of a job that a cancellation (or the caller's giving up) ended.
    static boost::json::object cancelledJobMessage(const SessionPendingJobs::Taken& job, Reason reason);

    SessionParts& parts;
    SessionCancellations cancellations;
    SessionPendingWaits<Reason> waits;
};
