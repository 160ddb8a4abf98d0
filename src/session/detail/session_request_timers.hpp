#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/json/string.hpp>
#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

// The time limits of a session's requests in flight, by request id. An entry is made when a limit
// is armed and erased exactly once, by whichever comes last of the request's end and the end of
// its timer coroutine, so nothing is left behind by a request that ends before its timer starts,
// after the watchdog stopped, or across a reconnect.
//
// A timer itself is only ever touched on the watchdog thread (it is not safe to share); the map
// is guarded, since requests end on any thread.
class SessionRequestTimers {
public:
    // The request's limit is being armed; its timer coroutine is about to be posted.
    void expect(const boost::json::string& requestId);
    // On the watchdog thread, when the coroutine starts: false when the request has already ended
    // (the entry is gone then and the coroutine must end at once).
    bool attach(const boost::json::string& requestId, boost::asio::steady_timer* timer);
    // On the watchdog thread, when the coroutine ends.
    void detach(const boost::json::string& requestId);
    // The request ended another way. True when its timer runs and must be stopped on the watchdog
    // thread (stop); otherwise the entry is gone already.
    [[nodiscard]] bool ended(const boost::json::string& requestId);
    // On the watchdog thread: stops the request's timer if it still runs.
    void stop(const boost::json::string& requestId);
    // The same for several requests at once, under one hold of the lock.
    void stop(const std::vector<boost::json::string>& requestIds);
    // After the watchdog thread was joined: no coroutine is left, so neither is any entry.
    void clear();
    std::size_t size() const;

private:
    struct Entry {
        boost::asio::steady_timer* timer = nullptr;
        bool ended = false;
    };
    mutable std::mutex mutex;
    std::map<boost::json::string, Entry> entries;
};
