#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/transport/certificate_factory.hpp"

// A stand-in for the workstation's WebSocket server on the loopback interface, plain or TLS, on
// an ephemeral port. It records what clients send, answers upgrades as told, and lets a test
// script each upgraded connection: reply to messages, push text and binary messages, close, cut
// the connection, stop reading so the client's queue fills up, or fall silent. Like a real peer it
// checks every text message it reads for UTF-8 and ends the connection at one that is not. It runs one I/O
// thread of its own; everything a test calls on it is thread-safe.

// The client's upgrade request as it arrived.
struct UpgradeRequest {
    std::string method;
    std::string target;
    // In the order sent, names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    // The TLS server name the client sent; empty for none (and for plain TCP).
    std::string serverName;

    // The first header of that name (case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
    std::size_t count(std::string_view name) const;
};

enum class PeerEventKind {
    TEXT,
    BINARY,
    // A ping frame from the client; the payload is its application data.
    PING,
    // The client closed the WebSocket; closeCode is its close code.
    CLOSED,
    // The connection ended without a close frame (reset, cut, timeout).
    LOST,
    // The workstation refused what the client sent and closed the connection, as a WebSocket peer
    // must; closeCode is the code it closed with (1007: a text message that is not UTF-8). Over TLS
    // the error of the teardown that follows hides the refusal, and the connection ends as LOST.
    REFUSED,
};

struct PeerEvent {
    PeerEventKind kind = PeerEventKind::TEXT;
    std::string payload;
    int closeCode = 0;
};

namespace loopback_detail {
class PeerLinkBase;
struct Gate;
}  // namespace loopback_detail

// One upgraded WebSocket connection as the workstation sees it. Actions run on the workstation's
// I/O thread in the order they were asked for; after the workstation stopped they do nothing.
class PeerConnection {
public:
    const UpgradeRequest& request() const { return request_; }

    void sendText(std::string message);
    void sendBinary(std::string message);
    // The same message `count` times, without holding `count` copies.
    void sendRepeated(std::string message, bool binary, std::size_t count);
    // One message in frames of at most `fragment` bytes (at least one byte each).
    void sendFragmented(std::string message, bool binary, std::size_t fragment);
    // A close frame after everything queued before it.
    void close(std::uint16_t code = 1000);
    // The text and a close frame, after everything queued before them, in one write to the socket, so
    // that they reach the client together: a workstation that answers and closes at once. Waits until
    // both are on the socket; false when the limit ran out first. Not from the message handler.
    bool sendTextAndCloseTogether(std::string message, std::uint16_t code, std::chrono::milliseconds timeout);
    // Cuts the TCP connection at once, without a close frame.
    void drop();
    // Reading pauses before the next message (a message being read is still taken). Called from
    // the message handler, it takes effect before any further message is read.
    void stopReading();
    void resumeReading();
    // From the next message on, everything the client sends is taken off the socket and dropped
    // unread, pings included, and nothing more goes back (what was asked for before still does):
    // the connection stays open and says nothing, as a workstation whose machine froze. Called
    // from the message handler, it takes effect before any further message is read.
    void goSilent();
    // Waits until bytes have reached this connection's socket that the workstation has not read:
    // while it does not read, a message has started to arrive. False when the limit ran out first.
    bool waitForUnreadBytes(std::chrono::milliseconds timeout);

    // Events in arrival order.
    std::optional<PeerEvent> nextEvent(std::chrono::milliseconds timeout);
    // Skips other events until one of `kind` arrives.
    std::optional<PeerEvent> waitFor(PeerEventKind kind, std::chrono::milliseconds timeout);
    // Text and binary messages received so far.
    std::size_t messagesReceived() const;
    // Bytes taken off the socket and dropped since the connection went silent (goSilent).
    std::size_t bytesSwallowed() const;
    bool waitForMessages(std::size_t count, std::chrono::milliseconds timeout);
    // True once the read side has ended (CLOSED, LOST or REFUSED).
    bool waitUntilEnded(std::chrono::milliseconds timeout);

    // Internal: made by the workstation.
    PeerConnection(UpgradeRequest request, std::shared_ptr<loopback_detail::Gate> gate, bool recordEvents);
    void attach(std::shared_ptr<loopback_detail::PeerLinkBase> link);
    void detach();
    void record(PeerEvent event);
    void countSwallowed(std::size_t bytes);

private:
    template <class Action>
    void onLink(Action action);

    const UpgradeRequest request_;
    const std::shared_ptr<loopback_detail::Gate> gate_;
    const bool recordEvents_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PeerEvent> events_;
    std::size_t messages_ = 0;
    std::size_t swallowed_ = 0;
    bool ended_ = false;
    std::shared_ptr<loopback_detail::PeerLinkBase> link_;
};

class LoopbackWorkstation {
public:
    struct Options {
        // TLS with this identity; plain TCP without.
        std::optional<TlsServerIdentity> tls;
        // The loopback address to listen on ("127.0.0.1" or "::1").
        std::string address = "127.0.0.1";
        // Keep received messages as events (benchmarks that only count switch this off).
        bool recordEvents = true;
    };
    // Called on the I/O thread for every text and binary message of every connection.
    using MessageHandler = std::function<void(PeerConnection&, const PeerEvent&)>;
    // Decides an upgrade: 101 accepts it, anything else is answered as that HTTP status.
    using UpgradePolicy = std::function<int(const UpgradeRequest&)>;

    LoopbackWorkstation();
    explicit LoopbackWorkstation(Options options);
    ~LoopbackWorkstation();
    LoopbackWorkstation(const LoopbackWorkstation&) = delete;
    LoopbackWorkstation& operator=(const LoopbackWorkstation&) = delete;

    const std::string& address() const;
    std::uint16_t portNumber() const;
    std::string port() const;

    // How the next connections are answered (the default accepts every upgrade on any target).
    void acceptUpgrades();
    void refuseUpgradesWith(int httpStatus);
    void setUpgradePolicy(UpgradePolicy policy);
    // Accepts TCP, then never says a word: no TLS handshake, no HTTP.
    void staySilentAfterAccept();
    // Reads the upgrade request, then never answers it.
    void staySilentAfterUpgradeRequest();
    // Reads the upgrade request, then answers with `head` and `filler` again and again until `cap`
    // bytes of filler are sent, the client closes or the peer's step limit has passed.
    void floodAfterUpgradeRequest(std::string head, std::string filler, std::uint64_t cap);
    // Once the first flood has ended (or `timeout` has passed: nothing), the bytes of filler it sent.
    std::optional<std::uint64_t> floodSent(std::chrono::milliseconds timeout) const;
    void setMessageHandler(MessageHandler handler);

    // The next upgrade request received (whatever the answer), in arrival order.
    std::optional<UpgradeRequest> waitForUpgradeRequest(std::chrono::milliseconds timeout);
    // The next accepted WebSocket connection, in arrival order.
    std::shared_ptr<PeerConnection> waitForConnection(std::chrono::milliseconds timeout);
    std::size_t acceptedTcpConnections() const;
    bool waitForTcpConnections(std::size_t count, std::chrono::milliseconds timeout);

    // Closes everything and joins the I/O thread; the destructor does it too.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A listening socket on 127.0.0.1 that never accepts and whose accept queue is already full, so
// a TCP connect to it neither succeeds nor fails until the connecting side gives up.
class NonAcceptingListener {
public:
    NonAcceptingListener();
    ~NonAcceptingListener();
    NonAcceptingListener(const NonAcceptingListener&) = delete;
    NonAcceptingListener& operator=(const NonAcceptingListener&) = delete;
    std::string port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
