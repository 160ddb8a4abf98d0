#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/basic_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "transport/abstract_link_ll_session.hpp"

class LinkLlSslImpl;

// The waits of a session that are long on purpose. Only tests shorten them, so that a heartbeat
// or a silent peer does not make a test take half a minute.
struct LinkLlTimeLimits {
    // A workstation answers a ping by itself, however busy its job keeps it, and the heartbeat
    // pings a connection on which nothing arrives at least every 30 s. A minute in which nothing
    // at all arrives, not even the answer to one ping, means that the workstation or the path to
    // it is gone (a stopped process, a pulled cable, a frozen machine): TCP alone gives up on such
    // a peer only after a quarter of an hour of resending, or never while the peer's kernel still
    // acknowledges, and a job would wait that long for an end that cannot come.
    static constexpr std::chrono::milliseconds SILENCE_LIMIT{60000};

    // One heartbeat tick.
    std::chrono::milliseconds heartbeatTick{5000};
    // The limit of the TLS handshake and of the WebSocket upgrade.
    std::chrono::milliseconds handshakeTimeout{30000};
    // How long a closing connection waits for the workstation's side of the close handshake, and
    // how long disconnect lets a connected session drain its queue, before it cuts the connection:
    // a workstation that stopped answering holds disconnect for no longer than this (and a last
    // half of it, should anything still wait on the cut socket).
    std::chrono::milliseconds closeGrace{500};
    // How long nothing at all may arrive on an upgraded connection before it counts as lost. Only
    // time in which the client could listen counts: a client that was stopped asks first.
    std::chrono::milliseconds silenceLimit{SILENCE_LIMIT};
};

namespace detail {
template <class Stream>
class LinkLlConnection;
}

// The WebSocket client session over `Stream`: a TLS stream or a plain TCP stream (see the aliases
// below). Everything else is the same code.
//
// Each connect attempt gets a worker thread with an I/O context of its own, and a thread for its
// name lookup (NameLookup), which is given up rather than waited for when the connection timeout
// or a disconnect comes first. The worker runs the connect procedure, then the receive, send and
// heartbeat services, both message handlers and the status callback. What the worker touches lives in a connection
// object that the worker and the session share, so a session destroyed from inside one of its own handlers leaves the
// worker nothing dangling: the worker then finishes the close alone and frees the connection itself.
template <class Stream>
class LinkLlSession : public AbstractLinkLlSession {
public:
    static constexpr bool IS_TLS = !std::is_same_v<Stream, boost::beast::basic_stream<boost::asio::ip::tcp>>;
    // The heartbeat counts ticks without traffic and pings after more than this many. It also
    // pings when nothing has arrived for half the silence limit, and once nothing has arrived for
    // the whole limit (LinkLlTimeLimits::SILENCE_LIMIT) it cuts the connection as lost. A tick
    // that comes far too late (the client's process or machine was stopped) pings at once, and
    // the time the client could not listen is not held against the workstation.
    static constexpr int INCREMENT_IDLE_COUNTER_EVERY_SECONDS = 5;
    static constexpr int IDLE_COUNTER_PING_TRESHOLD = 5;

    // Keeps only the authorization header made from user and password. Opens nothing.
    LinkLlSession(std::string_view host, std::string_view port, unsigned int flags, std::string_view user,
                  std::string_view password);
    // Joins a worker that is still running (disconnect first). Destroyed on its own worker thread,
    // it lets the worker close the connection without calling back and detaches it.
    ~LinkLlSession() override;

    std::future<VorlanLinkServiceStatusEnum> asyncConnect() override;
    VorlanLinkServiceStatusEnum connect() override;
    void disconnect() override;
    void beginDisconnect() override;
    bool send(const std::string& message) override;
    SendOutcome sendWithKey(const std::string& message, std::string_view key) override;
    std::size_t withdraw(const std::vector<std::string>& keys) override;
    void setReceiveHandler(const MessageHandler& handler) override { textHandler_ = handler; }
    void setReceiveBinaryHandler(const MessageHandler& handler) override { binaryHandler_ = handler; }
    VorlanLinkConnectionStatusEnum getConnectionStatus() const override;
    void setConnectionStatusCallback(const StatusCallback& callback) override { statusCallback_ = callback; }
    AbstractLinkLlSslImpl* getSsl() override;
    void setBinaryMessageLimit(std::uint64_t limit) override { binaryLimit_->store(limit); }
    void setRefusedBinaryHandler(const RefusedMessageHandler& handler) override { refusedBinaryHandler_ = handler; }
    void setRefusedTextHandler(const RefusedTextHandler& handler) override { refusedTextHandler_ = handler; }
    std::optional<ErrorObject> lookupRefusal() const override { return lookupRefusal_; }

    // The connect procedure of the current attempt. Only the worker thread starts it; the promise
    // stays owned by the worker, so an abandoned attempt leaves it broken when the worker ends.
    virtual boost::asio::awaitable<void> openConnection(std::promise<VorlanLinkServiceStatusEnum>&& result);

    // "Basic " and the base64 of user, ':' and password; empty when both are empty.
    static std::string makeWwwAuthHeader(std::string_view user, std::string_view password);

    // Test hook: shorter heartbeat ticks, handshake and silence limits for the next asyncConnect.
    void setTimeLimitsForTesting(const LinkLlTimeLimits& limits) { limits_ = limits; }

private:
    using Connection = detail::LinkLlConnection<Stream>;

    // The current connection, if any, once its worker has been asked to end it.
    std::shared_ptr<Connection> askWorkerToEnd();

    std::unique_ptr<std::thread> workerThread_;
    std::shared_ptr<LinkLlSslImpl> ssl_;
    MessageHandler textHandler_;
    MessageHandler binaryHandler_;
    StatusCallback statusCallback_;
    RefusedMessageHandler refusedBinaryHandler_;
    RefusedTextHandler refusedTextHandler_;
    // Shared with the connection's worker, which reads it for every binary message.
    std::shared_ptr<std::atomic<std::uint64_t>> binaryLimit_ =
        std::make_shared<std::atomic<std::uint64_t>>(IDLE_BINARY_MESSAGE_LIMIT);
    std::string target_ = "/default";
    LinkLlTimeLimits limits_;
    // Written by asyncConnect only, before its future can be ready.
    std::optional<ErrorObject> lookupRefusal_;
    // Guards the connection pointer (and through it the send queue) against its creation and
    // release; send, withdraw and getConnectionStatus come from any thread.
    mutable std::mutex connectionMutex_;
    std::shared_ptr<Connection> connection_;
    // Two owners' disconnects may overlap (a connect attempt giving up while a disconnect ends
    // it): one joins and releases the worker, the other waits for that and finds it done.
    std::mutex disconnectMutex_;
};

using TlsWebsocketLayer = boost::beast::ssl_stream<boost::beast::basic_stream<boost::asio::ip::tcp>>;
using PlainWebsocketLayer = boost::beast::basic_stream<boost::asio::ip::tcp>;
using TlsLinkLlSession = LinkLlSession<TlsWebsocketLayer>;
using PlainLinkLlSession = LinkLlSession<PlainWebsocketLayer>;

extern template class LinkLlSession<TlsWebsocketLayer>;
extern template class LinkLlSession<PlainWebsocketLayer>;
