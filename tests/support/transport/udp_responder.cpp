#include "support/transport/udp_responder.hpp"

#include <utility>

std::expected<std::unique_ptr<UdpResponder>, std::string> UdpResponder::start(std::string networkNamespace,
                                                                              std::vector<std::string> answers,
                                                                              std::uint16_t port) {
    std::unique_ptr<UdpResponder> responder(new UdpResponder(std::move(answers)));
    UdpResponder* self = responder.get();
    auto peer = NamespacedUdpPeer::start(
        std::move(networkNamespace), port,
        [self](boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp::endpoint& sender,
               std::string_view probe) { self->answer(socket, sender, probe); });
    if (!peer) return std::unexpected("responder: " + peer.error());
    responder->peer_ = std::move(*peer);
    return responder;
}

UdpResponder::UdpResponder(std::vector<std::string> answers) : answers_(std::move(answers)) {}

void UdpResponder::answer(boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp::endpoint& sender,
                          std::string_view probe) {
    {
        std::lock_guard lock(mutex_);
        probes_.push_back(Probe{sender.address().to_string(), std::string(probe), sender.port()});
    }
    arrived_.notify_all();
    for (const std::string& answer : answers_) {
        boost::system::error_code ignored;
        socket.send_to(boost::asio::buffer(answer), sender, 0, ignored);
    }
}

std::vector<UdpResponder::Probe> UdpResponder::probes() const {
    std::lock_guard lock(mutex_);
    return probes_;
}

bool UdpResponder::waitForProbes(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return probes_.size() >= count; });
}
