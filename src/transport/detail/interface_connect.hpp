#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/system/error_code.hpp>
#include <string>
#include <tuple>

#include "transport/detail/close_on_exec_socket.hpp"

// A TCP connect that leaves through the local interface the caller names, whatever the routing
// table prefers. Two adapters on link-local networks (169.254/16 each), or on networks numbered
// alike, give the system two routes to the same addresses, and it takes the first: a workstation
// found behind the second adapter is then never reached. Its discovery answer names the interface
// it came in on, and the connect goes through that one.
//
// The tie is SO_BINDTODEVICE, which Linux grants without privileges since 5.7 to a socket not yet
// tied to an interface. Where it is refused for want of privileges (an older kernel), the connect
// goes where the routes lead, as it would without a name.
namespace InterfaceConnect {

// Ties the socket to the named interface; an empty name ties nothing. An interface that does not
// exist (an adapter unplugged since) is an error: whatever the routes reach instead would be
// another network, not the one the workstation was found on.
boost::system::error_code tie(int socket, const std::string& interfaceName);

// Connects `stream` (a socket, or a stream whose own time limit bounds its connect) to the
// endpoints in turn until one accepts, each try on `socket` opened afresh (close-on-exec) and tied
// to `interfaceName` first. Ends at the first try that was cancelled or timed out. The outcome is the
// last try's error and, on success, the endpoint that accepted.
template <class Connectable>
boost::asio::awaitable<std::tuple<boost::system::error_code, boost::asio::ip::tcp::endpoint>> connect(
    Connectable& stream, boost::asio::ip::tcp::socket& socket,
    const boost::asio::ip::tcp::resolver::results_type& endpoints, const std::string& interfaceName) {
    boost::system::error_code outcome = boost::asio::error::not_found;
    for (const auto& entry : endpoints) {
        const boost::asio::ip::tcp::endpoint endpoint = entry.endpoint();
        boost::system::error_code ignored;
        socket.close(ignored);
        outcome = CloseOnExecSocket::open(socket, endpoint.protocol());
        if (!outcome) outcome = tie(socket.native_handle(), interfaceName);
        if (!outcome) {
            std::tie(outcome) =
                co_await stream.async_connect(endpoint, boost::asio::as_tuple(boost::asio::use_awaitable));
        }
        if (!outcome) co_return std::tuple(outcome, endpoint);
        if (outcome == boost::asio::error::operation_aborted || outcome == boost::beast::error::timeout) break;
    }
    boost::system::error_code ignored;
    socket.close(ignored);
    co_return std::tuple(outcome, boost::asio::ip::tcp::endpoint());
}

}  // namespace InterfaceConnect
