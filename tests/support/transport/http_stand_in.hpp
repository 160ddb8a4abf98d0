#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A workstation's built-in HTTP server as far as a document fetch sees it: listens on 127.0.0.1
// (or the IPv4 address given; ephemeral port), reads each request's head and then either sends one canned response and
// closes, or keeps the connection open without a word until the client gives up.
class HttpStandIn {
public:
    // Answers every request with `rawResponse` exactly as given (status line, headers, body).
    static HttpStandIn answering(std::string rawResponse, std::string_view address = "127.0.0.1");
    // Reads each request and never answers.
    static HttpStandIn silent();
    // Reads each request and closes the connection without answering.
    static HttpStandIn hangingUp();
    // A slow peer: sends `head` at once, then `trickle` one byte every `interval`, then closes.
    static HttpStandIn trickling(std::string head, std::string trickle, std::chrono::milliseconds interval);
    // A peer that answers without end: sends `head`, then `filler` again and again until `cap`
    // bytes of it are sent, the client closes or `FLOOD_TIME_LIMIT` has passed; then closes.
    static HttpStandIn flooding(std::string head, std::string filler, std::uint64_t cap);
    static constexpr std::chrono::seconds FLOOD_TIME_LIMIT{60};

    HttpStandIn(HttpStandIn&&) = delete;
    ~HttpStandIn();

    std::string port() const;
    // The request heads received so far, byte for byte, in arrival order.
    std::vector<std::string> requests() const;
    // Waits until `count` request heads have arrived; false when `timeout` passed first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Once the first flood has ended (or `wait` has passed: nothing), the bytes of filler it sent.
    std::optional<std::uint64_t> floodSent(std::chrono::milliseconds wait) const;
    // How many connections it has accepted so far, whether or not a whole head came on them.
    std::size_t connections() const;

    enum class Mode { ANSWER, SILENT, HANG_UP, TRICKLE, FLOOD };

private:
    HttpStandIn(Mode mode, std::string rawResponse, std::string trickle = {},
                std::chrono::milliseconds interval = std::chrono::milliseconds::zero(), std::uint64_t floodCap = 0,
                std::string_view address = "127.0.0.1");

    Mode mode_;
    std::string rawResponse_;
    std::string trickle_;
    std::chrono::milliseconds interval_;
    std::uint64_t floodCap_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    mutable std::condition_variable requestArrived_;
    mutable std::condition_variable floodEnded_;
    std::optional<std::uint64_t> floodSent_;
    std::size_t connections_ = 0;
    std::thread thread_;
};

// A loopback port that refuses connections: a socket is bound to it (so nobody else takes it)
// but never listens.
class RefusingPort {
public:
    RefusingPort();
    std::string port() const;

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
};
