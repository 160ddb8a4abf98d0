#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <tuple>

#include "file_io/file_descriptor.hpp"

// Sockets of the library, close-on-exec from the moment they exist.
//
// Asio opens a socket without the flag and never sets it, so a program that the host starts while
// connected (system(), posix_spawn, subprocess, fork and exec) would hold the workstation's
// authenticated connection for as long as it runs, and the workstation would keep it open after
// the host itself has ended. Setting the flag after the open leaves a moment in which another
// thread's fork copies the socket without it; a socket opened with SOCK_CLOEXEC has no such moment.
// Every socket the library makes is opened here and handed to Asio, which then owns it as if it had
// opened it itself.
namespace CloseOnExecSocket {

// Opens the closed `socket` for `protocol` (tcp::v4(), udp::v4(), an endpoint's protocol).
template <class Socket>
boost::system::error_code open(Socket& socket, const typename Socket::protocol_type& protocol) {
    // Never on a standard stream's number that the host closed: what anyone writes to standard
    // error would go into the connection.
    const int fd = FileDescriptor::offStandardNumbers(
        ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol()));
    if (fd < 0) {
        return {errno, boost::system::system_category()};
    }
    boost::system::error_code ec;
    socket.assign(protocol, fd, ec);
    if (ec) {
        ::close(fd);
    }
    return ec;
}

namespace detail {

// The socket of a socket or of a Beast stream over one.
template <class Stream>
auto& socketOf(Stream& stream) {
    if constexpr (requires { stream.socket(); }) {
        return stream.socket();
    } else {
        return stream;
    }
}

}  // namespace detail

// Connects `stream` (an Asio TCP socket, or a Beast stream whose time limit is set) to the endpoints
// in order until one accepts, as Asio's range connect does, each attempt on a socket opened here:
// the range connect opens each socket itself. Gives the endpoint reached, or the last attempt's
// error (not_found for no endpoints). A time limit that runs out or a cancellation ends the
// attempts with its own error, as it ends the range connect.
template <class Stream, class Endpoints>
boost::asio::awaitable<std::tuple<boost::system::error_code, typename Endpoints::endpoint_type>> connect(
    Stream& stream, const Endpoints& endpoints) {
    boost::system::error_code ec = boost::asio::error::not_found;
    for (const auto& entry : endpoints) {
        const typename Endpoints::endpoint_type endpoint = entry.endpoint();
        auto& socket = detail::socketOf(stream);
        boost::system::error_code ignored;
        socket.close(ignored);
        ec = open(socket, endpoint.protocol());
        if (ec) {
            continue;
        }
        std::tie(ec) = co_await stream.async_connect(endpoint, boost::asio::as_tuple(boost::asio::use_awaitable));
        if (!ec) {
            co_return std::tuple{ec, endpoint};
        }
        if (ec == boost::asio::error::operation_aborted || ec == boost::beast::error::timeout) {
            break;
        }
    }
    co_return std::tuple{ec, typename Endpoints::endpoint_type{}};
}

}  // namespace CloseOnExecSocket
