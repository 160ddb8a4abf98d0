/*
 * Runs the server side of the TLS handshake on an accepted socket, then passes the encrypted
 * stream and the name the client asked for to the upgrade step.
 */
#include <openssl/ssl.h>

#include <boost/beast/ssl.hpp>

#include "support/transport/loopback_peer_link.hpp"

namespace net = boost::asio;
namespace beast = boost::beast;

namespace loopback_detail {

net::awaitable<void> serveTls(LoopbackWorkstation::Impl& impl, net::ip::tcp::socket socket) {
    beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *impl.tlsContext);
    beast::get_lowest_layer(stream).expires_after(PEER_STEP_LIMIT);
    auto [error] = co_await stream.async_handshake(net::ssl::stream_base::server, withErrorCode);
    if (error) {
        // A failed or timed-out handshake ends the connection before handleUpgrade() sees it.
        co_return;
    }
    std::string serverName;
    // Null when the client sent no name, which leaves serverName empty.
    if (const char* sent = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name)) {
        serverName = sent;
    }
    auto upgrade = handleUpgrade(impl, std::move(stream), std::move(serverName));
    co_await std::move(upgrade);
}

}  // namespace loopback_detail
