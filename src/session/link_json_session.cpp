#include "session/link_json_session.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/serialize_options.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>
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
#include "json_common/json_members.hpp"
#include "json_common/logging/error_factory_json.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "json_common/memory/message_arena.hpp"
#include "session/link_json_session_machinery.hpp"
#include "session/session_job_run.hpp"
#include "threads/thread_start.hpp"
#include "threads/user_code.hpp"
#include "threads/wait_interruption.hpp"

namespace net = boost::asio;
namespace json = boost::json;

namespace {

using JsonMembers::stringMember;
using JsonMembers::view;

json::string detailName(JobStatusDetailEnum detail) {
    const auto name = jobStatusDetailName(detail);
    return json::string(name ? *name : std::string_view{});
}

// Whatever a handler raises is contained where the message or the time limit is handled: the
// worker and watchdog threads outlive a faulty callback, and the caller learns of it here.
void reportException(std::string_view where, std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        std::cerr << where << ": " << e.what() << std::endl;
    } catch (...) {
        std::cerr << where << ": unknown exception" << std::endl;
    }
}

// A timer stopped before its first wait ends with operation_aborted: that is no failure.
void reportTimerException(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const boost::system::system_error& e) {
        if (e.code() != boost::asio::error::operation_aborted) reportException("exception in a timer", exception);
    } catch (...) {
        reportException("exception in a timer", exception);
    }
}

int clampedMilliseconds(std::chrono::milliseconds ms) {
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(ms.count(), INT_MIN, INT_MAX));
}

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

LinkJsonSession::CancellationSignals::Signal LinkJsonSession::CancellationSignals::acquire() {
    std::lock_guard lock(mutex);
    if (spares.empty()) return inUse.emplace(inUse.end());
    const Signal signal = spares.begin();
    inUse.splice(inUse.end(), spares, signal);
    return signal;
}

void LinkJsonSession::CancellationSignals::release(Signal signal) {
    std::lock_guard lock(mutex);
    signal->slot().clear();
    if (spares.size() < SPARES) {
        spares.splice(spares.end(), inUse, signal);
    } else {
        inUse.erase(signal);
    }
}

void LinkJsonSession::CancellationSignals::emitSignal(net::cancellation_type type) {
    std::lock_guard lock(mutex);
    for (auto& signal : inUse) {
        if (signal.slot().has_handler()) signal.emit(type);
    }
}

std::size_t LinkJsonSession::CancellationSignals::size() const {
    std::lock_guard lock(mutex);
    return inUse.size() + spares.size();
}

// ---- construction and connection -------------------------------------------------------------

LinkJsonSession::LinkJsonSession(std::string_view host, std::string_view port, unsigned flags, std::string_view user,
                                 std::string_view password)
    : LinkJsonSession(makeLinkLlSessionFactory(host, port, flags, user, password).release()) {}

LinkJsonSession::LinkJsonSession(LinkLlSessionAbstractFactory* factory)
    : factory(factory),
      download([this](std::uint64_t limit) { limitBinaryMessages(limit); },
               AbstractLinkLlSession::DEFAULT_TEXT_MESSAGE_LIMIT),
      machinery(std::make_unique<Machinery>()) {
    // On the watchdog thread, which runs while connected; otherwise the next post or a drain
    // (disconnect, destruction) starts or runs what waits.
    machinery->callbacks.onStall([&m = *machinery] { net::post(m.ioContext, [&m] { m.armCallbackRestart(); }); });
}

LinkJsonSession::~LinkJsonSession() {
    // Also when a caller's handler throws out of the low-level session's shutdown: a destructor
    // has nowhere to report it.
    try {
        disconnect();
    } catch (...) {
        reportException("exception while closing the session", std::current_exception());
    }
    // Whatever is still queued may refer to this session: it runs before the members go.
    machinery->callbacks.drain();
}

bool LinkJsonSession::runsOnCallbackThread() const {
    return machinery->callbacks.runsOnThisThread();
}

ErrorObject LinkJsonSession::blockingCallInCallbackError() {
    return ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                       "blocking call from a callback of the same connection; use the asynchronous form or "
                       "another thread");
}

void LinkJsonSession::deliver(std::function<void()> call) {
    // Empty while the session is not held by a shared pointer, or is being destroyed: then the
    // destructor runs what is queued before the members go.
    std::shared_ptr<LinkJsonSession> keepAlive = weak_from_this().lock();
    machinery->callbacks.post([keepAlive = std::move(keepAlive), call = std::move(call)] { call(); });
}

bool LinkJsonSession::deliverEvent(std::function<void()> call, std::size_t bytes) {
    std::shared_ptr<LinkJsonSession> keepAlive = weak_from_this().lock();
    auto task = [keepAlive = std::move(keepAlive), call = std::move(call)] { call(); };
    // Besides what the event holds itself: the task around it, a heap block of its own, and its
    // entry in the queue.
    const std::size_t held = bytes + MessageArena::heapBlock(sizeof(task)) + SessionCallbackQueue::TASK_ENTRY_BYTES;
    return machinery->callbacks.postEvent(std::move(task), held);
}

void LinkJsonSession::setEventQueueByteLimit(std::size_t bytes) {
    machinery->callbacks.setEventByteLimit(bytes);
}

std::size_t LinkJsonSession::getEventQueueByteLimit() const {
    return machinery->callbacks.eventByteLimit();
}

void LinkJsonSession::joinConnectThread() {
    if (machinery->connectThread.joinable() && machinery->connectThread.get_id() != std::this_thread::get_id()) {
        machinery->connectThread.join();
    }
}

std::future<ErrorObject> LinkJsonSession::asyncConnect() {
    std::unique_lock lifecycle(machinery->lifecycleMutex);
    AbstractLinkLlSession* current = session.load();
    if (current != nullptr && current->getConnectionStatus() == VorlanLinkConnectionStatusEnum::CONNECTED) {
        std::promise<ErrorObject> already;
        already.set_value(ErrorObject(ErrorCodeEnum::ALREADY_CONNECTED, "already connected"));
        return already.get_future();
    }
    if (current != nullptr) closeLowLevel();
    joinConnectThread();
    // The events of the last connection were dropped by its close; this one's are delivered.
    machinery->callbacks.acceptEvents();

    AbstractLinkLlSession* created = factory->createSession();
    if (created == nullptr) {
        std::promise<ErrorObject> failed;
        failed.set_value(ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                                     "Unable to create connection object"));
        return failed.get_future();
    }
    session.store(created);
    created->setReceiveHandler([this](std::string&& text) { dispatchIncommingJson(text); });
    created->setReceiveBinaryHandler([this](std::string&& message) { dispatchIncommingBinary(std::move(message)); });
    created->setConnectionStatusCallback(
        [this](VorlanLinkConnectionStatusEnum status) { updateConnectionStatus(status); });
    created->setRefusedBinaryHandler([this] { refuseIncommingBinary(); });
    created->connectionTimeout = connectionTimeout;
    if (AbstractLinkLlSslImpl* ssl = created->getSsl()) ssl->setTlsConfiguration(tlsConfiguration);

    machinery->connecting = true;
    machinery->connectAbandoned = false;
    // Started here, under the lifecycle lock: a disconnect coming at once finds the connection and
    // ends it, instead of waiting out an attempt that starts after it has looked.
    std::future<VorlanLinkServiceStatusEnum> attempt;
    try {
        attempt = created->asyncConnect();
    } catch (const std::exception& e) {
        machinery->connecting = false;
        closeLowLevel();
        std::promise<ErrorObject> failed;
        failed.set_value(ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                                     std::string(e.what())));
        return failed.get_future();
    }

    std::promise<ErrorObject> outcome;
    std::future<ErrorObject> future = outcome.get_future();
    // Owned by the session and joined by the next attempt, disconnect or the destructor, so the
    // attempt never outlives the session it reports into.
    std::expected<std::thread, ThreadStart::Refusal> started =
        ThreadStart::launch(ThreadStart::Kind::CONNECT,
                            [this, created, attempt = std::move(attempt), outcome = std::move(outcome)]() mutable {
                                ErrorObject result;
                                try {
                                    result = runConnectProcedure(created, attempt);
                                } catch (const std::exception& e) {
                                    result = ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION,
                                                         "an unexpected exception occured: {0}", std::string(e.what()));
                                } catch (...) {
                                    result = ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION,
                                                         "an unexpected exception occured: {0}", "unknown exception");
                                }
                                machinery->connecting = false;
                                outcome.set_value(std::move(result));
                            });
    if (!started) {
        // The attempt never began: nothing of it stays, and the next connect starts afresh.
        machinery->connecting = false;
        closeLowLevel();
        std::promise<ErrorObject> refused;
        refused.set_value(started.error().error());
        return refused.get_future();
    }
    machinery->connectThread = std::move(*started);
    return future;
}

ErrorObject LinkJsonSession::runConnectProcedure(AbstractLinkLlSession* lowLevel,
                                                 std::future<VorlanLinkServiceStatusEnum>& attempt) {
    VorlanLinkServiceStatusEnum status = VorlanLinkServiceStatusEnum::CONNECT_FAILED;
    try {
        status = attempt.get();
    } catch (const std::future_error& e) {
        // The low-level session turns every failure of its own into a status: only a disconnect
        // that abandons the attempt leaves it without one.
        if (e.code() != std::future_errc::broken_promise) throw;
        return connectEndedByDisconnectError();
    }
    if (AbstractLinkLlSslImpl* ssl = lowLevel->getSsl()) tlsVerificationResult = ssl->getLastVerifictionResult();
    // Whatever the stopped procedure made of it, the caller learns what ended it.
    if (machinery->connectAbandoned) return connectEndedByDisconnectError();
    if (status == VorlanLinkServiceStatusEnum::OK) {
        // Without time limits no request could end by itself: no connection without them.
        if (ErrorObject refused = startWatchdog(); !refused.isNone()) {
            lowLevel->disconnect();
            return refused;
        }
    }
    return connectOutcome(status, *lowLevel);
}

ErrorObject LinkJsonSession::connectEndedByDisconnectError() {
    return ErrorObject(ErrorCodeEnum::CONNECTION_WAS_CLOSED,
                       "the connect attempt was ended by a disconnect before it completed");
}

ErrorObject LinkJsonSession::connect() {
    std::future<ErrorObject> outcome = asyncConnect();
    return awaitConnect(outcome);
}

ErrorObject LinkJsonSession::awaitConnect(std::future<ErrorObject>& outcome) {
    if (WaitInterruption::wait(outcome) == WaitInterruption::Outcome::INTERRUPTED) {
        // Given up as a failed attempt: nothing of it stays.
        disconnect();
        return cancellationError(CancellationReason::MANUALLY_STOPPED);
    }
    return outcome.get();
}

ErrorObject LinkJsonSession::startWatchdog() {
    Machinery& m = *machinery;
    m.workGuard =
        std::make_unique<net::executor_work_guard<net::io_context::executor_type>>(m.ioContext.get_executor());
    if (m.ioContext.stopped()) m.ioContext.restart();
    m.stopping = false;
    std::expected<std::thread, ThreadStart::Refusal> started =
        ThreadStart::launch(ThreadStart::Kind::WATCHDOG, [&m] { m.ioContext.run(); });
    if (!started) {
        m.workGuard.reset();
        return started.error().error();
    }
    m.watchdogThread = std::make_unique<std::thread>(std::move(*started));
    return ErrorObject{};
}

void LinkJsonSession::Machinery::armCallbackRestart() {
    if (callbackRestartArmed || stopping) return;
    if (!callbackRestart) callbackRestart = std::make_unique<net::steady_timer>(ioContext);
    callbackRestartArmed = true;
    callbackRestart->expires_after(std::chrono::milliseconds(100));
    callbackRestart->async_wait([this](const boost::system::error_code& ec) {
        callbackRestartArmed = false;
        if (ec) return;
        callbacks.retryStart();
        if (callbacks.stalled()) armCallbackRestart();
    });
}

void LinkJsonSession::stopWatchdog() {
    Machinery& m = *machinery;
    if (!m.watchdogThread) return;
    // Emitted on the watchdog thread, the only one that touches the signals' handlers.
    net::post(m.ioContext, [&m] {
        m.stopping = true;
        m.cancellationSignals.emitSignal(net::cancellation_type::all);
        // Tasks still waiting for a callback thread are run by the disconnect's drain.
        if (m.callbackRestart) m.callbackRestart->cancel();
    });
    m.workGuard->reset();
    m.watchdogThread->join();
    m.watchdogThread.reset();
    m.workGuard.reset();
    m.requestTimers.clear();
}

void LinkJsonSession::disconnect() {
    // The dropped events may hold the last other shares of this session.
    const std::shared_ptr<LinkJsonSession> keepAlive = weak_from_this().lock();
    closeConnection();
    // From another thread the callbacks this caused have run when disconnect returns. A callback
    // thread, this session's or another's, never waits for one: there they follow.
    if (!SessionCallbackQueue::runsOnAnyCallbackThread()) machinery->callbacks.drain();
}

void LinkJsonSession::closeConnection() {
    // Whoever holds it never waits for a callback thread: a callback may wait for it.
    std::lock_guard lifecycle(machinery->lifecycleMutex);
    closeLowLevel();
}

void LinkJsonSession::beginClose() {
    // Held only while the close is asked for: nothing here waits.
    std::lock_guard lifecycle(machinery->lifecycleMutex);
    // So that a worker waiting for room in the queue goes on to its close.
    machinery->callbacks.discardEvents();
    if (AbstractLinkLlSession* current = session.load()) current->beginDisconnect();
}

void LinkJsonSession::closeLowLevel() {
    // First, so that a worker waiting for room in the queue goes on and can be joined, and so
    // that the backlog of a connection being closed is not worked off first.
    machinery->callbacks.discardEvents();
    AbstractLinkLlSession* current = session.load();
    // An attempt under way is abandoned first, so that its thread can be joined.
    if (current != nullptr && machinery->connecting) {
        machinery->connectAbandoned = true;
        current->disconnect();
    }
    joinConnectThread();
    stopWatchdog();
    if (current != nullptr) {
        // Reports DISCONNECTED on its worker before returning, which fails everything pending.
        current->disconnect();
        {
            std::unique_lock lock(lowLevelMutex);
            session.store(nullptr);
        }
        factory->disposeSession(current);
    }
    // Also what the low-level session did not fail itself (it was never connected, or it did not
    // report its end): nothing pending outlives the connection.
    cancelAllPendingOperations(CancellationReason::CONNECTION_CLOSED);
    reportStatus(VorlanLinkConnectionStatusEnum::DISCONNECTED);
    std::lock_guard lock(deviceProtocolVersionMutex);
    deviceProtocolVersion.reset();
}

VorlanLinkConnectionStatusEnum LinkJsonSession::getConnectionStatus() const {
    std::shared_lock lock(lowLevelMutex);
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

void LinkJsonSession::setConnectionTimeout(std::chrono::milliseconds timeout) {
    connectionTimeout = timeout;
}

bool LinkJsonSession::isIpAddress(const std::string& text) {
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

void LinkJsonSession::updateConnectionStatus(VorlanLinkConnectionStatusEnum status) {
    if (status == VorlanLinkConnectionStatusEnum::DISCONNECTED) {
        cancelAllPendingOperations(CancellationReason::CONNECTION_CLOSED);
    }
    reportStatus(status);
}

void LinkJsonSession::reportStatus(VorlanLinkConnectionStatusEnum status) {
    {
        std::lock_guard lock(connectionStatusCallbackMutex);
        // DISCONNECTED may come from the low-level session and from disconnect: told once.
        if (status == reportedStatus && status == VorlanLinkConnectionStatusEnum::DISCONNECTED) return;
        reportedStatus = status;
    }
    deliver([this, status] { callStatusCallback(status); });
}

void LinkJsonSession::callStatusCallback(VorlanLinkConnectionStatusEnum status) {
    // Looked up now, not when the change was queued: a callback removed meanwhile is not called.
    std::function<void(VorlanLinkConnectionStatusEnum)> callback;
    {
        std::lock_guard lock(connectionStatusCallbackMutex);
        callback = connectionStatusCallback;
    }
    if (callback) callback(status);
}

std::optional<std::uint64_t> LinkJsonSession::cachedProtocolVersion() {
    std::lock_guard lock(deviceProtocolVersionMutex);
    return deviceProtocolVersion;
}

void LinkJsonSession::cacheProtocolVersion(std::uint64_t version) {
    if (version == 0) return;
    std::lock_guard lock(deviceProtocolVersionMutex);
    deviceProtocolVersion = version;
}

// ---- requests and replies ------------------------------------------------------------------

json::parse_options LinkJsonSession::incomingParseOptions() {
    json::parse_options options;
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
    options.allow_infinity_and_nan = true;
    return json::serialize(request, options);
}

json::object LinkJsonSession::makeFailedReply(const json::string& requestId, json::object error) {
    json::object reply;
    reply.reserve(4);
    reply.emplace("type", "REPLY");
    reply.emplace("request_id", requestId);
    reply.emplace("status", "FAILED");
    reply.emplace("error", std::move(error));
    return reply;
}

bool LinkJsonSession::wasSuccessful(const json::object& reply) {
    const json::string* status = stringMember(reply, "status");
    return status != nullptr && view(*status) == "SUCCESS";
}

ErrorObject LinkJsonSession::getError(const json::object& reply) {
    const json::value* error = reply.if_contains("error");
    if (error == nullptr || !error->is_object())
        return ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured");
    return json::value_to<ErrorObject>(*error);
}

std::mt19937 LinkJsonSession::Machinery::seededEngine() {
    std::random_device source;
    std::array<std::uint32_t, std::mt19937::state_size> words;
    std::ranges::generate(words, [&] { return source(); });
    std::seed_seq seeds(words.begin(), words.end());
    return std::mt19937(seeds);
}

json::string LinkJsonSession::newRequestId() {
    std::lock_guard lock(machinery->requestIdMutex);
    return json::string(boost::uuids::to_string(machinery->requestIdGenerator()));
}

void LinkJsonSession::registerRequest(const json::string& requestId, PendingRequest&& entry, int timeoutMs) {
    entry.timed = true;
    pendingRequests.add(requestId, std::move(entry));
    addRequestTimeout(requestId, timeoutMs);
}

void LinkJsonSession::addPendingRequest(const json::string& requestId, CompletionHandlerType handler, int timeoutMs) {
    registerRequest(requestId, PendingRequest{std::move(handler), false}, timeoutMs);
}

void LinkJsonSession::addRequestTimeout(json::string requestId, int timeoutMs) {
    Machinery& m = *machinery;
    m.liveTimers.fetch_add(1, std::memory_order_relaxed);
    m.requestTimers.expect(requestId);
    // Taking the slot and starting the coroutine both happen on the watchdog thread: a
    // cancellation signal is not safe to share between threads.
    net::post(m.ioContext, [this, requestId = std::move(requestId), timeoutMs]() mutable {
        machinery->spawnTimer(Machinery::requestTimeoutCoroutine(*this, std::move(requestId), timeoutMs));
    });
}

void LinkJsonSession::Machinery::spawnTimer(net::awaitable<void> coroutine) {
    Machinery& m = *this;
    if (m.stopping) {
        m.liveTimers.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    const CancellationSignals::Signal signal = m.cancellationSignals.acquire();
    net::co_spawn(m.ioContext, std::move(coroutine),
                  net::bind_cancellation_slot(signal->slot(), [&m, signal](std::exception_ptr e) {
                      if (e) reportTimerException(e);
                      // The spawn leaves its cancellation handler attached to the signal. It is
                      // detached in a later task, once the coroutine has fully unwound; until
                      // then the signal is not handed out again.
                      net::post(m.ioContext, [&m, signal] {
                          m.cancellationSignals.release(signal);
                          m.liveTimers.fetch_sub(1, std::memory_order_relaxed);
                      });
                  }));
}

net::awaitable<void> LinkJsonSession::Machinery::requestTimeoutCoroutine(LinkJsonSession& session,
                                                                         json::string requestId, int timeoutMs) {
    net::steady_timer timer(co_await net::this_coro::executor, std::chrono::milliseconds(timeoutMs));
    // Known by its id, so that the request's end can stop it. A request that ended before its
    // timer got here has nothing left to limit.
    SessionRequestTimers& timers = session.machinery->requestTimers;
    if (!timers.attach(requestId, &timer)) co_return;
    auto [ec] = co_await timer.async_wait(net::as_tuple(net::use_awaitable));
    timers.detach(requestId);
    // Stopped by the request's end or by stopWatchdog: nothing left to do.
    if (ec) co_return;
    std::optional<PendingRequest> entry = session.pendingRequests.take(requestId);
    if (!entry) co_return;
    // This very timer has run out: there is nothing left to stop.
    entry->timed = false;
    // Unless its write has begun, its text never leaves: a request (a job's start among them)
    // reported as timed out does not act on the workstation later, unobserved.
    session.withdrawTexts({std::string(requestId)});
    session.completeRequest(
        std::move(*entry), requestId,
        makeFailedReply(requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::OPERATION_TIMED_OUT>()));
}

ErrorObject LinkJsonSession::sendRefusalError(AbstractLinkLlSession::SendOutcome outcome) {
    using Outcome = AbstractLinkLlSession::SendOutcome;
    // The connection is up: the workstation reads more slowly than the client writes.
    if (outcome == Outcome::TOO_MANY_WAITING || outcome == Outcome::TOO_MANY_BYTES) {
        return ErrorObject(ErrorCodeEnum::QUEUE_FULL, "send queue full: {0}",
                           outcome == Outcome::TOO_MANY_WAITING
                               ? "1024 requests are waiting for the workstation to read them"
                               : "the requests waiting for the workstation would hold over 64 MiB");
    }
    return ErrorFactory::makeError<ErrorCodeEnum::CONNECTION_BROKEN>();
}

bool LinkJsonSession::sendRegistered(const json::string& requestId, const std::string& text) {
    bool cancelled = false;
    bool absent = false;
    auto outcome = AbstractLinkLlSession::SendOutcome::QUEUED;
    {
        // Until the text is queued, so that a manual cancel either comes first (and this call sees
        // it) or finds the text in the queue and withdraws it. Handlers run only after it is let go.
        const auto handingOver = cancellations.holdHandOver();
        // A manual cancel that came after this call began but before it registered ends it here, as
        // the cancel would have ended it, and nothing is sent.
        cancelled = cancellations.metCurrentCall();
        if (!cancelled) {
            std::shared_lock lock(lowLevelMutex);
            AbstractLinkLlSession* current = session.load();
            absent = current == nullptr;
            // A session that is not (or no longer) connected refuses at once: no watchdog may be
            // running to end the request, and the text would never leave.
            if (!absent) {
                outcome = current->getConnectionStatus() != VorlanLinkConnectionStatusEnum::CONNECTED
                              ? AbstractLinkLlSession::SendOutcome::CLOSED
                              : current->sendWithKey(text, requestId);
            }
        }
    }
    if (cancelled) {
        resolvePendingRequest(requestId,
                              makeFailedReply(requestId, cancellationJsonError(CancellationReason::MANUALLY_STOPPED)));
        return false;
    }
    if (absent) {
        resolvePendingRequest(
            requestId,
            makeFailedReply(requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED>()));
    } else if (outcome != AbstractLinkLlSession::SendOutcome::QUEUED) {
        resolvePendingRequest(requestId,
                              makeFailedReply(requestId, json::value_from(sendRefusalError(outcome)).as_object()));
    }
    if (absent || outcome != AbstractLinkLlSession::SendOutcome::QUEUED) return false;
    // Ended while its text was being queued (a short time limit): whoever ended it may have looked
    // for the text before it was there, so it is taken back here. A request that its reply ended
    // has no text left to take.
    if (!pendingRequests.contains(requestId) && withdrawTexts({std::string(requestId)}) > 0) return false;
    return true;
}

std::size_t LinkJsonSession::withdrawTexts(const std::vector<std::string>& requestIds) {
    if (requestIds.empty()) return 0;
    std::shared_lock lock(lowLevelMutex);
    AbstractLinkLlSession* current = session.load();
    return current != nullptr ? current->withdraw(requestIds) : 0;
}

void LinkJsonSession::endUnanswered(const json::string& requestId, const json::object& error) {
    std::optional<PendingRequest> entry = pendingRequests.take(requestId);
    if (!entry) return;
    if (withdrawTexts({std::string(requestId)}) > 0 && entry->withdrawn) entry->withdrawn->store(true);
    completeRequest(std::move(*entry), requestId, makeFailedReply(requestId, error));
}

void LinkJsonSession::sendRequest(json::object request, const CompletionHandlerType& handler, int timeoutMs) {
    const SessionCancellations::Call call(cancellations);
    if (timeoutMs < 1) timeoutMs = clampedMilliseconds(requestTimeout.load());
    const json::string requestId = newRequestId();
    // Registered before anything is sent, so no reply can come for an unknown id.
    if (session.load() == nullptr) {
        pendingRequests.add(requestId, PendingRequest{handler, false});
        // Ends at once (on the callback thread); a timer would only find the request resolved.
        resolvePendingRequest(
            requestId,
            makeFailedReply(requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED>()));
        return;
    }
    registerRequest(requestId, PendingRequest{handler, false}, timeoutMs);
    request["request_id"] = requestId;
    sendRegistered(requestId, serializeRequest(request));
}

json::object LinkJsonSession::sendRequest(const json::object& request, int timeoutMs) {
    bool handedOver = false;
    return sendRequestReporting(request, timeoutMs, handedOver);
}

json::object LinkJsonSession::sendRequestReporting(const json::object& request, int timeoutMs, bool& handedOver) {
    const SessionCancellations::Call call(cancellations);
    handedOver = false;
    if (runsOnCallbackThread()) {
        return makeFailedReply(newRequestId(), json::value_from(blockingCallInCallbackError()).as_object());
    }
    if (timeoutMs < 1) timeoutMs = clampedMilliseconds(requestTimeout.load());
    const json::string requestId = newRequestId();
    if (session.load() == nullptr) {
        return makeFailedReply(requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED>());
    }
    auto promise = std::make_shared<std::promise<json::object>>();
    std::future<json::object> reply = promise->get_future();
    // No timer: the waiting caller keeps the time itself, so a round trip wakes only the worker
    // thread (to send and to read the reply) and this caller. The handler only wakes this caller,
    // so it runs wherever the request ends: on the worker for the reply, here for the time-out,
    // on the cancelling thread for a cancellation.
    auto withdrawn = std::make_shared<std::atomic<bool>>(false);
    pendingRequests.add(
        requestId, PendingRequest{[promise](const json::object& message) { promise->set_value(message); }, true, false,
                                  withdrawn});
    json::object sent(request);
    sent["request_id"] = requestId;
    handedOver = sendRegistered(requestId, serializeRequest(sent));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    switch (WaitInterruption::wait(reply, deadline)) {
        case WaitInterruption::Outcome::READY:
            break;
        // Either ends the request unless its reply or a cancellation has just ended it: either way
        // the handler has been called exactly once when this returns, and a late reply finds no
        // request. A text still waiting in the queue never leaves.
        case WaitInterruption::Outcome::TIMED_OUT:
            endUnanswered(requestId, ErrorFactory::makeJsonError<ErrorCodeEnum::OPERATION_TIMED_OUT>());
            break;
        case WaitInterruption::Outcome::INTERRUPTED:
            endUnanswered(requestId, cancellationJsonError(CancellationReason::MANUALLY_STOPPED));
            break;
    }
    // Taken back from the queue, here or by a cancel: the request never left.
    if (withdrawn->load()) handedOver = false;
    return reply.get();
}

void LinkJsonSession::sendRawRequest(const json::string& requestId, const std::string& text,
                                     CompletionHandlerType handler, int timeoutMs) {
    registerRequest(requestId, PendingRequest{std::move(handler), false}, timeoutMs);
    sendRegistered(requestId, text);
}

void LinkJsonSession::completeRequest(PendingRequest&& entry, const json::string& requestId,
                                      const json::object& message) {
    if (entry.timed && machinery->requestTimers.ended(requestId)) {
        // Stopped on the watchdog thread, the only one that touches the timers.
        Machinery& m = *machinery;
        net::post(m.ioContext, [&m, requestId] { m.requestTimers.stop(requestId); });
    }
    if (entry.internal) {
        try {
            entry.handler(message);
        } catch (...) {
            reportException("exception while completing a request", std::current_exception());
        }
        return;
    }
    deliver([handler = std::move(entry.handler), message = json::object(message)] { handler(message); });
}

void LinkJsonSession::resolvePendingRequest(const json::string& requestId, const json::object& message) {
    if (std::optional<PendingRequest> entry = pendingRequests.take(requestId)) {
        completeRequest(std::move(*entry), requestId, message);
    }
}

void LinkJsonSession::handleReply(const json::object& message) {
    const json::value* id = message.if_contains("request_id");
    if (id == nullptr || !id->is_string()) return;
    resolvePendingRequest(id->get_string(), message);
}

void LinkJsonSession::dispatchIncommingJson(const std::string& text) {
    boost::system::error_code ec;
    // The storage counts what the tree takes from the heap on this thread: its growth over the
    // parse is what the message holds while it waits for the callback thread (some 16 times the
    // text of a one-row event, whose arena is sized for a typical tree).
    const std::size_t before = MessageArena::takenOnThisThread();
    json::value message = json::parse(text, ec, MessageArena::forMessage(text.size()), incomingParseOptions());
    if (ec) {
        std::cerr << "issue parsing incomming json " << ec.what() << std::endl;
        return;
    }
    const std::size_t held = MessageArena::takenOnThisThread() - before;
    try {
        dispatchParsed(std::move(message), held);
    } catch (...) {
        reportException("exception while handling an incomming message, message dropped", std::current_exception());
    }
}

void LinkJsonSession::dispatchParsed(json::value&& message, std::size_t bytes) {
    boost::system::error_code ec;
    const json::value* type = message.find_pointer("/type", ec);
    if (ec || type == nullptr || !type->is_string()) {
        std::cerr << "missing property 'type'" << std::endl;
        return;
    }
    const std::string_view name = view(type->get_string());
    if (name == "EVENT") {
        // Events are user business: handled whole on the callback thread, in arrival order. While
        // the queue is full this worker reads no further.
        auto call = [this, event = std::move(message.get_object())] { handleEvent(event); };
        // The tree and the closure that holds it, a heap block of its own.
        const std::size_t held = bytes + MessageArena::heapBlock(sizeof(call));
        if (deliverEvent(std::move(call), held)) machinery->callbacks.waitForRoom();
    } else if (name == "REPLY") {
        handleReply(message.get_object());
    } else if (name == "JOB_DONE") {
        const json::value* id = message.get_object().if_contains("request_id");
        if (id == nullptr || !id->is_string()) return;
        resolvePendingJob(id->get_string(), message.get_object());
        // Queued after the job's own completion, as handleJobDone calls them. The workstation
        // tells every client of every job's end, so ends of other clients' jobs can come in a run
        // with no event between them: they hold the reader back as events do.
        auto call = [this, done = std::move(message.get_object())] {
            callEventHandlers(EventTypeEnum::JOB_DONE, done);
        };
        const std::size_t held = bytes + MessageArena::heapBlock(sizeof(call));
        if (deliverEvent(std::move(call), held)) machinery->callbacks.waitForRoom();
    } else {
        std::cout << "received unknown type" << json::serialize(*type) << std::endl;
    }
}

// ---- pending jobs ----------------------------------------------------------------------------

void LinkJsonSession::addPendingJob(const json::string& requestId, CompletionHandlerType handler,
                                    AbstractMeasurementJob* job, std::shared_ptr<SessionJobRun> run,
                                    CompletionHandlerType wake) {
    pendingJobs.add(requestId, PendingJob{std::move(handler), job, std::move(run), std::move(wake)});
}

void LinkJsonSession::updatePendingJob(const json::string& requestId, const json::object& jobInfo) {
    pendingJobs.started(requestId, jobInfoFromJson(jobInfo));
}

void LinkJsonSession::resolvePendingJob(const json::string& requestId, const json::object& message) {
    std::optional<SessionPendingJobs::Taken> job = pendingJobs.take(requestId);
    if (!job) return;
    // Queued behind the job's live data that arrived before its end.
    endPendingJob(std::move(*job), message);
}

void LinkJsonSession::handleJobDone(const json::object& message) {
    const json::value* id = message.if_contains("request_id");
    if (id == nullptr || !id->is_string()) return;
    resolvePendingJob(id->get_string(), message);
    callEventHandlers(EventTypeEnum::JOB_DONE, message);
}

// ---- events ----------------------------------------------------------------------------------

void LinkJsonSession::setEventHandler(EventTypeEnum type, const EventCallback& callback) {
    std::lock_guard lock(eventHandlersMutex);
    eventHandlers[type].try_emplace(callback, std::make_shared<SessionEventRegistration>());
}

void LinkJsonSession::clearEventHandler(EventTypeEnum type, const EventCallback& callback) {
    std::shared_ptr<SessionEventRegistration> cleared;
    {
        std::lock_guard lock(eventHandlersMutex);
        auto found = eventHandlers.find(type);
        if (found == eventHandlers.end()) return;
        auto entry = found->second.find(callback);
        if (entry == found->second.end()) return;
        cleared = std::move(entry->second);
        found->second.erase(entry);
    }
    cleared->retire();
    // A callback thread, this session's or another's, must not wait: the call may be waiting for
    // it. The callback itself may clear it.
    if (!SessionCallbackQueue::runsOnAnyCallbackThread()) cleared->waitUntilIdle();
}

void LinkJsonSession::setEventHandler(const std::shared_ptr<VorlanLinkEventHandler>& handler) {
    std::lock_guard lock(eventHandlersMutex);
    if (!eventHandlerObjects.insert(handler).second) {
        std::cerr << "event handler already set" << std::endl;
        return;
    }
    eventHandlers[handler->getType()].try_emplace(handler->getRawCallback(),
                                                  std::make_shared<SessionEventRegistration>());
}

void LinkJsonSession::clearEventHandler(const std::shared_ptr<VorlanLinkEventHandler>& handler) {
    {
        std::lock_guard lock(eventHandlersMutex);
        eventHandlerObjects.erase(handler);
    }
    clearEventHandler(handler->getType(), handler->getRawCallback());
}

void LinkJsonSession::handleEvent(const json::object& message) {
    const json::value* inner = message.if_contains("event");
    if (inner == nullptr || !inner->is_object()) return;
    const json::object& event = inner->get_object();
    const json::string* name = stringMember(event, "type");
    if (name == nullptr) return;
    const std::optional<EventTypeEnum> type = EnumNames::fromName<EventTypeEnum>(view(*name));
    if (!type) return;
    callEventHandlers(*type, event);
}

void LinkJsonSession::callEventHandlers(EventTypeEnum type, const json::object& event) {
    // The callbacks registered now, copied under the lock and called outside it, in the order of
    // their addresses. One cleared before its turn comes is skipped.
    std::vector<std::pair<EventCallback, std::shared_ptr<SessionEventRegistration>>> targets;
    {
        std::lock_guard lock(eventHandlersMutex);
        auto found = eventHandlers.find(type);
        if (found == eventHandlers.end() || found->second.empty()) return;
        targets.assign(found->second.begin(), found->second.end());
    }
    // Each call on its own: what one callback throws does not hide the event from the next.
    for (const auto& [callback, registration] : targets) {
        const SessionEventRegistration::Call call(*registration);
        if (call.admitted()) callUserCode([&] { (*callback)(event); });
    }
}

// ---- the download ----------------------------------------------------------------------------

bool LinkJsonSession::setPendingDownload(PendingDownloadHandler& handler) {
    return setPendingDownload(handler, 0);
}

void LinkJsonSession::setDownloadSizeLimit(std::uint64_t limit) {
    downloadSizeLimit = limit;
}

void LinkJsonSession::limitBinaryMessages(std::uint64_t limit) {
    std::shared_lock lock(lowLevelMutex);
    if (AbstractLinkLlSession* current = session.load()) current->setBinaryMessageLimit(limit);
}

bool LinkJsonSession::setPendingDownload(PendingDownloadHandler& handler, std::uint64_t expectedSize) {
    if (runsOnCallbackThread()) {
        // The slot may be held by a download that only this thread could let finish.
        (*handler)(std::string(), blockingCallInCallbackError());
        return false;
    }
    const std::uint64_t bound = downloadSizeLimit.load();
    if (!download.install(handler, downloadTimeout, expectedSize == 0 ? bound : std::min(expectedSize, bound))) {
        return false;
    }
    startDownloadTimeout(handler);
    return true;
}

void LinkJsonSession::deletePendingDownload(const PendingDownloadHandler& handler) {
    download.remove(handler);
}

void LinkJsonSession::abandonPendingDownload(const PendingDownloadHandler& handler) {
    download.abandon(handler);
}

void LinkJsonSession::refuseIncommingBinary() {
    download.refuse(ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}",
                                "downloaded resource size invalid"));
}

void LinkJsonSession::dispatchIncommingBinary(std::string&& message) {
    download.deliver(std::move(message));
}

void LinkJsonSession::startDownloadTimeout(const PendingDownloadHandler& handler) {
    Machinery& m = *machinery;
    auto timeLimit = std::make_shared<Machinery::DownloadTimeLimit>();
    // The slot stops the limit when the download ends, whichever way; the stop runs on the watchdog
    // thread, the only one that touches the timer. A download that has ended already needs none.
    if (!download.limitTime(handler, [&m, timeLimit] { net::post(m.ioContext, [timeLimit] { timeLimit->stop(); }); })) {
        return;
    }
    m.liveTimers.fetch_add(1, std::memory_order_relaxed);
    // The limit is fixed when the download starts.
    net::post(m.ioContext, [this, handler, timeLimit, limit = downloadTimeout] {
        machinery->spawnTimer(Machinery::downloadTimeoutCoroutine(*this, handler, timeLimit, limit));
    });
}

net::awaitable<void> LinkJsonSession::Machinery::downloadTimeoutCoroutine(LinkJsonSession& session,
                                                                          PendingDownloadHandler handler,
                                                                          std::shared_ptr<DownloadTimeLimit> timeLimit,
                                                                          std::chrono::milliseconds limit) {
    // Stopped before it got here: the download ended at once.
    if (timeLimit->stopped) co_return;
    net::steady_timer timer(co_await net::this_coro::executor, limit);
    // Known to the stop only while it waits, also when the coroutine is destroyed mid-wait.
    struct Attached {
        DownloadTimeLimit& timeLimit;
        ~Attached() { timeLimit.timer = nullptr; }
    } attached{*timeLimit};
    timeLimit->timer = &timer;
    auto [ec] = co_await timer.async_wait(net::as_tuple(net::use_awaitable));
    // Stopped by the download's end or by stopWatchdog: nothing left to do.
    if (ec || timeLimit->stopped) co_return;
    // The workstation may still send the content; the next download must not take it.
    session.download.timeOut(handler, ErrorFactory::makeError<ErrorCodeEnum::OPERATION_TIMED_OUT>());
}

// ---- pending operations and cancellation ---------------------------------------------------

void LinkJsonSession::addPendingOperation(PendingOperation& operation) {
    pendingOperations.add(operation);
}

void LinkJsonSession::deletePendingOperation(PendingOperation& operation) {
    pendingOperations.remove(operation);
}

LinkJsonSession::PendingOperation LinkJsonSession::makeWaitOperation(
    std::shared_ptr<std::promise<ErrorObject>> promise) {
    return std::make_shared<std::function<void(CancellationReason)>>([promise](CancellationReason reason) {
        try {
            promise->set_value(cancellationError(reason));
        } catch (const std::future_error& e) {
            // The wait completed just before the cancellation: its result stays.
            if (e.code() != std::future_errc::promise_already_satisfied) throw;
        }
    });
}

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

void LinkJsonSession::cancelAllPendingOperations(CancellationReason reason) {
    const json::object error = cancellationJsonError(reason);
    const auto contained = [](auto&& call) {
        try {
            call();
        } catch (...) {
            reportException("exception while cancelling a pending operation", std::current_exception());
        }
    };

    // One registry at a time, in the order requests, jobs, waits, download. Each registry is
    // emptied under its mutex and its handlers run or are queued after releasing it. A manual
    // cancel is counted once the requests are emptied: a call that began before it and registers
    // only after its registry was emptied sees the count when it would send, and ends as cancelled
    // there. The texts of the requests it ends leave the send queue unless their write has begun,
    // so a call that ends as cancelled has sent nothing, or the whole of its text.
    std::map<json::string, PendingRequest> requests;
    if (reason == CancellationReason::MANUALLY_STOPPED) {
        const auto handingOver = cancellations.holdHandOver();
        requests = pendingRequests.takeAll();
        cancellations.count();
        std::vector<std::string> ids;
        ids.reserve(requests.size());
        for (const auto& [id, entry] : requests) {
            // A caller that must know is told whether its own text was taken back.
            if (entry.withdrawn) {
                if (withdrawTexts({std::string(id)}) > 0) entry.withdrawn->store(true);
            } else {
                ids.emplace_back(id);
            }
        }
        withdrawTexts(ids);
    } else {
        requests = pendingRequests.takeAll();
    }
    for (auto& [id, entry] : requests) completeRequest(std::move(entry), id, makeFailedReply(id, error));

    // A start still unanswered was ended above already (its start-reply handler completes the job
    // as not created); only jobs whose start was answered are still here.
    for (SessionPendingJobs::Taken& job : pendingJobs.takeAll()) {
        json::object done = cancelledJobMessage(job, reason);
        endPendingJob(std::move(job), std::move(done));
    }

    for (const PendingOperation& operation : pendingOperations.takeAll()) contained([&] { (*operation)(reason); });

    download.cancel(cancellationError(reason), reason == CancellationReason::CONNECTION_CLOSED);
}

json::object LinkJsonSession::cancelledJobMessage(const SessionPendingJobs::Taken& job, CancellationReason reason) {
    const json::object error = cancellationJsonError(reason);
    json::object info;
    info.emplace("job_id", json::string(job.jobId));
    info.emplace("status", JOB_STATUS_FAILED);
    info.emplace("status_detail", cancellationStatusDetail(reason));
    info.emplace("error", error);
    json::object done;
    done.emplace("type", "JOB_DONE");
    done.emplace("error", error);
    done.emplace("request_id", job.requestId);
    done.emplace("job_info", std::move(info));
    return done;
}

json::object LinkJsonSession::giveUpJob(const json::string& requestId) {
    // The job first: a start still unanswered then ends through its reply handler without finding
    // the job, so the job ends once, here.
    std::optional<SessionPendingJobs::Taken> job = pendingJobs.take(requestId);
    // A start still waiting in the send queue never leaves: the job does not run unobserved.
    withdrawTexts({std::string(requestId)});
    resolvePendingRequest(requestId,
                          makeFailedReply(requestId, cancellationJsonError(CancellationReason::MANUALLY_STOPPED)));
    SessionPendingJobs::Taken ended = job ? std::move(*job) : SessionPendingJobs::Taken{requestId, {}, "void"};
    json::object done = cancelledJobMessage(ended, CancellationReason::MANUALLY_STOPPED);
    if (ended.handler) deliver([handler = std::move(ended.handler), done] { handler(done); });
    return done;
}

void LinkJsonSession::cancelPendingOperations() {
    cancelAllPendingOperations(CancellationReason::MANUALLY_STOPPED);
}
