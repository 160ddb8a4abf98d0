#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_common/connection/connection_defaults.hpp"
#include "json_common/logging/error_object.hpp"
#include "transport/abstract_link_ll_ssl_impl.hpp"
#include "transport/vorlan_link_connection_status_enum.hpp"
#include "transport/vorlan_link_service_status_enum.hpp"

// One WebSocket connection to one workstation, over TLS or plain TCP. It carries whole text and
// binary messages both ways, keeps an idle connection alive and reports whether it is connected;
// it knows nothing of the JSON protocol.
//
// The owner drives it in this order: install the handlers and the status callback, write the
// connection timeout, hand over the TLS configuration (TLS sessions), asyncConnect, send while
// connected, disconnect, then dispose of it. A session is never connected a second time.
class AbstractLinkLlSession {
public:
    using MessageHandler = std::function<void(std::string&&)>;
    using StatusCallback = std::function<void(VorlanLinkConnectionStatusEnum)>;
    // Told, instead of the binary handler, of a binary message longer than the binary limit; the
    // message itself was skipped, never held.
    using RefusedMessageHandler = std::function<void()>;
    // Told, instead of the text handler, of a text message longer than the text limit, in the
    // pieces it is skipped in (the first one holds what was read before the refusal), each seen
    // once and never held; `last` comes with the final piece. Whoever waits for the message can
    // so be found in it without keeping it.
    using RefusedTextHandler = std::function<void(std::string_view piece, bool last)>;

    // The default longest text message: room for a list of every result a well-filled
    // workstation holds (70,000 plain resources take some 18 MiB of text, 13,700 job results some
    // 16 MiB: this is more than three times as much), while one message and the tree its parse
    // makes (about 3.6 times the text for such a list, 12 times for a text of nothing but one-digit
    // numbers, and as much again for a moment in the parser's own stack) stay a bounded part of the
    // client's memory: some 1.5 GiB at the worst, whatever a workstation sends.
    static constexpr std::uint64_t DEFAULT_TEXT_MESSAGE_LIMIT = 64 * 1024 * 1024;
    // The longest binary message while no download asks for one: it is dropped anyway.
    static constexpr std::uint64_t IDLE_BINARY_MESSAGE_LIMIT = 16 * 1024 * 1024;

    AbstractLinkLlSession() = default;
    AbstractLinkLlSession(const AbstractLinkLlSession&) = delete;
    AbstractLinkLlSession& operator=(const AbstractLinkLlSession&) = delete;
    virtual ~AbstractLinkLlSession() = default;

    // Starts one connect attempt on a worker thread; the future holds its outcome. The future
    // reports a broken promise when the attempt is abandoned by disconnect. When the worker
    // thread or the name lookup's thread cannot start, std::system_error leaves here and nothing
    // of the attempt is left.
    virtual std::future<VorlanLinkServiceStatusEnum> asyncConnect() = 0;
    // asyncConnect and wait for its outcome; a broken promise is raised as std::future_error.
    virtual VorlanLinkServiceStatusEnum connect() = 0;
    // Ends the connection or the attempt and joins the worker. A connected session first writes
    // what is still queued without a key and closes with 1000 (a keyed text is dropped: its call
    // ends with the connection, unanswered); its status callback sees DISCONNECTED before
    // this returns. Called on the worker thread itself (from a handler or the status callback),
    // it only asks the worker to finish and returns; the join happens later on the owner's thread.
    virtual void disconnect() = 0;
    // Starts what disconnect does without waiting for it: the worker begins to end the connection
    // or the attempt at once, its close grace included, and the disconnect that must follow waits
    // only for what is left of it. For an owner that ends several sessions, so that their graces
    // run at the same time. Any thread; harmless when there is nothing to end. A session whose
    // disconnect never waits needs nothing here.
    virtual void beginDisconnect() {}
    // Queues one text message without blocking; false when there is no connection channel, the
    // channel is closed, 1024 messages are already waiting, or the waiting messages and the one
    // being written already hold so much that this one would take them over 64 MiB (a message is
    // always taken when nothing is held). Any thread may call it.
    virtual bool send(const std::string& message) = 0;
    // What became of a text handed to sendWithKey.
    enum class SendOutcome {
        QUEUED,
        // No connection channel, or the channel is closed.
        CLOSED,
        // 1024 messages are waiting already.
        TOO_MANY_WAITING,
        // It would take what is held over 64 MiB.
        TOO_MANY_BYTES,
    };
    // Queues one text message as send does, as the text of the call that `key` names (empty: of no
    // call, as send queues it), and says why when it refuses. Until the writer has taken it, withdraw with the same key
    // takes it back, and the end of the connection drops it.
    virtual SendOutcome sendWithKey(const std::string& message, std::string_view key) = 0;
    // Takes back every waiting text of one of `keys`, with its place and its bytes in the queue, so
    // that it is never written; a text being written already goes on. How many were taken back.
    // Any thread may call it.
    virtual std::size_t withdraw(const std::vector<std::string>& keys) = 0;
    // Handlers and the status callback run on the worker thread, one at a time, and are set
    // only while no worker exists.
    virtual void setReceiveHandler(const MessageHandler& handler) = 0;
    virtual void setReceiveBinaryHandler(const MessageHandler& handler) = 0;
    virtual VorlanLinkConnectionStatusEnum getConnectionStatus() const = 0;
    virtual void setConnectionStatusCallback(const StatusCallback& callback) = 0;
    // The TLS policy of a TLS session; null for a plain one.
    virtual AbstractLinkLlSslImpl* getSsl() = 0;
    // The longest binary message accepted from now on, from any thread (a download sets the size
    // it expects). Longer ones are skipped and reported to the refused-message handler.
    virtual void setBinaryMessageLimit(std::uint64_t limit) { (void)limit; }
    // Set only while no worker exists, like the other handlers.
    virtual void setRefusedBinaryHandler(const RefusedMessageHandler& handler) { (void)handler; }
    virtual void setRefusedTextHandler(const RefusedTextHandler& handler) { (void)handler; }
    // Why the attempt's name lookup was refused before it began, when it was (its outcome is then
    // RESOLVE_FAILED): a host or port text no request may carry, or too many lookups stuck. Known
    // once asyncConnect has returned.
    virtual std::optional<ErrorObject> lookupRefusal() const { return std::nullopt; }

    // Bits of VorlanLinkConnectionFlags given at construction; a TLS policy reads this word
    // during every handshake.
    std::uint32_t flags = 0;
    std::string host;
    // Passed to the resolver as the service: decimal text or a service name.
    std::string port;
    // The whole "Authorization" header value of the upgrade request; empty without credentials.
    std::string authorization;
    // The limit of the name resolution and, separately, of the TCP connect.
    std::chrono::milliseconds connectionTimeout = ConnectionDefaults::CONNECTION_TIMEOUT;
    // The local interface the connection leaves through (InterfaceConnect); empty: where the
    // routes lead.
    std::string localInterface;
    // Text messages longer than this are skipped (never held) with a line on standard error, and
    // shown to the refused-text handler as they pass.
    std::uint64_t textMessageLimit = DEFAULT_TEXT_MESSAGE_LIMIT;
};
