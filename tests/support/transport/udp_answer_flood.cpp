#include "support/transport/udp_answer_flood.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/udp.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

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

UdpAnswerFlood::~UdpAnswerFlood() {
    // Before the peer's thread is joined: a flood that keeps sending runs on it.
    stopping_ = true;
}

void UdpAnswerFlood::answer(udp::socket& socket, const udp::endpoint& prober) {
    boost::system::error_code ignored;
    socket.send_to(net::buffer(plan_.genuineAnswer), prober, 0, ignored);
    flood(socket, prober);
}

void UdpAnswerFlood::flood(udp::socket& socket, const udp::endpoint& prober) {
    std::expected<std::size_t, std::string> outcome = 0;
    // One socket sends them all, each datagram naming its own source (IP_PKTINFO), which the
    // transparent socket may claim although nobody holds it.
    udp::socket forger(socket.get_executor());
    boost::system::error_code ec;
    forger.open(udp::v4(), ec);
    const int transparent = 1;
    if (ec || ::setsockopt(forger.native_handle(), SOL_IP, IP_TRANSPARENT, &transparent, sizeof transparent) != 0) {
        outcome = std::unexpected("IP_TRANSPARENT refused");
    }
    struct Datagram {
        std::array<unsigned char, 2> answer;
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control;
        iovec payload;
    };
    std::vector<Datagram> datagrams;
    for (const std::string& source : plan_.forgedSources) {
        if (!outcome) break;
        const net::ip::address_v4 address = net::ip::make_address_v4(source, ec);
        if (ec) {
            outcome = std::unexpected("forged source " + source + ": " + ec.message());
            break;
        }
        for (std::uint16_t i = 0; i < plan_.portsPerSource; ++i) {
            const auto port = static_cast<std::uint16_t>(plan_.firstPort + i);
            Datagram& d = datagrams.emplace_back();
            d.answer = {static_cast<unsigned char>(port & 0xFF), static_cast<unsigned char>(port >> 8)};
            d.control = {};
            in_pktinfo from{};
            from.ipi_spec_dst.s_addr = htonl(address.to_uint());
            msghdr shape{};
            shape.msg_control = d.control.data();
            shape.msg_controllen = d.control.size();
            cmsghdr* header = CMSG_FIRSTHDR(&shape);
            header->cmsg_level = IPPROTO_IP;
            header->cmsg_type = IP_PKTINFO;
            header->cmsg_len = CMSG_LEN(sizeof from);
            std::memcpy(CMSG_DATA(header), &from, sizeof from);
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(prober.port());
    to.sin_addr.s_addr = htonl(prober.address().to_v4().to_uint());
    std::vector<mmsghdr> messages(datagrams.size());
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        Datagram& d = datagrams[i];
        d.payload = iovec{d.answer.data(), d.answer.size()};
        msghdr& m = messages[i].msg_hdr;
        m.msg_name = &to;
        m.msg_namelen = sizeof to;
        m.msg_iov = &d.payload;
        m.msg_iovlen = 1;
        m.msg_control = d.control.data();
        m.msg_controllen = d.control.size();
    }
    const auto sendAll = [&] {
        for (std::size_t next = 0; outcome && next < messages.size();) {
            const unsigned batch = static_cast<unsigned>(std::min<std::size_t>(messages.size() - next, UIO_MAXIOV));
            const int sent = ::sendmmsg(forger.native_handle(), messages.data() + next, batch, 0);
            if (sent <= 0) {
                outcome = std::unexpected(std::string("sendmmsg: ") + std::strerror(errno));
                break;
            }
            next += static_cast<std::size_t>(sent);
            *outcome += static_cast<std::size_t>(sent);
        }
    };
    const auto until = std::chrono::steady_clock::now() + plan_.keepSendingFor;
    sendAll();
    {
        std::lock_guard lock(mutex_);
        if (!outcome_) outcome_ = outcome;
    }
    flooded_.notify_all();
    // A full queue at the prober drops what does not fit; the sending goes on regardless.
    while (outcome && !stopping_ && std::chrono::steady_clock::now() < until) sendAll();
}

std::expected<std::size_t, std::string> UdpAnswerFlood::waitUntilFlooded(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    if (!flooded_.wait_for(lock, limit, [&] { return outcome_.has_value(); })) {
        return std::unexpected("no probe was flooded in time");
    }
    return *outcome_;
}
