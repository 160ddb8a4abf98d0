#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

// A UDP peer inside a test network namespace: one thread enters the namespace, binds the port on
// every address there and hands each datagram it receives to `onDatagram`, on that thread. The
// discovery test peers (the well-behaved responder and the hostile flood) are this plus what they
// answer.
class NamespacedUdpPeer {
public:
    // Called for each datagram with the bound socket (to answer on) and the datagram's sender.
    using OnDatagram = std::function<void(boost::asio::ip::udp::socket& socket,
                                          const boost::asio::ip::udp::endpoint& sender, std::string_view datagram)>;

    // Listens on UDP `port` inside the network namespace `networkNamespace`; the error says why not.
    static std::expected<std::unique_ptr<NamespacedUdpPeer>, std::string> start(std::string networkNamespace,
                                                                                std::uint16_t port,
                                                                                OnDatagram onDatagram);
    // Stops the thread: `onDatagram` is not called any more once this returns.
    ~NamespacedUdpPeer();
    NamespacedUdpPeer(const NamespacedUdpPeer&) = delete;
    NamespacedUdpPeer& operator=(const NamespacedUdpPeer&) = delete;

private:
    explicit NamespacedUdpPeer(OnDatagram onDatagram);

    OnDatagram onDatagram_;
    boost::asio::io_context io_;
    std::thread thread_;
};
