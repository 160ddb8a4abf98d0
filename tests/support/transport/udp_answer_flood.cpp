#include "support/transport/udp_answer_flood.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <utility>

#include "support/transport/test_netns.hpp"

namespace net = boost::asio;
using udp = net::ip::udp;

std::expected<std::unique_ptr<UdpAnswerFlood>, std::string> UdpAnswerFlood::start(std::string networkNamespace,
                                                                                  Plan plan, std::uint16_t port) {
    std::unique_ptr<UdpAnswerFlood> peer(new UdpAnswerFlood(std::move(plan)));
    std::promise<std::string> ready;
    std::future<std::string> readiness = ready.get_future();
    UdpAnswerFlood* self = peer.get();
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
            ready.set_value("flood socket: " + ec.message());
            return;
        }
        ready.set_value({});
        net::co_spawn(
            self->io_,
            [self, &socket]() -> net::awaitable<void> {
                std::array<char, 64> probe{};
                udp::endpoint prober;
                for (;;) {
                    auto [failed, n] = co_await socket.async_receive_from(net::buffer(probe), prober,
                                                                          net::as_tuple(net::use_awaitable));
                    (void)n;
                    if (failed) co_return;
                    boost::system::error_code ignored;
                    socket.send_to(net::buffer(self->plan_.genuineAnswer), prober, 0, ignored);
                    self->flood(prober);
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

UdpAnswerFlood::UdpAnswerFlood(Plan plan) : plan_(std::move(plan)) {}

UdpAnswerFlood::~UdpAnswerFlood() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
}

void UdpAnswerFlood::flood(const udp::endpoint& prober) {
    std::expected<std::size_t, std::string> outcome = 0;
    for (const std::string& source : plan_.forgedSources) {
        boost::system::error_code ec;
        const net::ip::address_v4 address = net::ip::make_address_v4(source, ec);
        udp::socket forger(io_);
        if (!ec) forger.open(udp::v4(), ec);
        if (ec) {
            outcome = std::unexpected("forged source " + source + ": " + ec.message());
            break;
        }
        // Lets the socket take, and send from, an address that is nobody's.
        const int transparent = 1;
        if (::setsockopt(forger.native_handle(), SOL_IP, IP_TRANSPARENT, &transparent, sizeof transparent) != 0) {
            outcome = std::unexpected("IP_TRANSPARENT refused");
            break;
        }
        forger.bind(udp::endpoint(address, 0), ec);
        if (ec) {
            outcome = std::unexpected("binding forged source " + source + ": " + ec.message());
            break;
        }
        for (std::uint16_t port = 0; port < plan_.portsPerSource; ++port) {
            const std::array<unsigned char, 2> answer = {static_cast<unsigned char>(port & 0xFF),
                                                         static_cast<unsigned char>(port >> 8)};
            if (forger.send_to(net::buffer(answer), prober, 0, ec) == answer.size()) ++*outcome;
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (!outcome_) outcome_ = std::move(outcome);
    }
    flooded_.notify_all();
}

std::expected<std::size_t, std::string> UdpAnswerFlood::waitUntilFlooded(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    if (!flooded_.wait_for(lock, limit, [&] { return outcome_.has_value(); })) {
        return std::unexpected("no probe was flooded in time");
    }
    return *outcome_;
}
