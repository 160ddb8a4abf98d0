#pragma once
// Internals of the loopback workstation, shared by its source files. Tests use
// loopback_workstation.hpp only.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/transport/loopback_workstation.hpp"

namespace loopback_detail {

inline constexpr auto withErrorCode = boost::asio::as_tuple(boost::asio::use_awaitable);
// Each step of the peer's own handshakes; a client that stalls longer is dropped.
inline constexpr auto PEER_STEP_LIMIT = std::chrono::seconds(20);

// Lets connection handles post to the I/O thread only while the workstation runs.
struct Gate {
    std::mutex mutex;
    bool open = true;
    boost::asio::io_context* io = nullptr;
};

struct Outgoing {
    // FRAMES: the payload is finished WebSocket frames, written to the socket as they are.
    enum class Kind { MESSAGE, CLOSE, FRAMES };
    Kind kind = Kind::MESSAGE;
    bool binary = false;
    std::string payload;
    std::size_t count = 1;
    std::uint16_t closeCode = 1000;
    // Frames of at most this many bytes make up the message; 0: one frame.
    std::size_t fragment = 0;
    // Told once the payload is on the socket (FRAMES only), or dropped unset if it never gets there.
    std::shared_ptr<std::promise<void>> written = nullptr;
};

// The server side of one WebSocket connection; lives on the I/O thread.
class PeerLinkBase {
public:
    virtual ~PeerLinkBase() = default;
    virtual void enqueue(Outgoing outgoing) = 0;
    virtual void dropNow() = 0;
    virtual void setReading(bool reading) = 0;
    virtual void goSilent() = 0;
    // Bytes that have reached the socket and that the WebSocket has not read yet.
    virtual std::size_t unreadBytes() = 0;
};

enum class AnswerMode { POLICY, SILENT_AFTER_ACCEPT, SILENT_AFTER_REQUEST, FLOOD_AFTER_REQUEST };

// What a flooding answer sends, and what it managed to.
struct Flood {
    std::string head;
    std::string filler;
    std::uint64_t cap = 0;
    std::optional<std::uint64_t> sent;
};

}  // namespace loopback_detail

struct LoopbackWorkstation::Impl {
    explicit Impl(Options options);

    boost::asio::awaitable<void> acceptLoop();
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket);
    void stop();

    // Declared first so that it goes last: every socket and link belongs to it.
    boost::asio::io_context io;
    Options options;
    std::unique_ptr<boost::asio::ssl::context> tlsContext;
    boost::asio::ip::tcp::acceptor acceptor;
    std::uint16_t port = 0;
    std::shared_ptr<loopback_detail::Gate> gate;
    // Read and written on the I/O thread only.
    MessageHandler handler;
    boost::asio::steady_timer heldOpen;
    std::vector<boost::asio::ip::tcp::socket> silentSockets;

    mutable std::mutex mutex;
    std::condition_variable changed;
    loopback_detail::AnswerMode mode = loopback_detail::AnswerMode::POLICY;
    UpgradePolicy policy;
    loopback_detail::Flood flood;
    std::size_t tcpAccepted = 0;
    std::deque<UpgradeRequest> upgradeRequests;
    std::deque<std::shared_ptr<PeerConnection>> pendingConnections;
    std::vector<std::shared_ptr<PeerConnection>> connections;
    std::thread thread;
};

namespace loopback_detail {

// One accepted connection up to the end of its WebSocket, over plain TCP or TLS; each in a source
// file of its own, since the two instantiations are heavy to compile.
boost::asio::awaitable<void> servePlain(LoopbackWorkstation::Impl& impl, boost::asio::ip::tcp::socket socket);
boost::asio::awaitable<void> serveTls(LoopbackWorkstation::Impl& impl, boost::asio::ip::tcp::socket socket);

}  // namespace loopback_detail
