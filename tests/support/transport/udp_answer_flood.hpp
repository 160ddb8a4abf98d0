#pragma once

#include <atomic>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/transport/namespaced_udp_peer.hpp"

// A hostile (or merely crowded) discovery peer on a private test network: it answers each probe
// once like a workstation, from its own address, and then floods the prober with answers from
// other addresses, each announcing a run of ports. The flood leaves in as few system calls as the
// kernel takes (a thousand answers in one), as a thousand workstations answering the same
// broadcast arrive. Sending from addresses it does not own takes IP_TRANSPARENT, so root, as the
// private networks themselves do.
class UdpAnswerFlood {
public:
    struct Plan {
        std::string genuineAnswer;               // sent first, from the peer's own address
        std::vector<std::string> forgedSources;  // dotted decimal, not owned by anyone
        std::uint16_t portsPerSource = 0;        // each forged source announces firstPort, firstPort + 1, ...
        std::uint16_t firstPort = 0;
        // When not zero, the forged answers go out again and again, without pause, until this
        // long after the probe or until the flood is destroyed: a peer that never stops sending.
        std::chrono::milliseconds keepSendingFor{0};
    };

    // Listens on UDP `port` inside the network namespace `networkNamespace`; the error says why not.
    static std::expected<std::unique_ptr<UdpAnswerFlood>, std::string> start(std::string networkNamespace, Plan plan,
                                                                             std::uint16_t port = 1995);
    // Ends a flood that keeps sending, then stops listening.
    ~UdpAnswerFlood();
    UdpAnswerFlood(const UdpAnswerFlood&) = delete;
    UdpAnswerFlood& operator=(const UdpAnswerFlood&) = delete;

    // Waits until the first probe's flood has gone out (its first round, for one that keeps
    // sending) or `limit` has passed: the number of forged answers the system took for sending, or
    // why the flood could not be sent.
    std::expected<std::size_t, std::string> waitUntilFlooded(std::chrono::milliseconds limit) const;

private:
    explicit UdpAnswerFlood(Plan plan);
    void answer(boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp::endpoint& prober);
    void flood(boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp::endpoint& prober);

    Plan plan_;
    mutable std::mutex mutex_;
    mutable std::condition_variable flooded_;
    std::optional<std::expected<std::size_t, std::string>> outcome_;
    std::atomic<bool> stopping_{false};
    // Last, so that its thread has stopped before the plan it floods with goes.
    std::unique_ptr<NamespacedUdpPeer> peer_;
};
