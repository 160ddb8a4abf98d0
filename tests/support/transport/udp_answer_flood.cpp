#include "support/transport/udp_answer_flood.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/ip/udp.hpp>
#include <utility>

namespace net = boost::asio;
using udp = net::ip::udp;

std::expected<std::unique_ptr<UdpAnswerFlood>, std::string> UdpAnswerFlood::start(std::string networkNamespace,
                                                                                  Plan plan, std::uint16_t port) {
    std::unique_ptr<UdpAnswerFlood> peer(new UdpAnswerFlood(std::move(plan)));
    UdpAnswerFlood* self = peer.get();
    auto listening = NamespacedUdpPeer::start(
        std::move(networkNamespace), port,
        [self](udp::socket& socket, const udp::endpoint& prober, std::string_view) { self->answer(socket, prober); });
    if (!listening) return std::unexpected("flood: " + listening.error());
    peer->peer_ = std::move(*listening);
    return peer;
}

UdpAnswerFlood::UdpAnswerFlood(Plan plan) : plan_(std::move(plan)) {}

void UdpAnswerFlood::answer(udp::socket& socket, const udp::endpoint& prober) {
    boost::system::error_code ignored;
    socket.send_to(net::buffer(plan_.genuineAnswer), prober, 0, ignored);
    flood(socket, prober);
}

void UdpAnswerFlood::flood(udp::socket& socket, const udp::endpoint& prober) {
    std::expected<std::size_t, std::string> outcome = 0;
    for (const std::string& source : plan_.forgedSources) {
        boost::system::error_code ec;
        const net::ip::address_v4 address = net::ip::make_address_v4(source, ec);
        udp::socket forger(socket.get_executor());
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
