#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "json_common/connection/connection_defaults.hpp"
#include "json_common/logging/error_object.hpp"
#include "transport/abstract_link_ll_session.hpp"

struct SessionParts;

// Owns the lifecycle of a client session's connection: the connect thread and its attempt, the
// lock that serialises connecting and disconnecting, the connection timeout and the protocol
// version learnt during the connection. See LinkJsonSession's connection members for the promises.
class SessionLifecycle {
public:
    explicit SessionLifecycle(SessionParts& parts) : parts(parts) {}

    std::future<ErrorObject> asyncConnect();
    void closeConnection();
    void beginClose();
    void setConnectionTimeout(std::chrono::milliseconds timeout) { connectionTimeout = timeout; }
    void setLocalInterface(std::string interfaceName) { localInterface = std::move(interfaceName); }
    // Once the session is being destroyed: a connect, and every operation that would queue a
    // completion, is refused at once and queues nothing. A completion that the destruction runs
    // and that starts the next operation (a poller, a job that restarts itself) then ends, and
    // the destruction with it.
    void refuseOperations() { refusing.store(true); }
    bool refusesOperations() const { return refusing.load(); }
    static ErrorObject refusedError();

    std::optional<std::uint64_t> cachedProtocolVersion();
    void cacheProtocolVersion(std::uint64_t version);

private:
    ErrorObject runConnectProcedure(AbstractLinkLlSession* lowLevel, std::future<VorlanLinkServiceStatusEnum>& attempt);
    void joinConnectThread();
    // disconnect without waiting for the callback thread; the caller holds the lifecycle lock.
    void closeLowLevel();

    SessionParts& parts;
    // The thread of the current connect attempt, joined by the next attempt, disconnect or the
    // destructor; `connecting` while its attempt has not ended.
    std::thread connectThread;
    std::atomic<bool> connecting{false};
    // Set by a disconnect that ended the attempt under way, so that it reports that end.
    std::atomic<bool> connectAbandoned{false};
    // Serialises connecting and disconnecting, which may now come from a callback and from
    // another thread at once. Never held while waiting for the callback thread.
    std::mutex mutex;
    std::chrono::milliseconds connectionTimeout = ConnectionDefaults::CONNECTION_TIMEOUT;
    std::string localInterface;
    std::atomic<bool> refusing{false};
    std::mutex protocolVersionMutex;
    std::optional<std::uint64_t> protocolVersion;
};
