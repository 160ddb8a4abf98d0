#include "support/transport/namespaced_udp_peer.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <utility>

#include "support/transport/test_netns.hpp"

namespace net = boost::asio;
using udp = net::ip::udp;

std::expected<std::unique_ptr<NamespacedUdpPeer>, std::string> NamespacedUdpPeer::start(std::string networkNamespace,
                                                                                        std::uint16_t port,
                                                                                        OnDatagram onDatagram) {
    std::unique_ptr<NamespacedUdpPeer> peer(new NamespacedUdpPeer(std::move(onDatagram)));
    std::promise<std::string> ready;
    std::future<std::string> readiness = ready.get_future();
    NamespacedUdpPeer* self = peer.get();
    // Sockets belong to the namespace they are made in, so the peer lives on a thread inside it.
    peer->thread_ = std::thread([self, networkNamespace, port, ready = std::move(ready)]() mutable {
        if (auto entered = TestNetns::enterNetworkNamespace(networkNamespace); !entered) {
            ready.set_value(entered.error());
            return;
        }
        udp::socket socket(self->io_);
        boost::system::error_code ec;
        socket.open(udp::v4(), ec);
        if (!ec) socket.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) socket.bind(udp::endpoint(net::ip::address_v4::any(), port), ec);
        if (ec) {
            ready.set_value("UDP peer socket: " + ec.message());
            return;
        }
        ready.set_value({});
        net::co_spawn(
            self->io_,
            [self, &socket]() -> net::awaitable<void> {
                std::array<char, 2048> buffer{};
                udp::endpoint sender;
                for (;;) {
                    auto [failed, n] = co_await socket.async_receive_from(net::buffer(buffer), sender,
                                                                          net::as_tuple(net::use_awaitable));
                    if (failed) co_return;
                    self->onDatagram_(socket, sender, std::string_view(buffer.data(), n));
                }
            },
            net::detached);
        self->io_.run();
        // Pending work refers to the socket on this stack: drop it before the socket goes.
        self->io_.restart();
        socket.close(ec);
        self->io_.poll();
    });
    if (std::string error = readiness.get(); !error.empty()) {
        peer->thread_.join();
        return std::unexpected(error);
    }
    return peer;
}

NamespacedUdpPeer::NamespacedUdpPeer(OnDatagram onDatagram) : onDatagram_(std::move(onDatagram)) {}

NamespacedUdpPeer::~NamespacedUdpPeer() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
}
