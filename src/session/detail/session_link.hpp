#pragma once

#include <atomic>
#include <boost/json/string.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "json_common/logging/error_object.hpp"
#include "transport/abstract_link_ll_session.hpp"
#include "transport/link_ll_session_factory.hpp"
#include "transport/vorlan_link_connection_status_enum.hpp"

// Owns the low-level WebSocket session of a client session, the factory that makes it, and the
// lock that keeps it from being disposed of under a sender.
//
// The lock is held shared by whoever uses the low-level session from outside its own calls (send,
// status, limits), and exclusively while it is taken away.
class SessionLink {
public:
    using SendOutcome = AbstractLinkLlSession::SendOutcome;

    // Takes ownership of the factory.
    explicit SessionLink(LinkLlSessionAbstractFactory* factory);

    // The low-level session now, or null: a look that does not keep it.
    AbstractLinkLlSession* current() const { return lowLevel.load(); }
    VorlanLinkConnectionStatusEnum status() const;
    // A new low-level session from the factory, made the current one; null when the factory made
    // none.
    AbstractLinkLlSession* create();
    // Takes `current` away, once no sender uses it, and disposes of it.
    void dispose(AbstractLinkLlSession* current);

    // Hands a text under `key` to the current low-level session: none when there is no session,
    // CLOSED when it is not (or no longer) connected, since no watchdog may be running to end the
    // request and the text would never leave.
    std::optional<SendOutcome> send(const std::string& text, const boost::json::string& key);
    // A text no call waits for, whatever the state of the connection; none without a session.
    std::optional<SendOutcome> sendUnkeyed(std::string text);
    // Takes these texts back from the send queue where their write has not begun; how many.
    std::size_t withdraw(const std::vector<std::string>& keys);
    void limitBinaryMessages(std::uint64_t limit);

    // Why the low-level session did not take a text.
    static ErrorObject sendRefusalError(SendOutcome outcome);

private:
    std::unique_ptr<LinkLlSessionAbstractFactory> factory;
    std::atomic<AbstractLinkLlSession*> lowLevel{nullptr};
    mutable std::shared_mutex mutex;
};
