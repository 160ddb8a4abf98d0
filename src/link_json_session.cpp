/*
 * Runs the JSON message exchange with the workstation on top of a low-level session made by a
 * factory. A request is registered under an id before it is sent, then ended by whichever comes
 * first: its reply, its time limit, a refused send or a cancellation. Incoming text is parsed and
 * routed by "type" to requests, jobs or event callbacks, while a binary message goes to the one
 * pending download. Time limits are coroutines on a watchdog thread, which runs from a successful
 * connect until disconnect. Requests, jobs, waits, events and the download each have their own
 * mutex.
 */
#include "json_common/json_members.hpp"
#include "link_json_session.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/serialize_options.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_to.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <climits>
#include <exception>
#include <iostream>
#include <utility>
#include <vector>

#include "events/vorlanlinkeventhandler.hpp"
#include "jobs/abstract_measurement_job.hpp"
#include "jobs/common/jobinfo_json.hpp"
#include "json_common/detail/enum_names.hpp"
#include "json_common/logging/error_factory_json.hpp"
#include "json_common/logging/error_object_json.hpp"

namespace net = boost::asio;
namespace json = boost::json;

namespace {

using JsonMembers::view;
using JsonMembers::stringMember;

// A detail that has no name becomes an empty string, not an error.
json::string detailName(JobStatusDetailEnum detail) {
    const auto name = jobStatusDetailName(detail);
    return json::string(name ? *name : std::string_view{});
}

// Whatever a handler raises is contained where the message or the time limit is handled: the
// worker and watchdog threads outlive a faulty callback, and the caller learns of it here.
void reportException(std::string_view where, std::exception_ptr exception) {
    // Rethrowing is the way to look inside an exception_ptr. The pointer must not be null, so call
    // this from a catch block with std::current_exception().
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        std::cerr << where << ": " << e.what() << std::endl;
    } catch (...) {
        std::cerr << where << ": unknown exception" << std::endl;
    }
}

// Saturates where a plain cast would change the value: 3,000,000,000 ms becomes INT_MAX
// (2,147,483,647 with a 32-bit int), not a negative number.
int clampedMilliseconds(std::chrono::milliseconds ms) {
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(ms.count(), INT_MIN, INT_MAX));
}

// Turns the low-level status into the error that connect reports, with OK as the success value.
// Only the resolve failure carries an argument, "host:port", which fills its {0}. A status without
// a case of its own ends in the default as UNKNOWN_ERR.
ErrorObject connectOutcome(VorlanLinkServiceStatusEnum status, const AbstractLinkLlSession& lowLevel) {
    switch (status) {
        case VorlanLinkServiceStatusEnum::OK:
            return ErrorObject{};
        case VorlanLinkServiceStatusEnum::RESOLVE_FAILED:
            return ErrorObject(ErrorCodeEnum::CONNECTION_DNS_ERROR, "dns error: {0}",
                               lowLevel.host + ":" + lowLevel.port);
        case VorlanLinkServiceStatusEnum::CONNECT_FAILED:
            return ErrorObject(ErrorCodeEnum::CONNECTION_FAILED, "failed to connect");
        case VorlanLinkServiceStatusEnum::TLS_SETUP_FAILED:
            return ErrorObject(ErrorCodeEnum::TLS_SETUP_FAILED, "TLS setup failed");
        case VorlanLinkServiceStatusEnum::TLS_HANDSHAKE_FAILED:
            return ErrorObject(ErrorCodeEnum::TLS_HANDSHAKE_FAILED, "TLS handshake failed");
        case VorlanLinkServiceStatusEnum::WEBSOCKET_HANDSHAKE_FAILED:
            return ErrorObject(ErrorCodeEnum::FAILED_TO_ESTABLISH_WEBSOCKET_CONNECTION,
                               "failed to establish a websocket connection");
        case VorlanLinkServiceStatusEnum::UNAUTHORIZED:
            return ErrorObject(ErrorCodeEnum::UNAUTHORIZED, "unauthorized");
        case VorlanLinkServiceStatusEnum::PROTOCOL_VERSION_MISMATCH:
            return ErrorObject(ErrorCodeEnum::PROTOCOL_VERSION_MISMATCH, "protocol version mismatch");
        default:
            return ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured");
    }
}

}  // namespace

const json::string LinkJsonSession::JOB_STATUS_FAILED{"FAILED"};
const json::string LinkJsonSession::JOB_STATUS_DETAIL_CONNECTION_LOSS =
    detailName(JobStatusDetailEnum::CONNECTION_LOSS);
const json::string LinkJsonSession::JOB_STATUS_DETAIL_STOPPED_BY_USER =
    detailName(JobStatusDetailEnum::STOPPED_BY_USER);
const json::string LinkJsonSession::JOB_STATUS_DETAIL_FAILED_TO_CREATE =
    detailName(JobStatusDetailEnum::FAILED_TO_CREATE);

// ---- cancellation signals ------------------------------------------------------------------

net::cancellation_slot LinkJsonSession::CancellationSignals::slot() {
    // A signal counts as free while its slot has no handler, so taking a slot reserves nothing by
    // itself. The caller has to attach something before the next call, or the same slot is given
    // out twice; spawnTimer does both steps in one task on the watchdog thread.
    std::lock_guard lock(mutex);
    for (auto& signal : signals) {
        if (!signal.slot().has_handler()) return signal.slot();
    }
    // Slots refer to their signal by address, so the container has to leave existing signals in
    // place when it grows.
    return signals.emplace_back().slot();
}

void LinkJsonSession::CancellationSignals::release(net::cancellation_slot slot) {
    std::lock_guard lock(mutex);
    // Without its handler the signal is free again, and slot() can hand it to the next timer.
    slot.clear();
}

void LinkJsonSession::CancellationSignals::emitSignal(net::cancellation_type type) {
    std::lock_guard lock(mutex);
    for (auto& signal : signals) {
        // Runs the attached cancellation handlers with the mutex held. The timers give their slots
        // back from a posted task, so no release can ask for the mutex from inside this loop.
        if (signal.slot().has_handler()) signal.emit(type);
    }
}

std::size_t LinkJsonSession::CancellationSignals::size() const {
    std::lock_guard lock(mutex);
    return signals.size();
}

// ---- construction and connection -------------------------------------------------------------

LinkJsonSession::LinkJsonSession(std::string_view host, std::string_view port, unsigned flags, std::string_view user,
                                 std::string_view password)
    : LinkJsonSession(makeLinkLlSessionFactory(host, port, flags, user, password).release()) {}

LinkJsonSession::LinkJsonSession(LinkLlSessionAbstractFactory* factory) : factory(factory) {}

// Disconnecting here, before any member is destroyed, joins the watchdog thread while the maps and
// mutexes it uses still exist.
LinkJsonSession::~LinkJsonSession() {
    // Also when a caller's handler throws out of the low-level session's shutdown: a destructor
    // has nowhere to report it.
    try {
        disconnect();
    } catch (...) {
        reportException("exception while closing the session", std::current_exception());
    }
}

// Refuses with a ready future when a connection is up or no session object could be made;
// otherwise the attempt runs on a thread of its own. That future comes from std::async with
// launch::async, so destroying it unread waits for the attempt to end. This object must outlive
// the attempt, which uses it.
std::future<ErrorObject> LinkJsonSession::asyncConnect() {
    AbstractLinkLlSession* current = session.load();
    if (current != nullptr && current->getConnectionStatus() == VorlanLinkConnectionStatusEnum::CONNECTED) {
        std::promise<ErrorObject> already;
        already.set_value(ErrorObject(ErrorCodeEnum::ALREADY_CONNECTED, "already connected"));
        return already.get_future();
    }
    // A session that is left over from a failed attempt or a lost connection is still stored; it
    // is closed and given back to the factory before a new one is made.
    if (current != nullptr) disconnect();

    AbstractLinkLlSession* created = factory->createSession();
    if (created == nullptr) {
        std::promise<ErrorObject> failed;
        failed.set_value(ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                                     "Unable to create connection object"));
        return failed.get_future();
    }
    // Stored before the attempt starts, so that disconnect finds the session and disposes of it
    // even when the attempt fails.
    session.store(created);
    // The handlers are installed before the connection procedure starts, so no early message or
    // status change is missed.
    created->setReceiveHandler([this](std::string&& text) { dispatchIncommingJson(text); });
    created->setReceiveBinaryHandler([this](std::string&& message) { dispatchIncommingBinary(std::move(message)); });
    created->setConnectionStatusCallback(
        [this](VorlanLinkConnectionStatusEnum status) { updateConnectionStatus(status); });
    created->connectionTimeout = connectionTimeout;
    // A null result means that there is no TLS layer to configure.
    if (AbstractLinkLlSslImpl* ssl = created->getSsl()) ssl->setTlsConfiguration(tlsConfiguration);

    return std::async(std::launch::async, [this, created] { return runConnectProcedure(created); });
}

ErrorObject LinkJsonSession::runConnectProcedure(AbstractLinkLlSession* lowLevel) {
    const VorlanLinkServiceStatusEnum status = lowLevel->asyncConnect().get();
    // Taken whatever the status is, so the verification result can also be read after a failed
    // handshake.
    if (AbstractLinkLlSslImpl* ssl = lowLevel->getSsl()) tlsVerificationResult = ssl->getLastVerifictionResult();
    // Without a connection no request gets as far as needing a time limit, so a failed attempt
    // leaves no thread behind.
    if (status == VorlanLinkServiceStatusEnum::OK) startWatchdog();
    return connectOutcome(status, *lowLevel);
}

ErrorObject LinkJsonSession::connect() {
    return asyncConnect().get();
}

void LinkJsonSession::startWatchdog() {
    // The guard keeps run() from returning while no timer is pending; without it the thread would
    // end as soon as it ran out of work.
    workGuard = std::make_unique<net::executor_work_guard<net::io_context::executor_type>>(ioContext.get_executor());
    // After an earlier disconnect the context is left stopped, and run() on a stopped context
    // returns at once without doing anything.
    if (ioContext.stopped()) ioContext.restart();
    watchdogThread = std::make_unique<std::thread>([this] { ioContext.run(); });
}

// Cancels the timers and waits for the thread to finish. Must not be called on the watchdog thread
// itself, since a thread cannot join itself. Does nothing when the watchdog was never started or
// is already stopped.
void LinkJsonSession::stopWatchdog() {
    if (!watchdogThread) return;
    // Emitted on the watchdog thread, the only one that touches the signals' handlers.
    net::post(ioContext, [this] { cancellationSignals.emitSignal(net::cancellation_type::all); });
    // With the guard gone, run() returns once the cancelled coroutines and their release tasks are
    // done. The emission is posted first, so the join below does not have to wait for the timers'
    // full limits.
    workGuard->reset();
    watchdogThread->join();
    watchdogThread.reset();
    workGuard.reset();
}

// The order matters. The watchdog stops first, so no time limit fires while the connection goes
// down; the pending work is then failed through the DISCONNECTED status. Calling it again without
// a session has no further effect.
void LinkJsonSession::disconnect() {
    stopWatchdog();
    AbstractLinkLlSession* current = session.load();
    if (current == nullptr) return;
    // Reports DISCONNECTED on its worker before returning, which fails everything pending.
    current->disconnect();
    // Cleared before the disposal, so a load() from here on gives null and not a pointer to a
    // disposed session.
    session.store(nullptr);
    factory->disposeSession(current);
    // The version belongs to the device that was connected; the next connection may reach another
    // one.
    std::lock_guard lock(deviceProtocolVersionMutex);
    deviceProtocolVersion.reset();
}

VorlanLinkConnectionStatusEnum LinkJsonSession::getConnectionStatus() const {
    AbstractLinkLlSession* current = session.load();
    return current == nullptr ? VorlanLinkConnectionStatusEnum::DISCONNECTED : current->getConnectionStatus();
}

void LinkJsonSession::setConnectionStatusCallback(const std::function<void(VorlanLinkConnectionStatusEnum)>& callback) {
    std::lock_guard lock(connectionStatusCallbackMutex);
    connectionStatusCallback = callback;
}

void LinkJsonSession::setRequestTimeout(std::chrono::milliseconds timeout) {
    requestTimeout.store(timeout);
}

// asyncConnect reads this while setting up a low-level session, so a change applies from the next
// connection attempt on.
void LinkJsonSession::setConnectionTimeout(std::chrono::milliseconds timeout) {
    connectionTimeout = timeout;
}

bool LinkJsonSession::isIpAddress(const std::string& text) {
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

void LinkJsonSession::updateConnectionStatus(VorlanLinkConnectionStatusEnum status) {
    // The pending work is ended before the callback runs, so the callback sees a session whose old
    // requests have already been answered.
    if (status == VorlanLinkConnectionStatusEnum::DISCONNECTED) {
        cancelAllPendingOperations(CancellationReason::CONNECTION_CLOSED);
    }
    std::function<void(VorlanLinkConnectionStatusEnum)> callback;
    {
        std::lock_guard lock(connectionStatusCallbackMutex);
        // Copied under the mutex and called after releasing it, so the callback may set another
        // one. A callback that is replaced at this moment can still run once more.
        callback = connectionStatusCallback;
    }
    if (!callback) return;
    try {
        callback(status);
    } catch (...) {
        reportException("exception in the connection status callback", std::current_exception());
    }
}

std::optional<std::uint64_t> LinkJsonSession::cachedProtocolVersion() {
    std::lock_guard lock(deviceProtocolVersionMutex);
    return deviceProtocolVersion;
}

void LinkJsonSession::cacheProtocolVersion(std::uint64_t version) {
    // Zero neither fills the cache nor overwrites a version that is already there.
    if (version == 0) return;
    std::lock_guard lock(deviceProtocolVersionMutex);
    deviceProtocolVersion = version;
}

// ---- requests and replies ------------------------------------------------------------------

json::parse_options LinkJsonSession::incomingParseOptions() {
    json::parse_options options;
    // Deeper nesting makes the parse fail, and dispatchIncommingJson then drops the message.
    options.max_depth = 32;
    options.numbers = json::number_precision::precise;
    options.allow_comments = true;
    options.allow_trailing_commas = true;
    options.allow_invalid_utf8 = false;
    options.allow_infinity_and_nan = true;
    return options;
}

std::string LinkJsonSession::serializeRequest(const json::object& request) {
    json::serialize_options options;
    // Writes Infinity and NaN as such literals, which the parse options above accept as well.
    // Without it Boost.JSON writes 1e99999 and null in their place.
    options.allow_infinity_and_nan = true;
    return json::serialize(request, options);
}

// Gives a local failure the same shape as a reply from the workstation, so that handlers,
// wasSuccessful and getError need no second path for it.
json::object LinkJsonSession::makeFailedReply(const json::string& requestId, json::object error) {
    json::object reply;
    reply.reserve(4);
    reply.emplace("type", "REPLY");
    reply.emplace("request_id", requestId);
    reply.emplace("status", "FAILED");
    reply.emplace("error", std::move(error));
    return reply;
}

// A reply without a status text counts as failed.
bool LinkJsonSession::wasSuccessful(const json::object& reply) {
    const json::string* status = stringMember(reply, "status");
    return status != nullptr && view(*status) == "SUCCESS";
}

// A reply without an error object gives UNKNOWN_ERR, also a successful one, so ask wasSuccessful
// first.
ErrorObject LinkJsonSession::getError(const json::object& reply) {
    const json::value* error = reply.if_contains("error");
    if (error == nullptr || !error->is_object())
        return ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured");
    return json::value_to<ErrorObject>(*error);
}

json::string LinkJsonSession::newRequestId() {
    // This mutex guards the generator as well as the map; sendRequest draws its ids under the same
    // one.
    std::lock_guard lock(pendingRequestsMutex);
    return json::string(boost::uuids::to_string(requestIdGenerator()));
}

void LinkJsonSession::registerRequest(const json::string& requestId, CompletionHandlerType&& handler) {
    std::lock_guard lock(pendingRequestsMutex);
    // A second registration under the same id replaces the first, which is dropped uncalled.
    pendingRequests.insert_or_assign(requestId, std::move(handler));
}

// The limit is used as given: the default that sendRequest puts in for values below 1 does not
// apply here, and a timer of 0 ms expires at once.
void LinkJsonSession::addPendingRequest(const json::string& requestId, CompletionHandlerType handler, int timeoutMs) {
    registerRequest(requestId, std::move(handler));
    addRequestTimeout(requestId, timeoutMs);
}

void LinkJsonSession::addRequestTimeout(json::string requestId, int timeoutMs) {
    // Counted before the post, so a timer that is still queued is included. The matching decrement
    // is in the release task of spawnTimer. Relaxed order is enough for a plain count that guards
    // no other data.
    liveTimers.fetch_add(1, std::memory_order_relaxed);
    // Taking the slot and starting the coroutine both happen on the watchdog thread: a
    // cancellation signal is not safe to share between threads.
    net::post(ioContext, [this, requestId = std::move(requestId), timeoutMs]() mutable {
        spawnTimer(requestTimeoutCoroutine(std::move(requestId), timeoutMs));
    });
}

// Starts a time limit coroutine with a cancellation slot of its own, so that stopWatchdog can end
// it early. Must run on the watchdog thread, where taking the slot and attaching the coroutine
// cannot be interleaved with another timer.
void LinkJsonSession::spawnTimer(net::awaitable<void> coroutine) {
    net::cancellation_slot slot = cancellationSignals.slot();
    net::co_spawn(ioContext, std::move(coroutine), net::bind_cancellation_slot(slot, [this, slot](std::exception_ptr) {
                      // The spawn leaves its cancellation handler attached to the slot. It is
                      // detached in a later task, once the coroutine has fully unwound; until
                      // then the signal is not handed out again.
                      net::post(ioContext, [this, slot] {
                          cancellationSignals.release(slot);
                          liveTimers.fetch_sub(1, std::memory_order_relaxed);
                      });
                  }));
}

// The id is taken by value because the coroutine lives on long after its caller has returned.
net::awaitable<void> LinkJsonSession::requestTimeoutCoroutine(json::string requestId, int timeoutMs) {
    net::steady_timer timer(co_await net::this_coro::executor, std::chrono::milliseconds(timeoutMs));
    // as_tuple delivers a cancellation as an error code in ec; otherwise it would be thrown into
    // the coroutine.
    auto [ec] = co_await timer.async_wait(net::as_tuple(net::use_awaitable));
    // Cancelled by stopWatchdog: the request is failed by the disconnect, not by its timer.
    if (ec) co_return;
    try {
        // A reply does not cancel this timer. When the request was answered in time, its entry is
        // gone and the call returns without doing anything.
        resolvePendingRequest(
            requestId, makeFailedReply(requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::OPERATION_TIMED_OUT>()));
    } catch (...) {
        reportException("exception while timing out a request", std::current_exception());
    }
}

// Expects the request to be registered already. A refused send is reported through the request's
// own handler, which then runs on the calling thread before this returns.
void LinkJsonSession::sendRegistered(const json::string& requestId, const std::string& text) {
    AbstractLinkLlSession* current = session.load();
    if (current == nullptr) {
        resolvePendingRequest(
            requestId,
            makeFailedReply(requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED>()));
    } else if (current->getConnectionStatus() != VorlanLinkConnectionStatusEnum::CONNECTED || !current->send(text)) {
        // A session that is not (or no longer) connected refuses at once: no watchdog may be
        // running to end the request, and the text would never leave.
        resolvePendingRequest(
            requestId, makeFailedReply(requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::CONNECTION_BROKEN>()));
    }
}

// The handler runs on the thread that ends the request: the one delivering the reply, the watchdog
// on a time limit, or the caller itself, before this returns, when there is no connection.
void LinkJsonSession::sendRequest(json::object request, const CompletionHandlerType& handler, int timeoutMs) {
    // Anything below 1 selects the session's default limit: with a default of 5000 ms, both 0 and
    // -1 wait 5000 ms.
    if (timeoutMs < 1) timeoutMs = clampedMilliseconds(requestTimeout.load());
    json::string requestId;
    {
        // The generator is not safe for concurrent use; drawing and registering is one step.
        std::lock_guard lock(pendingRequestsMutex);
        requestId = json::string(boost::uuids::to_string(requestIdGenerator()));
        pendingRequests.insert_or_assign(requestId, handler);
    }
    // Registered before anything is sent, so no reply can come for an unknown id.
    if (session.load() == nullptr) {
        // Ends at once; a timer would only find the request resolved.
        resolvePendingRequest(
            requestId,
            makeFailedReply(requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED>()));
        return;
    }
    addRequestTimeout(requestId, timeoutMs);
    // Replaces a request_id that the caller may have put in, since replies are matched by the
    // registered id only.
    request["request_id"] = requestId;
    sendRegistered(requestId, serializeRequest(request));
}

// Blocks until the request has ended and returns its reply or the failed reply made for it. A call
// on the thread that delivers replies would hold up its own answer until the time limit.
json::object LinkJsonSession::sendRequest(const json::object& request, int timeoutMs) {
    // Shared because the handler is copied into the registry, and a promise cannot be copied.
    auto promise = std::make_shared<std::promise<json::object>>();
    std::future<json::object> reply = promise->get_future();
    sendRequest(
        json::object(request), [promise](const json::object& message) { promise->set_value(message); }, timeoutMs);
    // Every way of ending a request calls the handler, at the latest its time limit.
    return reply.get();
}

// The text is sent unchanged, so it must already contain requestId as its "request_id"; otherwise
// the reply matches nothing and the request ends by its time limit.
void LinkJsonSession::sendRawRequest(const json::string& requestId, const std::string& text,
                                     CompletionHandlerType handler, int timeoutMs) {
    addPendingRequest(requestId, std::move(handler), timeoutMs);
    sendRegistered(requestId, text);
}

// Reply, time limit and refused send all end here and may race. The one that takes the entry out
// under the mutex calls the handler, and the others find nothing and return, so a registered
// handler is called once at most.
void LinkJsonSession::resolvePendingRequest(const json::string& requestId, const json::object& message) {
    CompletionHandlerType handler;
    {
        std::lock_guard lock(pendingRequestsMutex);
        auto found = pendingRequests.find(requestId);
        if (found == pendingRequests.end()) return;
        handler = std::move(found->second);
        pendingRequests.erase(found);
    }
    // Called without the mutex, so the handler can send the next request.
    handler(message);
}

void LinkJsonSession::handleReply(const json::object& message) {
    const json::value* id = message.if_contains("request_id");
    // A reply that cannot be matched to a request is dropped without a message, here and for an
    // unknown id in resolvePendingRequest.
    if (id == nullptr || !id->is_string()) return;
    resolvePendingRequest(id->get_string(), message);
}

void LinkJsonSession::dispatchIncommingJson(const std::string& text) {
    boost::system::error_code ec;
    // With an error code passed in, malformed text is reported through ec and does not throw.
    json::value message = json::parse(text, ec, {}, incomingParseOptions());
    if (ec) {
        std::cerr << "issue parsing incomming json " << ec.what() << std::endl;
        return;
    }
    try {
        dispatchParsed(message);
    } catch (...) {
        reportException("exception while handling an incomming message, message dropped", std::current_exception());
    }
}

void LinkJsonSession::dispatchParsed(const json::value& message) {
    boost::system::error_code ec;
    // "/type" resolves only inside an object; an array or a plain value sets ec. The get_object
    // calls below therefore cannot meet another kind.
    const json::value* type = message.find_pointer("/type", ec);
    if (ec || type == nullptr || !type->is_string()) {
        std::cerr << "missing property 'type'" << std::endl;
        return;
    }
    const std::string_view name = view(type->get_string());
    if (name == "EVENT") {
        handleEvent(message.get_object());
    } else if (name == "REPLY") {
        handleReply(message.get_object());
    } else if (name == "JOB_DONE") {
        handleJobDone(message.get_object());
    } else {
        std::cout << "received unknown type" << json::serialize(*type) << std::endl;
    }
}

// ---- pending jobs ----------------------------------------------------------------------------

void LinkJsonSession::addPendingJob(const json::string& requestId, CompletionHandlerType handler,
                                    AbstractMeasurementJob* job) {
    // The job is kept as a plain pointer and may be null. Any other must stay alive as long as its
    // entry, because updatePendingJob and the cancellation reach through it.
    std::lock_guard lock(pendingJobsMutex);
    pendingJobs.insert_or_assign(requestId, PendingJob{std::move(handler), job});
}

void LinkJsonSession::updatePendingJob(const json::string& requestId, const json::object& jobInfo) {
    // Converted before locking, so that a conversion that throws or takes long does not involve
    // the mutex.
    const JobInfo info = jobInfoFromJson(jobInfo);
    std::lock_guard lock(pendingJobsMutex);
    auto found = pendingJobs.find(requestId);
    if (found != pendingJobs.end() && found->second.job != nullptr) found->second.job->setLastJobInfo(info);
}

// Works like resolvePendingRequest: the entry is taken out under the mutex and its handler called
// after releasing it, so a job is completed once and its handler may start another.
void LinkJsonSession::resolvePendingJob(const json::string& requestId, const json::object& message) {
    CompletionHandlerType handler;
    {
        std::lock_guard lock(pendingJobsMutex);
        auto found = pendingJobs.find(requestId);
        if (found == pendingJobs.end()) return;
        handler = std::move(found->second.handler);
        pendingJobs.erase(found);
    }
    handler(message);
}

void LinkJsonSession::handleJobDone(const json::object& message) {
    const json::value* id = message.if_contains("request_id");
    if (id == nullptr || !id->is_string()) return;
    // The job's own handler runs before the general JOB_DONE callbacks, so these find the job
    // already completed.
    resolvePendingJob(id->get_string(), message);

    std::lock_guard lock(eventHandlersMutex);
    auto found = eventHandlers.find(EventTypeEnum::JOB_DONE);
    if (found == eventHandlers.end()) return;
    // The callbacks get the whole message here, whereas handleEvent passes on only the inner
    // "event" object. The mutex is held meanwhile, so clearing a callback from another thread
    // waits until it has returned.
    for (const EventCallback& callback : found->second) (*callback)(message);
}

// ---- events ----------------------------------------------------------------------------------

void LinkJsonSession::setEventHandler(EventTypeEnum type, const EventCallback& callback) {
    std::lock_guard lock(eventHandlersMutex);
    // The callback itself is the key that clearEventHandler looks for, so the caller has to keep
    // it to be able to remove it.
    eventHandlers[type].insert(callback);
}

void LinkJsonSession::clearEventHandler(EventTypeEnum type, const EventCallback& callback) {
    std::lock_guard lock(eventHandlersMutex);
    auto found = eventHandlers.find(type);
    if (found != eventHandlers.end()) found->second.erase(callback);
}

void LinkJsonSession::setEventHandler(const std::shared_ptr<VorlanLinkEventHandler>& handler) {
    std::lock_guard lock(eventHandlersMutex);
    // Notes which handler objects are set: setting one a second time is reported and changes
    // nothing else.
    if (!eventHandlerObjects.insert(handler).second) {
        std::cerr << "event handler already set" << std::endl;
        return;
    }
    eventHandlers[handler->getType()].insert(handler->getRawCallback());
}

void LinkJsonSession::clearEventHandler(const std::shared_ptr<VorlanLinkEventHandler>& handler) {
    std::lock_guard lock(eventHandlersMutex);
    eventHandlerObjects.erase(handler);
    // A handler that was never set is not found here or above, and the call has no effect.
    auto found = eventHandlers.find(handler->getType());
    if (found != eventHandlers.end()) found->second.erase(handler->getRawCallback());
}

void LinkJsonSession::handleEvent(const json::object& message) {
    const json::value* inner = message.if_contains("event");
    if (inner == nullptr || !inner->is_object()) return;
    // The handlers only read the event, and the message outlives the dispatch: no copy needed.
    const json::object& event = inner->get_object();
    const json::string* name = stringMember(event, "type");
    if (name == nullptr) return;
    const std::optional<EventTypeEnum> type = EnumNames::fromName<EventTypeEnum>(view(*name));
    // An event name without an enumerator is ignored, so an event kind unknown to this library
    // does no harm.
    if (!type) return;

    // Held until the last callback has returned, also when one throws, so a cleared callback is
    // never running after clearEventHandler returns.
    std::lock_guard lock(eventHandlersMutex);
    auto found = eventHandlers.find(*type);
    if (found == eventHandlers.end()) return;
    for (const EventCallback& callback : found->second) (*callback)(event);
}

// ---- the download ----------------------------------------------------------------------------

bool LinkJsonSession::setPendingDownload(PendingDownloadHandler& handler) {
    {
        // Waits for the single download slot and takes it. There is only one because an incoming
        // binary message is passed on without an id that could tell two downloads apart. On
        // refusal the handler has already been called with the error when false is returned.
        std::unique_lock lock(pendingDownloadMutex);
        // Remembers the cancellation count at entry. A cancellation also frees the slot, which
        // alone would look like this caller's turn: entering at 4 and waking at 5 means refused,
        // even though the slot is empty.
        const std::uint64_t epoch = downloadCancelEpoch;
        if (pendingDownload != nullptr && downloadWaitObserver) downloadWaitObserver();
        // wait_for returns the predicate's last result, so false means that the time ran out with
        // the slot still taken and nothing cancelled.
        const bool free = pendingDownloadFreed.wait_for(
            lock, downloadTimeout, [&] { return pendingDownload == nullptr || downloadCancelEpoch != epoch; });
        std::optional<ErrorObject> refusal;
        // Checked before the timeout, so a cancelled wait reports the reason of the cancellation.
        if (downloadCancelEpoch != epoch) {
            refusal = cancellationError(lastDownloadCancelReason);
        } else if (!free) {
            refusal = ErrorFactory::makeError<ErrorCodeEnum::OPERATION_TIMED_OUT>();
        }
        if (refusal) {
            // Called under the mutex like every other completion of a download.
            (*handler)(std::string(), std::move(refusal));
            return false;
        }
        // The stored pointer also identifies the download: deletePendingDownload and the time
        // limit compare against it before they touch the slot.
        pendingDownload = handler;
    }
    // The limit starts only now that the slot is taken, so waiting and downloading each get the
    // full time: with 30 s, a call may wait up to 30 s and the download then has another 30 s.
    startDownloadTimeout(handler);
    return true;
}

void LinkJsonSession::deletePendingDownload(const PendingDownloadHandler& handler) {
    std::lock_guard lock(pendingDownloadMutex);
    // Frees the slot only for the download that holds it. A late call, after another download has
    // moved in, changes nothing. The handler is not called.
    if (pendingDownload != handler) return;
    pendingDownload.reset();
    pendingDownloadFreed.notify_all();
}

void LinkJsonSession::dispatchIncommingBinary(std::string&& message) {
    std::lock_guard lock(pendingDownloadMutex);
    // Binary data that arrives while no download is pending, for example after its time limit, is
    // dropped.
    if (!pendingDownload) return;
    // Taken out first: whatever the handler does, it is called once and the slot is free after.
    PendingDownloadHandler handler = std::move(pendingDownload);
    pendingDownload.reset();
    pendingDownloadFreed.notify_all();
    try {
        (*handler)(std::move(message), std::nullopt);
    } catch (...) {
        reportException("exception while completing a download, content dropped", std::current_exception());
    }
}

void LinkJsonSession::startDownloadTimeout(const PendingDownloadHandler& handler) {
    liveTimers.fetch_add(1, std::memory_order_relaxed);
    // The limit is fixed when the download starts.
    net::post(ioContext,
              [this, handler, limit = downloadTimeout] { spawnTimer(downloadTimeoutCoroutine(handler, limit)); });
}

net::awaitable<void> LinkJsonSession::downloadTimeoutCoroutine(PendingDownloadHandler handler,
                                                               std::chrono::milliseconds limit) {
    net::steady_timer timer(co_await net::this_coro::executor, limit);
    auto [ec] = co_await timer.async_wait(net::as_tuple(net::use_awaitable));
    // Cancelled by stopWatchdog: the disconnect that follows completes the download, not this
    // timer.
    if (ec) co_return;
    // The coroutine does not suspend after this point, so the slot stays locked from the check
    // until the handler has returned.
    std::lock_guard lock(pendingDownloadMutex);
    // Another download may hold the slot by now, or none: then this limit is not ours to enforce.
    if (pendingDownload != handler) co_return;
    pendingDownload.reset();
    pendingDownloadFreed.notify_all();
    try {
        (*handler)(std::string(), ErrorFactory::makeError<ErrorCodeEnum::OPERATION_TIMED_OUT>());
    } catch (...) {
        reportException("exception while timing out a download", std::current_exception());
    }
}

// ---- pending operations and cancellation ---------------------------------------------------

void LinkJsonSession::addPendingOperation(PendingOperation& operation) {
    std::lock_guard lock(pendingOperationsMutex);
    // Registered by its pointer, so deletePendingOperation needs the same one. A cancellation
    // calls it with the reason.
    pendingOperations.insert(operation);
}

void LinkJsonSession::deletePendingOperation(PendingOperation& operation) {
    std::lock_guard lock(pendingOperationsMutex);
    // Has no effect when a cancellation has already taken the operation out.
    pendingOperations.erase(operation);
}

LinkJsonSession::PendingOperation LinkJsonSession::makeWaitOperation(
    std::shared_ptr<std::promise<ErrorObject>> promise) {
    // The function shares ownership of the promise, so a cancellation can still set it after the
    // waiting side has let go of its own pointer.
    return std::make_shared<std::function<void(CancellationReason)>>([promise](CancellationReason reason) {
        try {
            promise->set_value(cancellationError(reason));
        } catch (const std::future_error& e) {
            // The wait completed just before the cancellation: its result stays.
            if (e.code() != std::future_errc::promise_already_satisfied) throw;
        }
    });
}

// This and the two helpers below express one reason as an error object, as JSON and as a job
// status detail. All three treat anything but MANUALLY_STOPPED as a closed connection, so a new
// reason needs a case in each.
ErrorObject LinkJsonSession::cancellationError(CancellationReason reason) {
    return reason == CancellationReason::MANUALLY_STOPPED
               ? ErrorFactory::makeError<ErrorCodeEnum::STOPPED_MANUALLY>()
               : ErrorFactory::makeError<ErrorCodeEnum::CONNECTION_WAS_CLOSED>();
}

json::object LinkJsonSession::cancellationJsonError(CancellationReason reason) {
    return reason == CancellationReason::MANUALLY_STOPPED
               ? ErrorFactory::makeJsonError<ErrorCodeEnum::STOPPED_MANUALLY>()
               : ErrorFactory::makeJsonError<ErrorCodeEnum::CONNECTION_WAS_CLOSED>();
}

const json::string& LinkJsonSession::cancellationStatusDetail(CancellationReason reason) {
    return reason == CancellationReason::MANUALLY_STOPPED ? JOB_STATUS_DETAIL_STOPPED_BY_USER
                                                          : JOB_STATUS_DETAIL_CONNECTION_LOSS;
}

// Ends the pending work in all four registries by calling each handler with an error for the given
// reason. Runs with CONNECTION_CLOSED when the status turns to DISCONNECTED and with
// MANUALLY_STOPPED on request.
void LinkJsonSession::cancelAllPendingOperations(CancellationReason reason) {
    const json::object error = cancellationJsonError(reason);
    // Each handler is called through this, so one that throws does not keep the rest from being
    // ended.
    const auto contained = [](auto&& call) {
        try {
            call();
        } catch (...) {
            reportException("exception while cancelling a pending operation", std::current_exception());
        }
    };

    // One registry at a time, in the order requests, jobs, waits, download. Each registry is
    // emptied under its mutex and its handlers run after releasing it, so a handler that sends a
    // new request or starts a new job cannot deadlock; what registers meanwhile is not cancelled.
    std::map<json::string, CompletionHandlerType> requests;
    {
        std::lock_guard lock(pendingRequestsMutex);
        // The swap leaves an empty map behind, so a reply or a time limit that comes now finds no
        // entry and cannot call a handler a second time.
        requests.swap(pendingRequests);
    }
    for (auto& [id, handler] : requests) contained([&] { handler(makeFailedReply(id, error)); });

    // A start still unanswered was ended above already (its start-reply handler completes the job
    // as not created); only jobs whose start was answered are still here.
    std::vector<std::pair<CompletionHandlerType, json::object>> jobs;
    {
        std::lock_guard lock(pendingJobsMutex);
        jobs.reserve(pendingJobs.size());
        for (auto& [id, pending] : pendingJobs) {
            // Builds the JOB_DONE message that the workstation would have sent, so job handlers
            // need no separate path for a cancellation. A job registered without an object gets
            // the job_id "void".
            json::object info;
            // Read under the lock: the worker writes the job's information under it.
            info.emplace("job_id", pending.job != nullptr ? json::string(pending.job->getLastJobInfo().job_id)
                                                          : json::string("void"));
            info.emplace("status", JOB_STATUS_FAILED);
            info.emplace("status_detail", cancellationStatusDetail(reason));
            info.emplace("error", error);
            json::object done;
            done.emplace("type", "JOB_DONE");
            done.emplace("error", error);
            done.emplace("request_id", id);
            done.emplace("job_info", std::move(info));
            // Only collected here and called after the unlock. The entries left in the map have
            // lost their handlers, so the clear below must happen under the same lock.
            jobs.emplace_back(std::move(pending.handler), std::move(done));
        }
        pendingJobs.clear();
    }
    for (auto& [handler, done] : jobs) contained([&] { handler(done); });

    std::set<PendingOperation> operations;
    {
        std::lock_guard lock(pendingOperationsMutex);
        operations.swap(pendingOperations);
    }
    // A wait that has completed in the meantime keeps its result; makeWaitOperation takes care of
    // that.
    for (const PendingOperation& operation : operations) contained([&] { (*operation)(reason); });

    std::lock_guard lock(pendingDownloadMutex);
    // Raised even when no download is pending, so that callers waiting in setPendingDownload are
    // refused and do not take the freed slot.
    ++downloadCancelEpoch;
    lastDownloadCancelReason = reason;
    // The waiters need the mutex to go on, so they see the new count, the reason and the empty
    // slot together.
    pendingDownloadFreed.notify_all();
    if (pendingDownload) {
        PendingDownloadHandler handler = std::move(pendingDownload);
        pendingDownload.reset();
        // Unlike the handlers above, this one runs with its mutex held, so deletePendingDownload
        // on another thread returns only after it has finished.
        contained([&] { (*handler)(std::string(), cancellationError(reason)); });
    }
}

// Leaves the connection and the watchdog running. The timers of the cancelled requests run to
// their end and find nothing to resolve, and replies that still arrive are dropped for the same
// reason.
void LinkJsonSession::cancelPendingOperations() {
    cancelAllPendingOperations(CancellationReason::MANUALLY_STOPPED);
}
