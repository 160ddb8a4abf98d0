#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "json_common/logging/error_object.hpp"

// Fetches one document from a workstation's built-in HTTP server: a single HTTP/1.1 GET over a
// fresh TCP connection, no WebSocket session needed. It only carries text; the caller parses it.
class HttpFetcher {
public:
    HttpFetcher() = delete;

    // GET `target` from `host`:`port` (`port` is a service text for the resolver). The body of a
    // 200 answer comes back unchanged; everything else is an error value. `timeout` bounds the
    // whole exchange, name resolution included, however the peer paces its bytes; 0 means no limit
    // at all, so a peer that answers slowly holds the call as long as it likes: pass 0 only when
    // that is what the caller asked for. Works on a thread and an I/O context of its own and
    // blocks until the result is known; safe to call from many threads. A `localInterface` that is
    // not empty is the interface the connection leaves through (InterfaceConnect), e.g. the one a
    // discovered workstation answered on.
    static std::expected<std::string, ErrorObject> getJson(std::string_view target, std::string_view host,
                                                           std::string_view port, std::chrono::milliseconds timeout,
                                                           std::string_view localInterface = {});

    // {"type":"REPLY","status":"FAILED","error":<error>} as compact JSON text.
    static std::string makeErrorJsonReply(const boost::json::object&& error);
};
