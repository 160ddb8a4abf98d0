#pragma once

#include <functional>
#include <mutex>

#include "transport/vorlan_link_connection_status_enum.hpp"

struct SessionParts;

// Owns a client session's connection status callback and the status last told, so that
// DISCONNECTED is told once.
class SessionStatus {
public:
    using Callback = std::function<void(VorlanLinkConnectionStatusEnum)>;

    explicit SessionStatus(SessionParts& parts) : parts(parts) {}

    void setCallback(const Callback& callback);
    // Queues the change for the callback thread, where the callback set then is called.
    void report(VorlanLinkConnectionStatusEnum status);

private:
    // Calls the connection status callback set now, if any, on the callback thread.
    void call(VorlanLinkConnectionStatusEnum status);

    SessionParts& parts;
    std::mutex mutex;
    Callback callback;
    VorlanLinkConnectionStatusEnum reported = VorlanLinkConnectionStatusEnum::DISCONNECTED;
};
