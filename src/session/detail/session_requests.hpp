#pragma once

#include <atomic>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/uuid/random_generator.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json_common/connection/connection_defaults.hpp"
#include "json_common/logging/error_object.hpp"
#include "session/detail/session_pending_requests.hpp"

struct SessionParts;

// Owns a client session's requests in flight (by request id), the generator of their ids and the
// request timeout: registering a request, handing its text over, and each way it ends.
class SessionRequests {
public:
    using Handler = SessionPendingRequests::Handler;
    using Entry = SessionPendingRequests::Entry;
    using Taken = SessionPendingRequests::Taken;

    explicit SessionRequests(SessionParts& parts) : parts(parts) {}

    // A fresh id: a random version-4 UUID, 36 lowercase characters.
    boost::json::string newRequestId();
    std::chrono::milliseconds timeout() const { return requestTimeout.load(); }
    void setTimeout(std::chrono::milliseconds timeout) { requestTimeout.store(timeout); }

    // The session's sendRequest, sendRequestReporting and sendRawRequest.
    void send(boost::json::object request, const Handler& handler, int timeoutMs);
    boost::json::object sendBlocking(const boost::json::object& request, int timeoutMs, bool& handedOver);
    void sendRaw(const boost::json::string& requestId, const std::string& text, Handler handler, int timeoutMs);

    // Registers the request and arms its time limit.
    void add(const boost::json::string& requestId, Entry&& entry, int timeoutMs);
    void armTimer(boost::json::string requestId, int timeoutMs);
    // Hands the text of a registered request to the transport, or ends the request with the reason
    // it cannot go (among them a request its serialisation refused). True when the text was handed
    // over: only then may the workstation answer it.
    bool sendRegistered(const boost::json::string& requestId, const std::expected<std::string, ErrorObject>& text);
    // Takes the texts of these requests back from the send queue where their write has not begun;
    // how many it took.
    std::size_t withdrawTexts(const std::vector<std::string>& requestIds);

    // Ends the request with `message` unless it has ended already.
    void resolve(const boost::json::string& requestId, const boost::json::object& message);
    void handleReply(const boost::json::object& message);
    // Its time limit ran out (on the watchdog thread).
    void expire(const boost::json::string& requestId);
    // Hands `message` to the handler of a request taken out of the registry. Never fails: an end
    // that cannot be delivered (no memory for it) puts the entry back, and the end that comes next
    // tells the caller it failed for want of memory.
    void complete(Taken&& taken, const boost::json::object& message) noexcept;
    // Ends a request taken out of the registry with the failed reply that `error` makes.
    void fail(Taken&& taken, const boost::json::object& error) noexcept;
    // Every request still pending, taken out at once.
    std::map<boost::json::string, Entry> takeAll() { return pending.takeAll(); }
    std::size_t size() const { return pending.size(); }

private:
    // Ends a request that is still pending with `error`, its text taken back first unless its
    // write has begun, so that it has sent nothing or all of its text (the entry's `withdrawn`
    // tells which). Nothing when the request has ended already.
    void endUnanswered(const boost::json::string& requestId, const boost::json::object& error);
    // withdrawTexts where a failure cannot go further: a text that could not be taken back may
    // still leave, and that is told on standard error.
    std::size_t withdrawContained(const std::vector<std::string>& requestIds) noexcept;
    // Runs `send` on a registered request; should it fail for want of memory, the request is taken
    // out again, unended, and the failure goes to the caller.
    template <class Send>
    void handOver(const boost::json::string& requestId, Send&& send);
    // Queues the end of a request for its caller's callback thread, leaving the entry as it is.
    void deliver(const Taken& taken, const boost::json::object& message);
    static std::mt19937 seededEngine();

    SessionParts& parts;
    SessionPendingRequests pending;
    std::atomic<std::chrono::milliseconds> requestTimeout{ConnectionDefaults::REQUEST_TIMEOUT};
    // The whole state of the engine drawn from std::random_device: request ids must differ
    // between sessions and processes, or two clients of one workstation answer each other's
    // requests. The generator drawing from it is not safe for concurrent use either.
    std::mutex idMutex;
    std::mt19937 idEngine{seededEngine()};
    boost::uuids::basic_random_generator<std::mt19937> idGenerator{idEngine};
};
