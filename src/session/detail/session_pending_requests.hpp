#pragma once

#include <atomic>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// The requests of a session that wait for their reply, by request id. Every way a request ends
// (its reply, its time limit, a refused send, a cancellation) takes its entry out here, and only
// the one that took it calls its handler: each request ends exactly once, whichever comes first.
class SessionPendingRequests {
public:
    using Handler = std::function<void(const boost::json::object&)>;
    struct Entry {
        Handler handler;
        // The session's own handler (called where the request ends) or a caller's (queued for the
        // callback thread).
        bool internal = false;
        // A time limit was armed for it, to be stopped when the request ends another way.
        bool timed = false;
        // For a caller that must know whether its request left (a download, whose content can
        // come only then): set when a cancel took its text back from the send queue. May be null.
        std::shared_ptr<std::atomic<bool>> withdrawn = nullptr;
        // An end of it could not be delivered for want of memory: it was put back, and the end
        // that comes next tells its caller so.
        bool undelivered = false;
    };
    // An entry taken out with its place in the registry, so that it goes back without allocating.
    using Taken = std::map<boost::json::string, Entry>::node_type;

    // A second entry under the same id replaces the first, which is dropped uncalled.
    void add(const boost::json::string& requestId, Entry entry);
    // The entry, taken out; empty when the request has ended already.
    Taken take(const boost::json::string& requestId);
    // Puts back an entry whose end could not be delivered; allocates nothing. Dropped uncalled
    // when a request of the same id came meanwhile (as add drops the first).
    void restore(Taken&& taken) noexcept;
    // Every entry, taken out at once; what is added meanwhile stays.
    std::map<boost::json::string, Entry> takeAll();
    // The request has not ended yet.
    bool contains(const boost::json::string& requestId) const;
    std::size_t size() const;

private:
    mutable std::mutex mutex;
    std::map<boost::json::string, Entry> entries;
};
