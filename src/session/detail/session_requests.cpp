#include "session/detail/session_requests.hpp"

#include <algorithm>
#include <array>
#include <boost/json/value_from.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <climits>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "json_common/logging/error_factory_json.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "session/detail/request_texts.hpp"
#include "session/detail/session_faults.hpp"
#include "session/detail/session_parts.hpp"
#include "session/link_json_session.hpp"
#include "threads/thread_failure.hpp"
#include "threads/wait_interruption.hpp"

namespace json = boost::json;

namespace {

int clampedMilliseconds(std::chrono::milliseconds ms) {
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(ms.count(), INT_MIN, INT_MAX));
}

}  // namespace

std::mt19937 SessionRequests::seededEngine() {
    std::random_device source;
    std::array<std::uint32_t, std::mt19937::state_size> words;
    std::ranges::generate(words, [&] { return source(); });
    std::seed_seq seeds(words.begin(), words.end());
    return std::mt19937(seeds);
}

json::string SessionRequests::newRequestId() {
    std::lock_guard lock(idMutex);
    return json::string(boost::uuids::to_string(idGenerator()));
}

void SessionRequests::add(const json::string& requestId, Entry&& entry, int timeoutMs) {
    entry.timed = true;
    pending.add(requestId, std::move(entry));
    try {
        armTimer(requestId, timeoutMs);
    } catch (...) {
        // Not registered without its time limit: the call fails as a whole, its handler uncalled.
        (void)pending.take(requestId);
        throw;
    }
}

void SessionRequests::armTimer(json::string requestId, int timeoutMs) {
    parts.watchdog.armRequestTimer(std::move(requestId), timeoutMs);
}

void SessionRequests::expire(const json::string& requestId) {
    // Made before the entry is taken: an end that cannot be told leaves the request pending.
    const json::object expired =
        LinkJsonSession::makeFailedReply(requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::OPERATION_TIMED_OUT>());
    const std::vector<std::string> ids{std::string(requestId)};
    Taken taken = pending.take(requestId);
    if (taken.empty()) return;
    // This very timer has run out: there is nothing left to stop.
    taken.mapped().timed = false;
    // Unless its write has begun, its text never leaves: a request (a job's start among them)
    // reported as timed out does not act on the workstation later, unobserved.
    withdrawContained(ids);
    complete(std::move(taken), expired);
}

bool SessionRequests::sendRegistered(const json::string& requestId,
                                     const std::expected<std::string, ErrorObject>& text) {
    if (!text) {
        resolve(requestId, LinkJsonSession::makeFailedReply(requestId, json::value_from(text.error()).as_object()));
        return false;
    }
    parts.hold.reach(SessionCallHold::Point::REQUEST_REGISTERED);
    using Met = SessionCancellations::Met;
    Met met = Met::NOTHING;
    std::optional<SessionLink::SendOutcome> outcome;
    {
        SessionCancellations& cancellations = parts.canceller.calls();
        // Until the text is queued, so that a manual cancel or the connection's end either comes
        // first (and this call sees it) or finds the text in the queue of the connection that it
        // ends. Handlers run only after it is let go.
        const auto handingOver = cancellations.holdHandOver();
        // A cancel or a connection's end that came after this call began but before it registered
        // ends it here, as it would have ended the call, and nothing is sent: not even on a
        // connection made since.
        met = cancellations.metCurrentCall();
        if (met == Met::NOTHING) outcome = parts.link.send(*text, requestId);
    }
    if (met != Met::NOTHING) {
        const auto reason = met == Met::CANCEL ? LinkJsonSession::CancellationReason::MANUALLY_STOPPED
                                               : LinkJsonSession::CancellationReason::CONNECTION_CLOSED;
        resolve(requestId, LinkJsonSession::makeFailedReply(requestId, LinkJsonSession::cancellationJsonError(reason)));
        return false;
    }
    if (!outcome) {
        resolve(requestId, LinkJsonSession::makeFailedReply(
                               requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED>()));
        return false;
    }
    if (*outcome != SessionLink::SendOutcome::QUEUED) {
        resolve(requestId, LinkJsonSession::makeFailedReply(
                               requestId, json::value_from(SessionLink::sendRefusalError(*outcome)).as_object()));
        return false;
    }
    // Ended while its text was being queued (a short time limit): whoever ended it may have looked
    // for the text before it was there, so it is taken back here. A request that its reply ended
    // has no text left to take.
    if (!pending.contains(requestId) && withdrawTexts({std::string(requestId)}) > 0) return false;
    return true;
}

std::size_t SessionRequests::withdrawTexts(const std::vector<std::string>& requestIds) {
    return parts.link.withdraw(requestIds);
}

void SessionRequests::endUnanswered(const json::string& requestId, const json::object& error) {
    const json::object unanswered = LinkJsonSession::makeFailedReply(requestId, error);
    const std::vector<std::string> ids{std::string(requestId)};
    Taken taken = pending.take(requestId);
    if (taken.empty()) return;
    if (withdrawContained(ids) > 0 && taken.mapped().withdrawn) taken.mapped().withdrawn->store(true);
    complete(std::move(taken), unanswered);
}

std::size_t SessionRequests::withdrawContained(const std::vector<std::string>& requestIds) noexcept {
    std::size_t withdrawn = 0;
    if (const std::exception_ptr failure = ThreadFailure::contain([&] { withdrawn = withdrawTexts(requestIds); }))
        SessionFaults::report("could not take a request's text back", failure);
    return withdrawn;
}

void SessionRequests::send(json::object request, const Handler& handler, int timeoutMs) {
    // A completion run by the session's destruction that asks again is not answered: its answer
    // would keep the destruction going.
    if (parts.lifecycle.refusesOperations()) return;
    const SessionCancellations::Call call(parts.canceller.calls());
    if (timeoutMs < 1) timeoutMs = clampedMilliseconds(requestTimeout.load());
    const json::string requestId = newRequestId();
    // Registered before anything is sent, so no reply can come for an unknown id.
    if (parts.link.current() == nullptr) {
        pending.add(requestId, Entry{handler, false});
        // Ends at once (on the callback thread); a timer would only find the request resolved.
        resolve(requestId, LinkJsonSession::makeFailedReply(
                               requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED>()));
        return;
    }
    request["request_id"] = requestId;
    add(requestId, Entry{handler, false}, timeoutMs);
    handOver(requestId, [&] { sendRegistered(requestId, LinkJsonSession::serializeRequest(request)); });
}

template <class Send>
void SessionRequests::handOver(const json::string& requestId, Send&& send) {
    try {
        std::forward<Send>(send)();
    } catch (const std::bad_alloc&) {
        // Without memory to hand the text over, the call fails as a whole: its text is taken back
        // and its handler never called. One that ended meanwhile has had its handler called, and
        // that is its end.
        if (pending.take(requestId).empty()) return;
        withdrawContained({std::string(requestId)});
        throw;
    }
}

json::object SessionRequests::sendBlocking(const json::object& request, int timeoutMs, bool& handedOver) {
    const SessionCancellations::Call call(parts.canceller.calls());
    handedOver = false;
    if (parts.callbacks.runsOnThisThread()) {
        return LinkJsonSession::makeFailedReply(
            newRequestId(), json::value_from(LinkJsonSession::blockingCallInCallbackError()).as_object());
    }
    if (timeoutMs < 1) timeoutMs = clampedMilliseconds(requestTimeout.load());
    const json::string requestId = newRequestId();
    if (parts.link.current() == nullptr) {
        return LinkJsonSession::makeFailedReply(
            requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED>());
    }
    auto promise = std::make_shared<std::promise<json::object>>();
    std::future<json::object> reply = promise->get_future();
    // No timer: the waiting caller keeps the time itself, so a round trip wakes only the worker
    // thread (to send and to read the reply) and this caller. The handler only wakes this caller,
    // so it runs wherever the request ends: on the worker for the reply, here for the time-out,
    // on the cancelling thread for a cancellation.
    auto withdrawn = std::make_shared<std::atomic<bool>>(false);
    pending.add(requestId,
                Entry{[promise](const json::object& message) { promise->set_value(message); }, true, false, withdrawn});
    json::object sent(request);
    sent["request_id"] = requestId;
    handedOver = sendRegistered(requestId, LinkJsonSession::serializeRequest(sent));
    // A limit of zero or less ends the wait at once, and its deadline is now: one set in the past
    // would count as a wait that woke late. It counts only time in which the reply could be read.
    const auto deadline = parts.readingTime.now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    switch (WaitInterruption::wait(reply, deadline, &parts.readingTime)) {
        case WaitInterruption::Outcome::READY:
            break;
        // Either ends the request unless its reply or a cancellation has just ended it: either way
        // the handler has been called exactly once when this returns, and a late reply finds no
        // request. A text still waiting in the queue never leaves.
        case WaitInterruption::Outcome::TIMED_OUT:
            endUnanswered(requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::OPERATION_TIMED_OUT>());
            break;
        case WaitInterruption::Outcome::INTERRUPTED:
            endUnanswered(requestId, LinkJsonSession::cancellationJsonError(
                                         LinkJsonSession::CancellationReason::MANUALLY_STOPPED));
            break;
    }
    // Taken back from the queue, here or by a cancel: the request never left.
    if (withdrawn->load()) handedOver = false;
    return reply.get();
}

void SessionRequests::sendRaw(const json::string& requestId, const std::string& text, Handler handler, int timeoutMs) {
    if (parts.lifecycle.refusesOperations()) return;
    const SessionCancellations::Call call(parts.canceller.calls());
    add(requestId, Entry{std::move(handler), false}, timeoutMs);
    handOver(requestId, [&] {
        // Written by the caller, so checked as a whole.
        if (std::optional<ErrorObject> refused = RequestTexts::refuseIllFormed(text)) {
            sendRegistered(requestId, std::unexpected(std::move(*refused)));
            return;
        }
        sendRegistered(requestId, text);
    });
}

void SessionRequests::complete(Taken&& taken, const json::object& message) noexcept {
    Entry& entry = taken.mapped();
    if (entry.internal) {
        if (const std::exception_ptr failure = ThreadFailure::contain([&] { entry.handler(message); }))
            SessionFaults::report("exception while completing a request", failure);
    } else if (const std::exception_ptr failure = ThreadFailure::contain([&] { deliver(taken, message); })) {
        // Nothing was queued: the entry goes back whole, and its next end (its time limit, the
        // connection's end, the session's) tells the caller, which is never left without one.
        SessionFaults::report("could not deliver the end of a request", failure);
        entry.undelivered = true;
        pending.restore(std::move(taken));
        return;
    }
    // A time limit still waiting finds the request ended, if it cannot be told so now.
    if (entry.timed) {
        if (const std::exception_ptr failure =
                ThreadFailure::contain([&] { parts.watchdog.requestEnded(taken.key()); }))
            SessionFaults::report("could not stop the time limit of a request", failure);
    }
}

void SessionRequests::deliver(const Taken& taken, const json::object& message) {
    // The handler is copied: until the task is queued, the entry keeps its own.
    const Entry& entry = taken.mapped();
    if (entry.undelivered) {
        parts.callbacks.deliver(
            [handler = entry.handler, message = LinkJsonSession::makeFailedReply(
                                          taken.key(), json::value_from(ThreadFailure::outOfMemory()).as_object())] {
                handler(message);
            });
        return;
    }
    parts.callbacks.deliver([handler = entry.handler, message = json::object(message)] { handler(message); });
}

void SessionRequests::fail(Taken&& taken, const json::object& error) noexcept {
    std::optional<json::object> reply;
    if (const std::exception_ptr failure =
            ThreadFailure::contain([&] { reply.emplace(LinkJsonSession::makeFailedReply(taken.key(), error)); })) {
        SessionFaults::report("could not deliver the end of a request", failure);
        taken.mapped().undelivered = true;
        pending.restore(std::move(taken));
        return;
    }
    complete(std::move(taken), *reply);
}

void SessionRequests::resolve(const json::string& requestId, const json::object& message) {
    if (Taken taken = pending.take(requestId); !taken.empty()) complete(std::move(taken), message);
}

void SessionRequests::handleReply(const json::object& message) {
    const json::value* id = message.if_contains("request_id");
    if (id == nullptr || !id->is_string()) return;
    resolve(id->get_string(), message);
}
