#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/transport/namespaced_udp_peer.hpp"

// The workstation's discovery responder: listens on a UDP port (1995 unless told otherwise) on
// every address of its network namespace, records each datagram it receives and answers each
// with the same canned datagrams, sent back to the sender.
class UdpResponder {
public:
    struct Probe {
        std::string from;   // sender address, dotted decimal
        std::string bytes;  // the datagram as received
        std::uint16_t fromPort = 0;
    };

    // Starts a responder inside the network namespace `networkNamespace`; the error says why not.
    static std::expected<std::unique_ptr<UdpResponder>, std::string> start(std::string networkNamespace,
                                                                           std::vector<std::string> answers,
                                                                           std::uint16_t port = 1995);
    ~UdpResponder() = default;
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    std::vector<Probe> probes() const;
    // Waits until at least `count` datagrams have arrived or `limit` has passed; true when they have.
    bool waitForProbes(std::size_t count, std::chrono::milliseconds limit) const;

private:
    explicit UdpResponder(std::vector<std::string> answers);

    void answer(boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp::endpoint& sender,
                std::string_view probe);

    std::vector<std::string> answers_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Probe> probes_;
    // Last, so that its thread has stopped before what it answers with goes.
    std::unique_ptr<NamespacedUdpPeer> peer_;
};
