#include "session/detail/session_request_timers.hpp"

void SessionRequestTimers::expect(const boost::json::string& requestId) {
    std::lock_guard lock(mutex);
    entries.insert_or_assign(requestId, Entry{});
}

bool SessionRequestTimers::attach(const boost::json::string& requestId, boost::asio::steady_timer* timer) {
    std::lock_guard lock(mutex);
    auto found = entries.find(requestId);
    if (found == entries.end()) return false;
    if (found->second.ended) {
        entries.erase(found);
        return false;
    }
    found->second.timer = timer;
    return true;
}

void SessionRequestTimers::detach(const boost::json::string& requestId) {
    std::lock_guard lock(mutex);
    entries.erase(requestId);
}

bool SessionRequestTimers::ended(const boost::json::string& requestId) {
    std::lock_guard lock(mutex);
    auto found = entries.find(requestId);
    if (found == entries.end()) return false;
    if (found->second.timer == nullptr) {
        // Not started: a coroutine still posted finds no entry and ends at once.
        entries.erase(found);
        return false;
    }
    found->second.ended = true;
    return true;
}

void SessionRequestTimers::stop(const boost::json::string& requestId) {
    std::lock_guard lock(mutex);
    auto found = entries.find(requestId);
    if (found != entries.end() && found->second.timer != nullptr) found->second.timer->cancel();
}

void SessionRequestTimers::stop(const std::vector<boost::json::string>& requestIds) {
    std::lock_guard lock(mutex);
    for (const boost::json::string& requestId : requestIds) {
        auto found = entries.find(requestId);
        if (found != entries.end() && found->second.timer != nullptr) found->second.timer->cancel();
    }
}

void SessionRequestTimers::clear() {
    std::lock_guard lock(mutex);
    entries.clear();
}

std::size_t SessionRequestTimers::size() const {
    std::lock_guard lock(mutex);
    return entries.size();
}
