#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <boost/system/error_code.hpp>
#include <cerrno>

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

// Opens the closed `socket` for `protocol` (tcp::v4(), udp::v4(), an endpoint's protocol), with
// `extraFlags` (SOCK_NONBLOCK) beside close-on-exec.
template <class Socket>
boost::system::error_code open(Socket& socket, const typename Socket::protocol_type& protocol, int extraFlags = 0) {
    // Never on a standard stream's number that the host closed: what anyone writes to standard
    // error would go into the connection.
    const int fd = FileDescriptor::offStandardNumbers(
        ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC | extraFlags, protocol.protocol()));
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

}  // namespace CloseOnExecSocket
