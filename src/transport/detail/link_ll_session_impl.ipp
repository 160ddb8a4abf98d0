// The definitions of the WebSocket session template, included by exactly one source per stream
// type (link_ll_session_plain.cpp, link_ll_session_tls.cpp), so that the two instantiations, the
// heaviest code of the library to compile, build in parallel. Not a header for anyone else.

#include "transport/link_ll_session.hpp"

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "json_common/connection/connection_defaults.hpp"
#include "json_common/logging/diagnostic_writer.hpp"
#include "json_common/memory/huge_pages.hpp"
#include "json_common/number_text.hpp"
#include "json_common/protocol/protocol_version.hpp"
#include "threads/late_wake.hpp"
#include "threads/thread_failure.hpp"
#include "threads/thread_start.hpp"
#include "transport/detail/interface_connect.hpp"
#include "transport/detail/name_lookup.hpp"
#include "transport/detail/read_budget_stream.hpp"
#include "transport/detail/send_queue.hpp"
#include "transport/detail/worker_io_context.hpp"
#include "transport/host_text.hpp"
#include "transport/link_ll_ssl_impl.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace http = boost::beast::http;
using net::ip::tcp;
using Status = VorlanLinkServiceStatusEnum;
using ConnectionStatus = VorlanLinkConnectionStatusEnum;

namespace {

constexpr auto withErrorCode = net::as_tuple(net::use_awaitable);

// The connection whose worker is the current thread, so that disconnect and the destructor know
// when they are called from inside one of its own handlers.
thread_local const void* connectionOfThisWorker = nullptr;
// A message over its limit is skipped in pieces of this size instead of being held whole.
constexpr std::size_t READ_PIECE = 64 * 1024;
// The first read of a message, before its kind and its length are known: room for any reply.
constexpr std::size_t FIRST_PIECE = 4 * 1024;
// The most the upgrade reads: the answer's head (the parser holds it to 8 KiB) and the body of a
// refusal. The WebSocket layer reads the answer into a buffer without a maximum, and no limit of
// the parser covers a chunk line or a trailer, so without this bound a peer that sends such a line
// without end would grow the buffer for the whole handshake limit.
constexpr std::size_t UPGRADE_ANSWER_LIMIT = 1024 * 1024;

// Lengthens `text` by `extra` bytes without writing them; the read that follows fills them, and
// the caller cuts the string back to what was filled.
void growUninitialised(std::string& text, std::size_t extra) {
    text.resize_and_overwrite(text.size() + extra, [](char*, std::size_t size) { return size; });
}

void diagnose(std::string line) {
    line.push_back('\n');
    DiagnosticWriter::write(DiagnosticWriter::Stream::STANDARD_ERROR, std::move(line));
}

// A handler's exception text on one line of standard error. Called where a failure is contained,
// so it never throws: without memory for the line, the line is lost.
void reportCallbackFailure(std::string_view what, std::string_view detail) noexcept {
    try {
        std::string line = "websocket: ";
        line += what;
        line += ": ";
        for (char c : detail) {
            line.push_back(c == '\n' || c == '\r' ? ' ' : c);
        }
        diagnose(std::move(line));
    } catch (...) {
    }
}

void reportException(std::string_view what, std::exception_ptr exception) noexcept {
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        reportCallbackFailure(what, e.what());
    } catch (...) {
        reportCallbackFailure(what, "unknown exception");
    }
}

std::string base64(std::string_view bytes) {
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    encoded.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return encoded;
}

}  // namespace

namespace detail {

// Everything one connect attempt owns. The session and the worker thread share it; nothing that
// the I/O context stores (handlers, coroutine frames) holds a share, so the context never keeps
// its own owner alive.
template <class Stream>
class LinkLlConnection {
public:
    // The layer between the WebSocket stream and `Stream` bounds what the upgrade reads.
    using Websocket = websocket::stream<ReadBudgetStream<Stream>>;
    // Rung when a text is queued or the queue is closed; holds one ring, which is enough for a
    // writer that looks at the whole queue each time it wakes.
    using Doorbell = net::experimental::concurrent_channel<void(boost::system::error_code)>;
    static constexpr bool IS_TLS = LinkLlSession<Stream>::IS_TLS;

    struct Settings {
        std::string host;
        std::string port;
        std::string authorization;
        std::string target;
        std::uint32_t flags = 0;
        std::chrono::milliseconds connectionTimeout = ConnectionDefaults::CONNECTION_TIMEOUT;
        std::string localInterface;
        LinkLlTimeLimits limits;
        AbstractLinkLlSession::MessageHandler textHandler;
        AbstractLinkLlSession::MessageHandler binaryHandler;
        AbstractLinkLlSession::StatusCallback statusCallback;
        AbstractLinkLlSession::RefusedMessageHandler refusedBinaryHandler;
        AbstractLinkLlSession::RefusedTextHandler refusedTextHandler;
        std::uint64_t textLimit = AbstractLinkLlSession::DEFAULT_TEXT_MESSAGE_LIMIT;
        std::shared_ptr<std::atomic<std::uint64_t>> binaryLimit;
        std::shared_ptr<LinkLlSslImpl> ssl;
    };

    explicit LinkLlConnection(Settings settings)
        : settings_(std::move(settings)),
          io(std::make_unique<WorkerIoContext>(1)),
          heartbeatTimer(std::make_unique<net::steady_timer>(*io)),
          doorbell(std::make_unique<Doorbell>(*io, 1)),
          closeDeadline(std::make_unique<net::steady_timer>(*io)),
          resolve_(*io) {}

    // After the worker has ended. A loop stopped in the middle of a close can leave operations
    // waiting inside the stream; they are destroyed, unrun, while the stream still holds them.
    ~LinkLlConnection() {
        lookup_.giveUp();
        io->releaseWaitingOperations();
    }

    // Why startLookup refused the name lookup, when it did.
    const std::optional<ErrorObject>& lookupRefusal() const { return lookup_.refusal(); }

    // Starts the name lookup of the attempt; its answer reaches the connect procedure on the
    // worker, whenever that runs.
    std::expected<void, ThreadStart::Refusal> startLookup() {
        return lookup_.start(settings_.host, settings_.port, io->get_executor(),
                             [this](const boost::system::error_code& ec, NameLookup::Results endpoints) {
                                 resolve_.finished = true;
                                 resolve_.error = ec;
                                 resolve_.endpoints = std::move(endpoints);
                                 resolve_.timer.cancel();
                             });
    }

    // The worker thread's loop. An exception escaping a completion handler must not end the
    // thread through std::terminate: it is reported and the context runs on.
    // The worker's loop. Every handler of the user is contained where it is called, so what
    // leaves the loop is a failure of the connection's own work (no memory for a header, a buffer):
    // the operation it broke off never resumes. The attempt fails, and a connection ends as a lost
    // one does, at once, so that nothing pending waits for it.
    void run(std::promise<Status>& attempt) {
        const std::exception_ptr failure = ThreadFailure::contain([this] { io->run(); });
        if (!failure) return;
        reportException("exception on the worker thread, connection given up", failure);
        try {
            attempt.set_value(Status::CONNECT_FAILED);
        } catch (const std::future_error&) {
            // Connected before: the end below tells it.
        }
        sendQueue.close();
        reportEndIfUntold();
    }

    // Posted by the owner's disconnect; runs on the worker between coroutine steps.
    void stopFromOwner() {
        // Asked once by beginDisconnect and again by the disconnect after it: the grace runs once.
        if (stopping_) return;
        stopping_ = true;
        heartbeatTimer->cancel();
        if (status == ConnectionStatus::DISCONNECTED) {
            // Connecting (the attempt is abandoned where it stands) or already finished.
            io->stop();
            return;
        }
        // The services end through the close handshake. A workstation that stops reading would
        // hold the queued writes for ever, and one that stops answering the close handshake, so
        // both get a short grace; then the socket is cut, and should anything still wait after
        // that, the loop is stopped where it stands.
        closeDeadline->expires_after(settings_.limits.closeGrace);
        // The services may end just as a limit runs out, too late to cancel its wait: once they
        // have ended, there is nothing left to cut or to stop, and no reason to hold the loop.
        closeDeadline->async_wait([this](const boost::system::error_code& ec) {
            if (ec || !ws || status == ConnectionStatus::DISCONNECTED) return;
            beast::get_lowest_layer(*ws).close();
            closeDeadline->expires_after(settings_.limits.closeGrace / 2);
            closeDeadline->async_wait([this](const boost::system::error_code& late) {
                if (!late && status != ConnectionStatus::DISCONNECTED) io->stop();
            });
        });
    }

    // After the worker has ended: a loop stopped before its services ended never said so.
    void reportEndIfUntold() {
        if (status != ConnectionStatus::DISCONNECTED) updateConnectionStatus(ConnectionStatus::DISCONNECTED);
    }

    bool runsOnThisThread() const { return connectionOfThisWorker == this; }

    // Any thread. A ring that finds one waiting already adds nothing: the writer looks anyway.
    void ringDoorbell() { (void)doorbell->try_send(boost::system::error_code{}); }
    // Ends the connection's sending: the writer works off what waits without a key, then closes
    // with 1000.
    void closeQueue() {
        sendQueue.close();
        ringDoorbell();
    }

    // Set on the worker when the session is destroyed from one of its own callbacks: its
    // handlers may point into objects that are gone, so nobody is called any more.
    void orphan() { orphaned_ = true; }

    net::awaitable<void> openConnection(std::promise<Status>& result);

    // Declared in the order of their release: the I/O context goes last because the others
    // belong to it; the TLS policy in the settings outlives the stream that calls it.
    Settings settings_;
    std::unique_ptr<WorkerIoContext> io;
    std::unique_ptr<Websocket> ws;
    std::unique_ptr<net::steady_timer> heartbeatTimer;
    std::unique_ptr<Doorbell> doorbell;
    SendQueue sendQueue;
    std::unique_ptr<net::steady_timer> closeDeadline;
    std::atomic<ConnectionStatus> status{ConnectionStatus::DISCONNECTED};

private:
    // The system cannot interrupt a running name lookup, so the race against the timer is
    // decided by the timer rather than by waiting for both: a lookup that has not answered by
    // then is given up and never reports (an answer already on its way finds the race decided).
    struct ResolveRace {
        explicit ResolveRace(net::io_context& io) : timer(io) {}
        net::steady_timer timer;
        bool finished = false;
        boost::system::error_code error;
        tcp::resolver::results_type endpoints;
    };

    std::unique_ptr<Websocket> createWebsocket();
    bool setupTlsStuff();
    net::awaitable<boost::system::error_code> asyncTlsHandshake();
    net::awaitable<void> websocketService();
    net::awaitable<void> receiveService();
    net::awaitable<void> sendService();
    net::awaitable<void> heartBeatService();
    void updateConnectionStatus(ConnectionStatus newStatus);
    void deliver(const AbstractLinkLlSession::MessageHandler& handler, std::string&& message);
    void refuse(const AbstractLinkLlSession::RefusedMessageHandler& handler);
    void showRefusedText(std::string_view piece, bool last);

    std::int32_t idleCounter_ = 0;
    // When anything last arrived (bytes of a message, a ping, a pong), or when reading went on
    // after a handler had returned: time spent in our own handlers is not the workstation's
    // silence.
    std::chrono::steady_clock::time_point lastHeard_;
    std::chrono::steady_clock::time_point lastPing_;
    bool pinging_ = false;
    bool stopping_ = false;
    bool orphaned_ = false;
    // Both go before the I/O context: the lookup, which posts its answer to the context, is given
    // up first (a disconnect during the lookup gives it up here), then the race's timer goes.
    ResolveRace resolve_;
    NameLookup lookup_;
};

template <class Stream>
net::awaitable<void> LinkLlConnection<Stream>::openConnection(std::promise<Status>& result) {
    // Name resolution, begun with the attempt (it may have answered already), raced against the
    // connection timeout. A lookup still asking the system then is left to end on its own: a
    // disconnect after this failure must not wait for the system resolver to give up.
    if (!resolve_.finished) {
        resolve_.timer.expires_after(settings_.connectionTimeout);
        co_await resolve_.timer.async_wait(withErrorCode);
    }
    lookup_.giveUp();
    if (!resolve_.finished || resolve_.error) {
        result.set_value(Status::RESOLVE_FAILED);
        co_return;
    }
    const tcp::resolver::results_type endpoints = std::move(resolve_.endpoints);

    // TCP connect to the endpoints in order, under its own connection timeout.
    ws = createWebsocket();
    auto& tcpLayer = beast::get_lowest_layer(*ws);
    tcpLayer.expires_after(settings_.connectionTimeout);
    auto [connectError, endpoint] =
        co_await InterfaceConnect::connect(tcpLayer, tcpLayer.socket(), endpoints, settings_.localInterface);
    if (connectError) {
        tcpLayer.close();
        result.set_value(Status::CONNECT_FAILED);
        co_return;
    }
    tcpLayer.expires_never();
    // Requests are small and each waits for its reply: they must not wait for more to batch.
    boost::system::error_code noDelayError;
    tcpLayer.socket().set_option(tcp::no_delay(true), noDelayError);

    // TLS: server name, then the handshake. A peer that accepts TCP and then says nothing must
    // not hold the attempt for ever, so the handshake gets the upgrade's limit.
    if (!setupTlsStuff()) {
        result.set_value(Status::TLS_SETUP_FAILED);
        co_return;
    }
    const std::string hostText = settings_.host + ":" + NumberText::fromUInt(endpoint.port());
    ws->set_option(websocket::stream_base::decorator(
        [flags = settings_.flags, authorization = settings_.authorization](websocket::request_type& request) {
            request.set(http::field::user_agent, "vorlan_link_lib");
            if ((flags & VorlanLinkConnectionFlags::IGNORE_PROTOCOL_MISMATCH) == 0) {
                request.set("V-Supported-Protocol-Version", NumberText::fromUInt(ProtocolVersion::library()));
            }
            if (!authorization.empty()) {
                request.set(http::field::authorization, authorization);
            }
        }));
    tcpLayer.expires_after(settings_.limits.handshakeTimeout);
    const boost::system::error_code tlsError = co_await asyncTlsHandshake();
    if (tlsError) {
        result.set_value(Status::TLS_HANDSHAKE_FAILED);
        diagnose("SSL/TLS handshake failed: " + tlsError.what());
        co_return;
    }
    if constexpr (IS_TLS) {
        if (!settings_.ssl->finishPeerVerification()) {
            tcpLayer.close();
            result.set_value(Status::TLS_HANDSHAKE_FAILED);
            diagnose("SSL/TLS handshake failed: " + settings_.ssl->getLastVerifictionResult().error_message);
            co_return;
        }
    }

    // The WebSocket upgrade. Keep-alive pings stay off: the heartbeat service pings instead.
    tcpLayer.expires_never();
    ws->set_option(
        websocket::stream_base::timeout{settings_.limits.handshakeTimeout, websocket::stream_base::none(), false});
    websocket::response_type response;
    ws->next_layer().cap(UPGRADE_ANSWER_LIMIT);
    auto [handshakeError] = co_await ws->async_handshake(response, hostText, settings_.target, withErrorCode);
    if (handshakeError) {
        if (handshakeError == net::error::message_size && ws->next_layer().usedUp()) {
            diagnose("websocket: the answer to the upgrade is longer than " +
                     NumberText::fromUInt(UPGRADE_ANSWER_LIMIT) + " bytes, attempt given up");
        }
        // A response that never came keeps its initial status 200.
        const unsigned httpStatus = response.result_int();
        result.set_value(httpStatus == 401   ? Status::UNAUTHORIZED
                         : httpStatus == 409 ? Status::PROTOCOL_VERSION_MISMATCH
                                             : Status::WEBSOCKET_HANDSHAKE_FAILED);
        co_await ws->async_close(websocket::close_code::protocol_error, withErrorCode);
        co_return;
    }
    // From now on the handshake limit bounds only the close handshake: a workstation that stopped
    // answering gets a short grace, not the opening handshake's.
    ws->set_option(websocket::stream_base::timeout{settings_.limits.closeGrace, websocket::stream_base::none(), false});
    // The limits of messages are kept by the receive service, piece by piece.
    ws->next_layer().lift();
    ws->read_message_max(0);
    ws->text(true);

    net::co_spawn(*io, websocketService(), [](std::exception_ptr e) {
        if (e) reportException("the connection's services ended by an exception", e);
    });
    // Connected before the caller learns of it: a request sent the moment connect returns must
    // not find the session still connecting. The callback still follows the return.
    status = ConnectionStatus::CONNECTED;
    result.set_value(Status::OK);
    updateConnectionStatus(ConnectionStatus::CONNECTED);
}

template <class Stream>
std::unique_ptr<typename LinkLlConnection<Stream>::Websocket> LinkLlConnection<Stream>::createWebsocket() {
    if constexpr (IS_TLS) {
        auto stream = std::make_unique<Websocket>(*io, settings_.ssl->getSslContext());
        if ((settings_.flags & VorlanLinkConnectionFlags::SKIP_SSL_CERT_VALIDATION) != 0) {
            stream->next_layer().next_layer().set_verify_mode(net::ssl::verify_none);
            return stream;
        }
        stream->next_layer().next_layer().set_verify_mode(net::ssl::verify_peer);
        stream->next_layer().next_layer().set_verify_callback([policy = settings_.ssl.get(), host = &settings_.host](
                                                                  bool preverified, net::ssl::verify_context& context) {
            return policy->verifyCallback(preverified, context, *host);
        });
        return stream;
    } else {
        return std::make_unique<Websocket>(*io);
    }
}

template <class Stream>
bool LinkLlConnection<Stream>::setupTlsStuff() {
    if constexpr (IS_TLS) {
        settings_.ssl->beginPeerVerification();
        const std::string serverName = settings_.ssl->resolveVerificationHostname(settings_.host);
        if (std::ranges::any_of(serverName, HostText::isRefusedCharacter)) {
            // The server name and the checks of the certificate would read it only up to a zero.
            diagnose("SSL: the certificate host name '" + HostText::shown(serverName) +
                     "' holds a control character, which no server name may carry");
            return false;
        }
        boost::system::error_code notAnAddress;
        net::ip::make_address(serverName, notAnAddress);
        if (!notAnAddress) {
            return true;  // no server name for an address literal
        }
        return SSL_set_tlsext_host_name(ws->next_layer().next_layer().native_handle(), serverName.c_str()) == 1;
    } else {
        return true;
    }
}

template <class Stream>
net::awaitable<boost::system::error_code> LinkLlConnection<Stream>::asyncTlsHandshake() {
    if constexpr (IS_TLS) {
        auto [ec] =
            co_await ws->next_layer().next_layer().async_handshake(net::ssl::stream_base::client, withErrorCode);
        co_return ec;
    } else {
        co_return boost::system::error_code{};
    }
}

template <class Stream>
net::awaitable<void> LinkLlConnection<Stream>::websocketService() {
    using namespace net::experimental::awaitable_operators;
    try {
        // Named first: GCC 12 mishandles coroutine temporaries passed inside a co_await.
        auto receiving = receiveService();
        auto sending = sendService();
        auto beating = heartBeatService();
        auto carrying = std::move(receiving) && std::move(sending);
        co_await (std::move(carrying) && std::move(beating));
    } catch (...) {
        // Only allocation failures get here; the connection's end is still reported below.
    }
    closeDeadline->cancel();
    updateConnectionStatus(ConnectionStatus::DISCONNECTED);
}

template <class Stream>
net::awaitable<void> LinkLlConnection<Stream>::receiveService() {
    // Where the pieces of a message over its limit go: allocated at the first such message only.
    std::unique_ptr<char[]> discard;
    // The answer to a ping is all that a workstation busy with a long job may send.
    ws->control_callback(
        [this](websocket::frame_type, beast::string_view) { lastHeard_ = std::chrono::steady_clock::now(); });
    for (;;) {
        // One message, read straight into the string that is handed over. Once its first piece
        // has named the kind of message, the frame header tells how much is still to come, so a
        // message in one frame gets its full size in one allocation and is never copied again.
        // The string leaves with the message: nothing keeps the largest message's size. A message
        // longer than its limit is refused as soon as a frame header shows it, read to its end in
        // small pieces and dropped, so nothing beyond the limit is ever held and the connection
        // stays usable.
        std::string message;
        std::size_t filled = 0;
        bool binary = false;
        bool oversized = false;
        std::uint64_t limit = 0;
        bool first = true;
        do {
            net::mutable_buffer target;
            if (oversized) {
                if (!discard) discard = std::make_unique<char[]>(READ_PIECE);
                target = net::buffer(discard.get(), READ_PIECE);
            } else {
                if (filled == message.size()) {
                    const std::size_t more = first ? FIRST_PIECE : ws->read_size_hint(1);
                    growUninitialised(message, more);
                    HugePages::advise(message.data() + filled, message.size() - filled);
                }
                target = net::buffer(message.data() + filled, message.size() - filled);
            }
            auto [readError, size] = co_await ws->async_read_some(target, withErrorCode);
            if (readError) {
                // The peer's close, a lost connection or our own close. The heartbeat would
                // otherwise hold the end of the connection until its next tick.
                closeQueue();
                heartbeatTimer->cancel();
                co_return;
            }
            lastHeard_ = std::chrono::steady_clock::now();
            if (first) {
                first = false;
                binary = ws->got_binary();
                limit = binary ? settings_.binaryLimit->load() : settings_.textLimit;
            }
            if (oversized) {
                if (!binary) showRefusedText(std::string_view(discard.get(), size), false);
                continue;
            }
            filled += size;
            // What is still to come is at least what the current frame header declares.
            const std::uint64_t announced = ws->is_message_done() ? 0 : ws->read_size_hint(1);
            if (filled > limit || announced > limit - filled) {
                oversized = true;
                if (!binary) showRefusedText(std::string_view(message.data(), filled), false);
                std::string().swap(message);
                filled = 0;
            }
        } while (!ws->is_message_done());
        idleCounter_ = 0;
        if (!oversized) {
            // Only shortens: the bytes past `filled` were never written.
            message.resize(filled);
            deliver(binary ? settings_.binaryHandler : settings_.textHandler, std::move(message));
        } else if (binary) {
            refuse(settings_.refusedBinaryHandler);
        } else {
            showRefusedText({}, true);
            diagnose("websocket: text message longer than the limit, dropped");
        }
        lastHeard_ = std::chrono::steady_clock::now();
    }
}

template <class Stream>
net::awaitable<void> LinkLlConnection<Stream>::sendService() {
    while (ws->is_open()) {
        // Taken under the queue's lock: from here on a cancel can no longer withdraw it.
        std::optional<std::string> message = sendQueue.takeFront();
        if (!message) {
            if (sendQueue.closed()) {
                // Closed by disconnect, the receive service or the heartbeat; what was queued
                // without a key has been written by now.
                //
                // The control callback goes first. With one set, a read that finds a control frame
                // already received hands it over a turn of the loop later, holding the stream's
                // read lock meanwhile. Should our close frame be written in that turn and the frame
                // be the workstation's close, our close, holding the write lock, waits for the read
                // lock, and the read waits for the write lock to answer the workstation's close:
                // for ever, past the cut, until the loop is stopped. While closing, nothing heard
                // counts any more: the grace bounds the close.
                ws->control_callback();
                co_await ws->async_close(websocket::close_code::normal, withErrorCode);
                co_return;
            }
            // A text queued, or the queue closed, since the look above has rung already.
            co_await doorbell->async_receive(withErrorCode);
            continue;
        }
        idleCounter_ = 0;
        auto [writeError, written] = co_await ws->async_write(net::buffer(*message), withErrorCode);
        sendQueue.writeEnded(*message);
        if (writeError) {
            co_return;
        }
    }
}

template <class Stream>
net::awaitable<void> LinkLlConnection<Stream>::heartBeatService() {
    using Clock = std::chrono::steady_clock;
    const websocket::ping_data payload("vping");
    const std::chrono::milliseconds silenceLimit = settings_.limits.silenceLimit;
    idleCounter_ = 0;
    lastHeard_ = lastPing_ = Clock::now();
    Clock::time_point nextTick = lastHeard_ + settings_.limits.heartbeatTick;
    // The workstation's silence counts only time in which this side could listen. The steady clock
    // also runs while the process is stopped (a debugger, Ctrl-Z, a frozen cgroup) or its machine
    // suspended, and what the workstation said meanwhile is still unread when it runs again: such
    // time, seen as a tick that comes far later than it was set for (LateWake), is taken off the
    // silence since `lastHeard_`. Every such tick also asks at once, with a ping; the first one
    // after something was heard that would leave the workstation less time to answer than a ping
    // gets anyway (half the limit) leaves it that much, and the others only take their own stop
    // off, so a workstation that is gone is still given up, however often the client is stopped.
    Clock::duration notListened{};
    bool allowanceGiven = false;
    Clock::time_point heardBefore = lastHeard_;
    while (ws->is_open() && !stopping_) {
        // The next tick, or earlier when the silence would run out before it.
        const Clock::time_point due = std::min(nextTick, lastHeard_ + notListened + silenceLimit);
        const Clock::time_point moment = LateWake::wakeMoment(due, Clock::now());
        heartbeatTimer->expires_at(due);
        auto [waitError] = co_await heartbeatTimer->async_wait(withErrorCode);
        if (waitError) {
            co_return;  // cancelled by disconnect, or reading ended
        }
        const Clock::time_point now = Clock::now();
        if (lastHeard_ != heardBefore) {
            heardBefore = lastHeard_;
            notListened = {};
            allowanceGiven = false;
        }
        const bool late = LateWake::late(moment, now);
        if (late) {
            // What the reading that ran first after the stop heard already is not silence.
            notListened += now - std::max(moment, lastHeard_);
            // Spent only by a stop after which the workstation would have less than that to
            // answer: an early stop leaves it to the next one.
            const Clock::duration allowed = now - lastHeard_ - silenceLimit / 2;
            if (!allowanceGiven && allowed > notListened) {
                allowanceGiven = true;
                notListened = allowed;
            }
        }
        const Clock::duration silence = now - lastHeard_ - notListened;
        if (silence >= silenceLimit) {
            // Lost, as a reset is: the cut fails the read, which closes the queue, and the
            // services end as they do then.
            diagnose("websocket: nothing arrived from the workstation for " +
                     NumberText::fromUInt(static_cast<std::uint64_t>(silenceLimit.count())) +
                     " ms, connection given up as lost");
            beast::get_lowest_layer(*ws).close();
            co_return;
        }
        if (now < nextTick && !late) {
            continue;  // something arrived before the silence ran out
        }
        nextTick = now + settings_.limits.heartbeatTick;
        // Sending alone keeps the idle count down but shows nothing of the workstation: one that
        // has said nothing for half the silence limit is pinged anyway, so that a live one has
        // answered before its silence is held against it. After a stop it is asked at once.
        const bool unheard = silence >= silenceLimit / 2 && now - lastPing_ >= silenceLimit / 2;
        if (++idleCounter_ <= LinkLlSession<Stream>::IDLE_COUNTER_PING_TRESHOLD && !unheard && !late) {
            continue;
        }
        idleCounter_ = 0;
        if (pinging_) {
            continue;  // the last ping still waits behind a write
        }
        pinging_ = true;
        lastPing_ = now;
        // Not awaited: behind a write that a workstation which reads nothing holds up, the ping
        // waits as long, and the silence must still be noticed meanwhile.
        ws->async_ping(payload, [this](const boost::system::error_code& pingError) {
            pinging_ = false;
            if (pingError) {
                closeQueue();
                heartbeatTimer->cancel();
            }
        });
    }
}

template <class Stream>
void LinkLlConnection<Stream>::updateConnectionStatus(ConnectionStatus newStatus) {
    status = newStatus;
    if (orphaned_ || !settings_.statusCallback) {
        return;
    }
    try {
        settings_.statusCallback(newStatus);
    } catch (const std::exception& e) {
        reportCallbackFailure("connection status callback failed", e.what());
    } catch (...) {
        reportCallbackFailure("connection status callback failed", "unknown exception");
    }
}

// A handler that throws loses its message, not the connection.
template <class Stream>
void LinkLlConnection<Stream>::deliver(const AbstractLinkLlSession::MessageHandler& handler, std::string&& message) {
    if (orphaned_ || !handler) {
        return;
    }
    try {
        handler(std::move(message));
    } catch (const std::exception& e) {
        reportCallbackFailure("message handler failed, message dropped", e.what());
    } catch (...) {
        reportCallbackFailure("message handler failed, message dropped", "unknown exception");
    }
}

template <class Stream>
void LinkLlConnection<Stream>::refuse(const AbstractLinkLlSession::RefusedMessageHandler& handler) {
    if (orphaned_ || !handler) {
        return;
    }
    try {
        handler();
    } catch (const std::exception& e) {
        reportCallbackFailure("refused-message handler failed", e.what());
    } catch (...) {
        reportCallbackFailure("refused-message handler failed", "unknown exception");
    }
}

template <class Stream>
void LinkLlConnection<Stream>::showRefusedText(std::string_view piece, bool last) {
    const AbstractLinkLlSession::RefusedTextHandler& handler = settings_.refusedTextHandler;
    if (orphaned_ || !handler) {
        return;
    }
    try {
        handler(piece, last);
    } catch (const std::exception& e) {
        reportCallbackFailure("refused-message handler failed", e.what());
    } catch (...) {
        reportCallbackFailure("refused-message handler failed", "unknown exception");
    }
}

}  // namespace detail

template <class Stream>
LinkLlSession<Stream>::LinkLlSession(std::string_view host, std::string_view port, unsigned int flags,
                                     std::string_view user, std::string_view password) {
    this->host = host;
    this->port = port;
    this->flags = flags;
    this->authorization = makeWwwAuthHeader(user, password);
    if constexpr (IS_TLS) {
        ssl_ = std::make_shared<LinkLlSslImpl>(this->flags);
    }
}

template <class Stream>
LinkLlSession<Stream>::~LinkLlSession() {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(connectionMutex_);
        connection = connection_;
    }
    if (connection && connection->runsOnThisThread()) {
        // Destroyed from inside one of its own callbacks: nobody can join the worker. It closes
        // the connection without calling anyone back and frees the connection when it ends.
        connection->orphan();
        connection->closeQueue();
        net::post(*connection->io, [c = connection.get()] { c->stopFromOwner(); });
        workerThread_->detach();
        return;
    }
    disconnect();
}

template <class Stream>
std::future<VorlanLinkServiceStatusEnum> LinkLlSession<Stream>::asyncConnect() {
    std::promise<Status> promise;
    std::future<Status> future = promise.get_future();
    if (workerThread_) {
        promise.set_value(Status::ALREADY_RUNNING);
        return future;
    }
    typename Connection::Settings settings;
    settings.host = host;
    settings.port = port;
    settings.authorization = authorization;
    settings.target = target_;
    settings.flags = flags;
    settings.connectionTimeout = connectionTimeout;
    settings.localInterface = localInterface;
    settings.limits = limits_;
    settings.textHandler = textHandler_;
    settings.binaryHandler = binaryHandler_;
    settings.statusCallback = statusCallback_;
    settings.refusedBinaryHandler = refusedBinaryHandler_;
    settings.refusedTextHandler = refusedTextHandler_;
    settings.textLimit = textMessageLimit;
    settings.binaryLimit = binaryLimit_;
    settings.ssl = ssl_;
    auto connection = std::make_shared<Connection>(std::move(settings));
    // The worker starts only once the thread object is stored: a handler that destroys the
    // session detaches that object.
    // Made before the worker starts: a running thread that had nowhere to go would end the process
    // with its std::thread.
    auto worker = std::make_unique<std::thread>();
    std::lock_guard lock(connectionMutex_);
    if (std::expected<void, ThreadStart::Refusal> looking = connection->startLookup(); !looking) {
        throw std::system_error(looking.error().code, looking.error().text());
    }
    lookupRefusal_ = connection->lookupRefusal();
    connection_ = connection;
    std::expected<std::thread, ThreadStart::Refusal> started =
        ThreadStart::launch(ThreadStart::Kind::WORKER, [this, connection, promise = std::move(promise)]() mutable {
            { std::lock_guard stored(connectionMutex_); }
            connectionOfThisWorker = connection.get();
            // The promise lives in this frame until the worker ends; whatever ends the procedure,
            // an exception included (also one that keeps it from starting), the caller gets an
            // outcome.
            const auto failed = [&promise](const std::exception_ptr& e) {
                try {
                    promise.set_value(Status::CONNECT_FAILED);
                } catch (const std::future_error&) {
                    // The outcome was set before the exception.
                }
                reportException("the connect procedure ended by an exception", e);
            };
            if (const std::exception_ptr notStarted = ThreadFailure::contain([&] {
                    net::co_spawn(*connection->io, openConnection(std::move(promise)), [failed](std::exception_ptr e) {
                        if (e) failed(e);
                    });
                })) {
                failed(notStarted);
            }
            connection->run(promise);
        });
    if (!started) {
        // Nothing claims a worker that does not exist: the next attempt starts afresh. The
        // promise went with the body that never ran, and the lookup is given up with the
        // connection.
        connection_.reset();
        throw std::system_error(started.error().code, started.error().text());
    }
    *worker = std::move(*started);
    workerThread_ = std::move(worker);
    return future;
}

template <class Stream>
net::awaitable<void> LinkLlSession<Stream>::openConnection(std::promise<VorlanLinkServiceStatusEnum>&& result) {
    // Not a coroutine itself: the frame that runs belongs to the connection, never to the session.
    return connection_->openConnection(result);
}

template <class Stream>
VorlanLinkServiceStatusEnum LinkLlSession<Stream>::connect() {
    return asyncConnect().get();
}

template <class Stream>
std::shared_ptr<typename LinkLlSession<Stream>::Connection> LinkLlSession<Stream>::askWorkerToEnd() {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(connectionMutex_);
        connection = connection_;
    }
    if (!connection) {
        return nullptr;  // never connected, or disconnected already
    }
    connection->closeQueue();
    try {
        net::post(*connection->io, [c = connection.get()] { c->stopFromOwner(); });
    } catch (const std::bad_alloc&) {
        // Without memory for the close handshake the loop is stopped where it stands, as one that
        // outlives its grace is: the end is reported once the worker has ended.
        connection->io->stop();
    }
    return connection;
}

template <class Stream>
void LinkLlSession<Stream>::beginDisconnect() {
    // The worker ends the connection by itself from here, within its grace; whoever joins it
    // later waits only for the rest.
    (void)askWorkerToEnd();
}

template <class Stream>
void LinkLlSession<Stream>::disconnect() {
    std::shared_ptr<Connection> connection = askWorkerToEnd();
    if (!connection) return;
    if (connection->runsOnThisThread()) {
        // Called from a handler or the status callback: the worker cannot join itself. It ends
        // by itself; the owner's next disconnect or the destructor joins it.
        return;
    }
    std::lock_guard closing(disconnectMutex_);
    {
        std::lock_guard lock(connectionMutex_);
        if (connection_ != connection) return;  // released meanwhile by an overlapping disconnect
    }
    if (workerThread_) workerThread_->join();
    workerThread_.reset();
    connection->reportEndIfUntold();
    {
        std::lock_guard lock(connectionMutex_);
        connection_.reset();
    }
    // `connection` is the last owner now: what still waits in the I/O context, the doorbell, the
    // heartbeat timer, the stream and the I/O context go in that order.
}

template <class Stream>
bool LinkLlSession<Stream>::send(const std::string& message) {
    return sendWithKey(message, {}) == SendOutcome::QUEUED;
}

template <class Stream>
AbstractLinkLlSession::SendOutcome LinkLlSession<Stream>::sendWithKey(const std::string& message,
                                                                      std::string_view key) {
    std::lock_guard lock(connectionMutex_);
    if (!connection_) {
        return SendOutcome::CLOSED;
    }
    const SendOutcome outcome = connection_->sendQueue.push(message, key);
    if (outcome == SendOutcome::QUEUED) connection_->ringDoorbell();
    return outcome;
}

template <class Stream>
std::size_t LinkLlSession<Stream>::withdraw(const std::vector<std::string>& keys) {
    std::lock_guard lock(connectionMutex_);
    return connection_ ? connection_->sendQueue.withdraw(keys) : 0;
}

template <class Stream>
VorlanLinkConnectionStatusEnum LinkLlSession<Stream>::getConnectionStatus() const {
    std::lock_guard lock(connectionMutex_);
    return connection_ ? connection_->status.load() : ConnectionStatus::DISCONNECTED;
}

template <class Stream>
AbstractLinkLlSslImpl* LinkLlSession<Stream>::getSsl() {
    return ssl_.get();
}

template <class Stream>
std::string LinkLlSession<Stream>::makeWwwAuthHeader(std::string_view user, std::string_view password) {
    if (user.empty() && password.empty()) {
        return {};
    }
    std::string credentials;
    credentials.reserve(user.size() + 1 + password.size());
    credentials.append(user).append(":").append(password);
    return "Basic " + base64(credentials);
}
