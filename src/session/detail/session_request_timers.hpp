#pragma once

#include <boost/json/string.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// The deadlines of a session's requests in flight, all served by one timer on the watchdog
// thread, armed for the earliest. A request's end only takes out its entry, on whichever thread
// ends it; what it left in the order of deadlines is swept once it is due, or in a batch when
// such leftovers outnumber the requests in flight. So a request costs one entry and no timer or
// coroutine of its own, and nothing outlives the request.
//
// Everything is guarded: requests are armed and ended on any thread. The timer itself is the
// watchdog's, touched only on its thread; this only tells when it has to be set again.
class SessionRequestTimers {
public:
    using Clock = std::chrono::steady_clock;

    // Arms the limit of `requestId` (again, replacing its earlier one). True when the watchdog
    // must post a reschedule: the deadline is now the earliest and no reschedule is on its way.
    [[nodiscard]] bool arm(const boost::json::string& requestId, Clock::time_point deadline);
    // The request ended another way. True when the watchdog must post a reschedule: the last
    // request in flight ended, so the timer is left with nothing to wait for.
    [[nodiscard]] bool ended(const boost::json::string& requestId);
    // On the watchdog thread, in the reschedule: the earliest deadline left, which the timer is
    // set for now.
    std::optional<Clock::time_point> reschedule();
    // On the watchdog thread, when the timer ran out: takes out the requests due by `now` and
    // returns them; `next` is the earliest deadline left, which the timer is set for now.
    std::vector<boost::json::string> takeDue(Clock::time_point now, std::optional<Clock::time_point>& next);
    // The watchdog is stopping: limits armed from now on are dropped until clear.
    void refuse();
    // After the watchdog thread was joined: nothing is left, and limits are armed again, to be
    // served once the watchdog starts.
    void clear();
    // Requests whose limit is armed.
    std::size_t size() const;

private:
    struct Due {
        Clock::time_point deadline;
        // Tells a live entry from one left by an ended request or replaced by a later arm.
        std::uint64_t arming;
        boost::json::string requestId;
    };
    // With the mutex held.
    bool isLive(const Due& due) const;
    // Drops the leftovers of ended requests from the top and sets the deadline the timer waits for.
    std::optional<Clock::time_point> settleSchedule();
    void sweep();

    mutable std::mutex mutex;
    std::unordered_map<boost::json::string, std::uint64_t> live;
    // A min-heap by deadline; entries whose request ended stay until swept.
    std::vector<Due> order;
    std::uint64_t armings = 0;
    // What the watchdog's timer is, or is about to be, set for.
    std::optional<Clock::time_point> scheduled;
    bool reschedulePosted = false;
    bool accepting = true;
};
