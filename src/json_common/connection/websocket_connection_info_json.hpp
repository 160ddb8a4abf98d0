#pragma once
// One WebSocket client of the workstation's server as the server sees it: the answer to the
// requests for the own connection and for the list of all connections.

#include <boost/describe/class.hpp>
#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>

struct WebsocketConnectionInfo {
    std::string connection_id;
    // The server's text, passed on unchanged.
    std::string connected_since;
    std::string remote_addr;
    std::int32_t remote_port = 0;
    // The request target of that client's WebSocket upgrade.
    std::string target;
    // The User-Agent that client sent.
    std::string user_agent;
    bool using_tls = false;

    friend bool operator==(const WebsocketConnectionInfo&, const WebsocketConnectionInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(WebsocketConnectionInfo, (),
                      (connection_id, connected_since, remote_addr, remote_port, target, user_agent, using_tls))

// Every key required, read in member order, other keys ignored: the texts only from strings, the
// flag only from a boolean, the port from a number that is exactly a 32-bit signed integer (an
// integral double too). The first missing key or unconvertible value throws
// boost::system::system_error with the JSON library's code (size_mismatch for a missing key, as
// for every strictly read record). There is no writer: the client never sends the record whole.
WebsocketConnectionInfo tag_invoke(boost::json::value_to_tag<WebsocketConnectionInfo>, const boost::json::value& in);
