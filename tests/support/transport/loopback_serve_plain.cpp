/*
 * Wraps an accepted socket in a TCP stream and hands it to the upgrade step with an empty server
 * name.
 */
#include "support/transport/loopback_peer_link.hpp"

namespace loopback_detail {

boost::asio::awaitable<void> servePlain(LoopbackWorkstation::Impl& impl, boost::asio::ip::tcp::socket socket) {
    boost::beast::tcp_stream stream(std::move(socket));
    std::string noServerName;
    auto upgrade = handleUpgrade(impl, std::move(stream), std::move(noServerName));
    co_await std::move(upgrade);
}

}  // namespace loopback_detail
