/*
 * Passes texts, withdrawals and limits on to the current low-level session, which lives from
 * create until dispose. Calls that use the session load the pointer and work on it under one
 * shared lock, so they can run side by side while dispose waits for them. With no session they
 * fall back to an empty result, zero or DISCONNECTED.
 */
#include "session/detail/session_link.hpp"

#include <mutex>
#include <utility>

#include "json_common/logging/error_factory_json.hpp"

SessionLink::SessionLink(LinkLlSessionAbstractFactory* factory) : factory(factory) {}

VorlanLinkConnectionStatusEnum SessionLink::status() const {
    std::shared_lock lock(mutex);
    AbstractLinkLlSession* current = lowLevel.load();
    return current == nullptr ? VorlanLinkConnectionStatusEnum::DISCONNECTED : current->getConnectionStatus();
}

AbstractLinkLlSession* SessionLink::create() {
    AbstractLinkLlSession* created = factory->createSession();
    // When the factory makes none, the earlier pointer stays, so an old session has to be disposed
    // of before this call.
    if (created != nullptr) lowLevel.store(created);
    return created;
}

void SessionLink::dispose(AbstractLinkLlSession* current) {
    {
        // Waits until the calls holding the lock shared have returned; later ones load null.
        std::unique_lock lock(mutex);
        lowLevel.store(nullptr);
    }
    // Outside the lock, as no new call can reach the session: a status query meanwhile gets
    // DISCONNECTED instead of waiting for the disposal.
    factory->disposeSession(current);
}

std::optional<SessionLink::SendOutcome> SessionLink::send(const std::string& text, const boost::json::string& key) {
    std::shared_lock lock(mutex);
    AbstractLinkLlSession* current = lowLevel.load();
    if (current == nullptr) return std::nullopt;
    if (current->getConnectionStatus() != VorlanLinkConnectionStatusEnum::CONNECTED) return SendOutcome::CLOSED;
    return current->sendWithKey(text, key);
}

std::optional<SessionLink::SendOutcome> SessionLink::sendUnkeyed(std::string text) {
    std::shared_lock lock(mutex);
    AbstractLinkLlSession* current = lowLevel.load();
    if (current == nullptr) return std::nullopt;
    return current->sendWithKey(text, {});
}

std::size_t SessionLink::withdraw(const std::vector<std::string>& keys) {
    if (keys.empty()) return 0;
    std::shared_lock lock(mutex);
    AbstractLinkLlSession* current = lowLevel.load();
    return current != nullptr ? current->withdraw(keys) : 0;
}

void SessionLink::limitBinaryMessages(std::uint64_t limit) {
    std::shared_lock lock(mutex);
    if (AbstractLinkLlSession* current = lowLevel.load()) current->setBinaryMessageLimit(limit);
}

ErrorObject SessionLink::sendRefusalError(SendOutcome outcome) {
    // The connection is up: the workstation reads more slowly than the client writes.
    if (outcome == SendOutcome::TOO_MANY_WAITING || outcome == SendOutcome::TOO_MANY_BYTES) {
        return ErrorObject(ErrorCodeEnum::QUEUE_FULL, "send queue full: {0}",
                           outcome == SendOutcome::TOO_MANY_WAITING
                               ? "1024 requests are waiting for the workstation to read them"
                               : "the requests waiting for the workstation would hold over 64 MiB");
    }
    // Every outcome but the two above ends here, CLOSED included, so call this only for a text
    // that was not taken.
    return ErrorFactory::makeError<ErrorCodeEnum::CONNECTION_BROKEN>();
}
