/*
 * Tracks request deadlines in a map of live armings and a heap ordered by time, where a heap entry
 * counts only while its arming number matches the map's. When arming or ending a request returns
 * true, the caller has to bring about one reschedule call, which clears the posted flag and yields
 * the time to wait for. Once that time comes, takeDue hands back the expired ids and the next
 * deadline.
 */
#include "session/detail/session_request_timers.hpp"

#include <algorithm>
#include <utility>

namespace json = boost::json;

namespace {

// Later deadlines sink: the heap's top is the earliest.
constexpr auto LATER = [](const auto& a, const auto& b) { return a.deadline > b.deadline; };

// Leftovers of ended requests are swept in a batch once they outnumber the requests in flight by
// this much: the order stays within a fixed multiple of what is in flight, at a constant cost per
// end.
constexpr std::size_t SWEEP_SLACK = 64;

}  // namespace

bool SessionRequestTimers::arm(const json::string& requestId, Clock::time_point deadline) {
    std::lock_guard lock(mutex);
    if (!accepting) return false;
    // An id armed twice, as 1 and then 2, is in the heap twice, but the map holds 2, so the first
    // entry no longer counts.
    const std::uint64_t arming = ++armings;
    live.insert_or_assign(requestId, arming);
    order.push_back(Due{deadline, arming, requestId});
    std::ranges::push_heap(order, LATER);
    // The scheduled time may still be that of an ended request: the wake-up then comes early and
    // takeDue settles the next one.
    if (scheduled && *scheduled <= deadline) return false;
    scheduled = deadline;
    // A reschedule already posted reads the heap when it runs, so it picks up this earlier
    // deadline too.
    if (reschedulePosted) return false;
    reschedulePosted = true;
    return true;
}

bool SessionRequestTimers::ended(const json::string& requestId) {
    std::lock_guard lock(mutex);
    if (live.erase(requestId) == 0) return false;
    if (live.empty()) {
        // What a burst of requests grew is given back once it is over.
        if (order.capacity() > SWEEP_SLACK * SWEEP_SLACK) {
            order = {};
            live = {};
        } else {
            order.clear();
        }
        if (!accepting || !scheduled) return false;
        scheduled.reset();
        if (reschedulePosted) return false;
        reschedulePosted = true;
        return true;
    }
    // With 10 requests live, the sweep starts at 85 heap entries, since 2 * 10 + 64 is 84.
    if (order.size() > 2 * live.size() + SWEEP_SLACK) sweep();
    return false;
}

std::optional<SessionRequestTimers::Clock::time_point> SessionRequestTimers::reschedule() {
    std::lock_guard lock(mutex);
    reschedulePosted = false;
    return settleSchedule();
}

std::vector<json::string> SessionRequestTimers::takeDue(Clock::time_point now, std::optional<Clock::time_point>& next) {
    std::vector<json::string> due;
    std::lock_guard lock(mutex);
    while (!order.empty() && order.front().deadline <= now) {
        std::ranges::pop_heap(order, LATER);
        Due& top = order.back();
        if (isLive(top)) {
            // Looks the id up, so it has to come before the move below.
            live.erase(top.requestId);
            due.push_back(std::move(top.requestId));
        }
        order.pop_back();
    }
    next = settleSchedule();
    return due;
}

void SessionRequestTimers::refuse() {
    std::lock_guard lock(mutex);
    accepting = false;
}

void SessionRequestTimers::clear() {
    std::lock_guard lock(mutex);
    live.clear();
    order.clear();
    scheduled.reset();
    reschedulePosted = false;
    accepting = true;
}

std::size_t SessionRequestTimers::size() const {
    std::lock_guard lock(mutex);
    return live.size();
}

bool SessionRequestTimers::isLive(const Due& due) const {
    auto found = live.find(due.requestId);
    return found != live.end() && found->second == due.arming;
}

std::optional<SessionRequestTimers::Clock::time_point> SessionRequestTimers::settleSchedule() {
    while (!order.empty() && !isLive(order.front())) {
        std::ranges::pop_heap(order, LATER);
        order.pop_back();
    }
    if (order.empty()) {
        scheduled.reset();
    } else {
        scheduled = order.front().deadline;
    }
    return scheduled;
}

void SessionRequestTimers::sweep() {
    std::erase_if(order, [this](const Due& due) { return !isLive(due); });
    // Erasing from the middle breaks the heap order, so it is rebuilt.
    std::ranges::make_heap(order, LATER);
}
