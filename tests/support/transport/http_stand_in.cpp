/*
 * Runs a small scripted HTTP peer on its own thread, so that a test can watch how a client copes
 * with good, slow, silent or endless answers. The constructor starts an accept loop that spawns
 * one `serve` coroutine per connection; each reads a request head, reports it and then acts out
 * the mode fixed at construction. All coroutines share one io_context run by a single thread, so
 * the mutex is there for the test's thread, which reads the recorded heads and counts. Condition
 * variables let the test wait for them. A second, much smaller class keeps a port bound without
 * listening.
 */
#include "support/transport/http_stand_in.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "json_common/number_text.hpp"

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Errors come back as the first tuple element instead of being thrown, so a client that
// disconnects ends a coroutine through an ordinary check.
constexpr auto asTuple = net::as_tuple(net::use_awaitable);
// Request heads of a document fetch are tiny; a bound keeps a misbehaving client from growing us.
constexpr std::size_t MAX_REQUEST_HEAD = 64 * 1024;

struct Connection {
    tcp::socket socket;
    HttpStandIn::Mode mode;
    const std::string& rawResponse;
    std::function<void(std::string)> record;
    const std::string& trickle;
    std::chrono::milliseconds interval;
    std::uint64_t floodCap;
    std::function<void(std::uint64_t)> floodEnded;
};

// Sends `filler` until `cap` bytes of it are out or a write fails; the bytes sent.
net::awaitable<std::uint64_t> flood(tcp::socket& socket, const std::string& filler, std::uint64_t cap) {
    std::uint64_t sent = 0;
    while (sent < cap && !filler.empty()) {
        // The last piece is shortened to land exactly on the cap: with 1000 bytes of filler and a
        // cap of 2500 the writes are 1000, 1000 and 500.
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(filler.size(), cap - sent));
        auto [ec, n] = co_await net::async_write(socket, net::buffer(filler.data(), piece), asTuple);
        // Added before the error check, because a failed write may still have sent part of its
        // piece.
        sent += n;
        if (ec) break;
    }
    co_return sent;
}

net::awaitable<void> serve(Connection connection) {
    std::string head;
    auto [readEc, headLength] = co_await net::async_read_until(
        connection.socket, net::dynamic_buffer(head, MAX_REQUEST_HEAD), "\r\n\r\n", asTuple);
    // Reached when the client leaves early or fills the bound without ending its head; the
    // connection then counts as accepted but leaves no request.
    if (readEc) co_return;
    // The read may take in bytes beyond the blank line. If "GET / HTTP/1.1", the blank line and
    // "abc" arrive together, that is 21 bytes, and `headLength` of 18 cuts off the "abc".
    head.resize(headLength);
    connection.record(head);

    boost::system::error_code ignored;
    switch (connection.mode) {
        case HttpStandIn::Mode::ANSWER: {
            co_await net::async_write(connection.socket, net::buffer(connection.rawResponse), asTuple);
            connection.socket.shutdown(tcp::socket::shutdown_both, ignored);
            break;
        }
        case HttpStandIn::Mode::SILENT: {
            // Hold the connection until the client closes it (or the stand-in stops).
            std::array<char, 256> sink{};
            for (;;) {
                auto [ec, n] = co_await connection.socket.async_read_some(net::buffer(sink), asTuple);
                (void)n;
                if (ec) break;
            }
            break;
        }
        case HttpStandIn::Mode::HANG_UP:
            break;
        case HttpStandIn::Mode::TRICKLE: {
            auto [headEc, headWritten] =
                co_await net::async_write(connection.socket, net::buffer(connection.rawResponse), asTuple);
            (void)headWritten;
            if (headEc) break;
            net::steady_timer pause(connection.socket.get_executor());
            // Iterates by reference because each one-byte write needs an address that stays valid
            // while the coroutine is suspended. The pause comes before each byte, the first
            // included.
            for (const char& byte : connection.trickle) {
                pause.expires_after(connection.interval);
                auto [waitEc] = co_await pause.async_wait(asTuple);
                if (waitEc) break;
                auto [ec, n] = co_await net::async_write(connection.socket, net::buffer(&byte, 1), asTuple);
                (void)n;
                if (ec) break;
            }
            connection.socket.shutdown(tcp::socket::shutdown_both, ignored);
            break;
        }
        case HttpStandIn::Mode::FLOOD: {
            // A client that stops reading without closing would hold a write for ever: the time
            // limit closes the socket under it.
            net::steady_timer limit(connection.socket.get_executor(), HttpStandIn::FLOOD_TIME_LIMIT);
            // A cancelled wait arrives here with an error and returns before it touches the
            // socket. On expiry, closing the socket makes the pending write fail, which brings
            // `flood` back with its count so far.
            limit.async_wait([socket = &connection.socket](const boost::system::error_code& ec) {
                if (ec) return;
                boost::system::error_code closing;
                socket->close(closing);
            });
            std::uint64_t sent = 0;
            auto [headEc, headWritten] =
                co_await net::async_write(connection.socket, net::buffer(connection.rawResponse), asTuple);
            (void)headWritten;
            if (!headEc) sent = co_await flood(connection.socket, connection.trickle, connection.floodCap);
            limit.cancel();
            connection.socket.shutdown(tcp::socket::shutdown_both, ignored);
            // Reported even when the head could not be sent; the count is then 0, so a waiting
            // test still gets its result.
            connection.floodEnded(sent);
            break;
        }
    }
    connection.socket.close(ignored);
}

}  // namespace

// The factories return a temporary that is built directly in the caller's object. This matters
// because the type cannot be moved and its coroutines keep `this`.
HttpStandIn HttpStandIn::answering(std::string rawResponse, std::string_view address) {
    return HttpStandIn(Mode::ANSWER, std::move(rawResponse), {}, std::chrono::milliseconds::zero(), 0, address);
}
HttpStandIn HttpStandIn::silent() {
    return HttpStandIn(Mode::SILENT, {});
}
HttpStandIn HttpStandIn::hangingUp() {
    return HttpStandIn(Mode::HANG_UP, {});
}

HttpStandIn HttpStandIn::trickling(std::string head, std::string trickle, std::chrono::milliseconds interval) {
    return HttpStandIn(Mode::TRICKLE, std::move(head), std::move(trickle), interval);
}

HttpStandIn HttpStandIn::flooding(std::string head, std::string filler, std::uint64_t cap) {
    return HttpStandIn(Mode::FLOOD, std::move(head), std::move(filler), std::chrono::milliseconds::zero(), cap);
}

HttpStandIn::HttpStandIn(Mode mode, std::string rawResponse, std::string trickle, std::chrono::milliseconds interval,
                         std::uint64_t floodCap, std::string_view address)
    : mode_(mode),
      rawResponse_(std::move(rawResponse)),
      trickle_(std::move(trickle)),
      interval_(interval),
      floodCap_(floodCap),
      acceptor_(io_, tcp::endpoint(net::ip::make_address_v4(address), 0)) {
    // Spawned before the thread starts, so that `run` finds work and does not return at once. The
    // pending accept then keeps it running between connections.
    net::co_spawn(
        io_,
        [this]() -> net::awaitable<void> {
            for (;;) {
                auto [ec, socket] = co_await acceptor_.async_accept(asTuple);
                if (ec) co_return;
                {
                    std::lock_guard lock(mutex_);
                    ++connections_;
                }
                net::co_spawn(io_,
                              serve(Connection{std::move(socket), mode_, rawResponse_,
                                               [this](std::string head) {
                                                   {
                                                       std::lock_guard lock(mutex_);
                                                       requests_.push_back(std::move(head));
                                                   }
                                                   requestArrived_.notify_all();
                                               },
                                               trickle_, interval_, floodCap_,
                                               [this](std::uint64_t sent) {
                                                   std::lock_guard lock(mutex_);
                                                   // Later floods leave the first result in place.
                                                   if (!floodSent_) floodSent_ = sent;
                                                   floodEnded_.notify_all();
                                               }}),
                              net::detached);
            }
        },
        net::detached);
    // Started last, when every member the coroutines use has been initialised.
    thread_ = std::thread([this] { io_.run(); });
}

HttpStandIn::~HttpStandIn() {
    // The accept loop never ends by itself, so the context must be stopped before the join.
    // Connections still open are dropped with the io_context.
    io_.stop();
    thread_.join();
}

std::string HttpStandIn::port() const {
    // The acceptor was bound to port 0, so the number the system picked has to be read back from
    // the socket.
    return NumberText::fromUInt(acceptor_.local_endpoint().port());
}

std::vector<std::string> HttpStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool HttpStandIn::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting, so heads that have already arrived count and a
    // `count` of 0 returns true immediately.
    return requestArrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::optional<std::uint64_t> HttpStandIn::floodSent(std::chrono::milliseconds wait) const {
    std::unique_lock lock(mutex_);
    // The wait's own result is not needed: after a timeout the optional is simply still empty.
    floodEnded_.wait_for(lock, wait, [this] { return floodSent_.has_value(); });
    return floodSent_;
}

std::size_t HttpStandIn::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// Port 0 lets the system choose a free port, which stays reserved for as long as this object keeps
// the socket open.
RefusingPort::RefusingPort() : socket_(io_) {
    socket_.open(tcp::v4());
    socket_.bind(tcp::endpoint(net::ip::address_v4::loopback(), 0));
}

std::string RefusingPort::port() const {
    return NumberText::fromUInt(socket_.local_endpoint().port());
}
