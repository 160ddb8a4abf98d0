#include "session/detail/session_lifecycle.hpp"

#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "json_common/logging/diagnostic_line.hpp"
#include "session/detail/oversized_reply_scan.hpp"
#include "session/detail/session_parts.hpp"
#include "session/link_json_session.hpp"
#include "threads/thread_failure.hpp"
#include "threads/thread_start.hpp"
#include "transport/host_text.hpp"
#include "transport/link_ll_ssl_impl.hpp"

namespace {

ErrorObject connectOutcome(VorlanLinkServiceStatusEnum status, const AbstractLinkLlSession& lowLevel) {
    switch (status) {
        case VorlanLinkServiceStatusEnum::OK:
            return ErrorObject{};
        case VorlanLinkServiceStatusEnum::RESOLVE_FAILED:
            if (std::optional<ErrorObject> refused = lowLevel.lookupRefusal()) return std::move(*refused);
            return ErrorObject(ErrorCodeEnum::CONNECTION_DNS_ERROR, "dns error: {0}",
                               HostText::shown(lowLevel.host) + ":" + HostText::shown(lowLevel.port));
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

void SessionLifecycle::joinConnectThread() {
    if (connectThread.joinable() && connectThread.get_id() != std::this_thread::get_id()) {
        connectThread.join();
    }
}

ErrorObject SessionLifecycle::refusedError() {
    return ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                       "the session is being destroyed");
}

std::future<ErrorObject> SessionLifecycle::asyncConnect() {
    if (refusesOperations()) {
        std::promise<ErrorObject> refused;
        refused.set_value(refusedError());
        return refused.get_future();
    }
    // Made first: every end of the attempt below is told through it without allocating again.
    const auto outcome = std::make_shared<std::promise<ErrorObject>>();
    std::future<ErrorObject> future = outcome->get_future();
    std::unique_lock lifecycle(mutex);
    AbstractLinkLlSession* current = parts.link.current();
    if (current != nullptr && current->getConnectionStatus() == VorlanLinkConnectionStatusEnum::CONNECTED) {
        outcome->set_value(ErrorObject(ErrorCodeEnum::ALREADY_CONNECTED, "already connected"));
        return future;
    }
    if (current != nullptr) closeLowLevel();
    joinConnectThread();
    // The events of the last connection were dropped by its close; this one's are delivered.
    parts.callbacks.queue().acceptEvents();

    AbstractLinkLlSession* created = parts.link.create();
    if (created == nullptr) {
        outcome->set_value(ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                                       "Unable to create connection object"));
        return future;
    }
    created->setReceiveHandler([&session = parts.session](std::string&& text) { session.dispatchIncommingJson(text); });
    created->setReceiveBinaryHandler(
        [&session = parts.session](std::string&& message) { session.dispatchIncommingBinary(std::move(message)); });
    created->setConnectionStatusCallback(
        [&session = parts.session](VorlanLinkConnectionStatusEnum status) { session.updateConnectionStatus(status); });
    created->setRefusedBinaryHandler([&session = parts.session] { session.refuseIncommingBinary(); });
    // A reply or a job's end too long to read ends the call or job it answers at once, instead of
    // leaving it to time out or to wait for ever.
    created->setRefusedTextHandler(OversizedReplyScan::endingCallsOf(parts, created->textMessageLimit));
    created->connectionTimeout = connectionTimeout;
    created->localInterface = localInterface;
    if (AbstractLinkLlSslImpl* ssl = created->getSsl()) {
        // Entries reported when the configuration was set are not reported again at every connect.
        auto* own = parts.session.tlsConfigurationChecked ? dynamic_cast<LinkLlSslImpl*>(ssl) : nullptr;
        if (own != nullptr) {
            own->applyCheckedConfiguration(parts.session.tlsConfiguration);
        } else {
            ssl->setTlsConfiguration(parts.session.tlsConfiguration);
        }
    }

    connecting = true;
    connectAbandoned = false;
    // Started here, under the lifecycle lock: a disconnect coming at once finds the connection and
    // ends it, instead of waiting out an attempt that starts after it has looked.
    std::future<VorlanLinkServiceStatusEnum> attempt;
    try {
        attempt = created->asyncConnect();
    } catch (...) {
        connecting = false;
        closeLowLevel();
        outcome->set_value(ThreadFailure::errorOf(std::current_exception()));
        return future;
    }

    // Owned by the session and joined by the next attempt, disconnect or the destructor, so the
    // attempt never outlives the session it reports into. The thread's body makes its error value
    // without allocating where that is what failed: nothing leaves it.
    auto body = [this, created, attempt = std::move(attempt), outcome]() mutable {
        std::optional<ErrorObject> result;
        if (const std::exception_ptr failure =
                ThreadFailure::contain([&] { result.emplace(runConnectProcedure(created, attempt)); })) {
            // No connection the caller was told failed stays open.
            if (ThreadFailure::contain([created] { created->disconnect(); }))
                DiagnosticLine::standardError() << "could not close a failed connect attempt" << std::endl;
            result.emplace(ThreadFailure::errorOf(failure));
        }
        connecting = false;
        outcome->set_value(std::move(*result));
    };
    std::expected<std::thread, ThreadStart::Refusal> started =
        ThreadStart::launch(ThreadStart::Kind::CONNECT, std::move(body));
    if (!started) {
        // The attempt never began: nothing of it stays, and the next connect starts afresh. The
        // refusal's text may not be made either; then the attempt ends for want of memory.
        connecting = false;
        closeLowLevel();
        ErrorObject refused = ThreadFailure::outOfMemory();
        if (ThreadFailure::contain([&] { refused = started.error().error(); })) refused = ThreadFailure::outOfMemory();
        outcome->set_value(std::move(refused));
        return future;
    }
    connectThread = std::move(*started);
    return future;
}

ErrorObject SessionLifecycle::runConnectProcedure(AbstractLinkLlSession* lowLevel,
                                                  std::future<VorlanLinkServiceStatusEnum>& attempt) {
    VorlanLinkServiceStatusEnum status = VorlanLinkServiceStatusEnum::CONNECT_FAILED;
    // A disconnect that abandons the attempt says so before it breaks the attempt's promise: the
    // end is read from that, and the broken promise is left in the future, so the worker's
    // exception object is never rethrown and read on this thread.
    attempt.wait();
    if (connectAbandoned) return LinkJsonSession::connectEndedByDisconnectError();
    try {
        status = attempt.get();
    } catch (const std::future_error& e) {
        // The low-level session turns every failure of its own into a status: only a disconnect
        // that abandons the attempt leaves it without one.
        if (e.code() != std::future_errc::broken_promise) throw;
        return LinkJsonSession::connectEndedByDisconnectError();
    }
    if (AbstractLinkLlSslImpl* ssl = lowLevel->getSsl())
        parts.session.tlsVerificationResult = ssl->getLastVerifictionResult();
    // Whatever the stopped procedure made of it, the caller learns what ended it.
    if (connectAbandoned) return LinkJsonSession::connectEndedByDisconnectError();
    if (status == VorlanLinkServiceStatusEnum::OK) {
        // Made before the time limits start: once they run, the connect must not fail.
        ErrorObject connected = connectOutcome(status, *lowLevel);
        // Without time limits no request could end by itself: no connection without them.
        if (ErrorObject refused = parts.watchdog.start(); !refused.isNone()) {
            lowLevel->disconnect();
            return refused;
        }
        return connected;
    }
    return connectOutcome(status, *lowLevel);
}

void SessionLifecycle::closeConnection() {
    // Whoever holds it never waits for a callback thread: a callback may wait for it.
    std::lock_guard lifecycle(mutex);
    closeLowLevel();
}

void SessionLifecycle::beginClose() {
    // Held only while the close is asked for: nothing here waits.
    std::lock_guard lifecycle(mutex);
    // So that a worker waiting for room in the queue goes on to its close.
    parts.callbacks.queue().discardEvents();
    AbstractLinkLlSession* current = parts.link.current();
    if (current == nullptr) return;
    // The attempt under way ends here too, and says so as a disconnect's end does.
    if (connecting) connectAbandoned = true;
    current->beginDisconnect();
}

void SessionLifecycle::closeLowLevel() {
    // First, so that a worker waiting for room in the queue goes on and can be joined, and so
    // that the backlog of a connection being closed is not worked off first.
    parts.callbacks.queue().discardEvents();
    AbstractLinkLlSession* current = parts.link.current();
    // An attempt under way is abandoned first, so that its thread can be joined.
    if (current != nullptr && connecting) {
        connectAbandoned = true;
        current->disconnect();
    }
    joinConnectThread();
    parts.watchdog.stop();
    if (current != nullptr) {
        // Reports DISCONNECTED on its worker before returning, which fails everything pending.
        current->disconnect();
        parts.link.dispose(current);
    }
    // Also what the low-level session did not fail itself (it was never connected, or it did not
    // report its end): nothing pending outlives the connection.
    parts.canceller.cancelAll(LinkJsonSession::CancellationReason::CONNECTION_CLOSED);
    parts.status.report(VorlanLinkConnectionStatusEnum::DISCONNECTED);
    std::lock_guard lock(protocolVersionMutex);
    protocolVersion.reset();
}

std::optional<std::uint64_t> SessionLifecycle::cachedProtocolVersion() {
    std::lock_guard lock(protocolVersionMutex);
    return protocolVersion;
}

void SessionLifecycle::cacheProtocolVersion(std::uint64_t version) {
    if (version == 0) return;
    std::lock_guard lock(protocolVersionMutex);
    protocolVersion = version;
}
