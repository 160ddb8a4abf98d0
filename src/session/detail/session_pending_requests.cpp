/*
 * Holds the mutex for one map operation per call and calls no handler itself, leaving that to
 * whoever took the entry out.
 */
#include "session/detail/session_pending_requests.hpp"

#include <utility>

void SessionPendingRequests::add(const boost::json::string& requestId, Entry entry) {
    std::lock_guard lock(mutex);
    entries.insert_or_assign(requestId, std::move(entry));
}

SessionPendingRequests::Taken SessionPendingRequests::take(const boost::json::string& requestId) {
    std::lock_guard lock(mutex);
    return entries.extract(requestId);
}

void SessionPendingRequests::restore(Taken&& taken) noexcept {
    if (taken.empty()) return;
    std::lock_guard lock(mutex);
    // Relinks the extracted node, hence no allocation; when the id is in use again, insert keeps
    // the newer entry.
    entries.insert(std::move(taken));
}

std::map<boost::json::string, SessionPendingRequests::Entry> SessionPendingRequests::takeAll() {
    std::map<boost::json::string, Entry> taken;
    std::lock_guard lock(mutex);
    // The swap moves no entry, so the lock is held as briefly for thousands as for one.
    taken.swap(entries);
    return taken;
}

bool SessionPendingRequests::contains(const boost::json::string& requestId) const {
    std::lock_guard lock(mutex);
    return entries.contains(requestId);
}

std::size_t SessionPendingRequests::size() const {
    std::lock_guard lock(mutex);
    return entries.size();
}
