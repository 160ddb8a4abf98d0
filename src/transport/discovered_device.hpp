#pragma once

#include <string>

// One workstation that answered the discovery probe: where it is and how it is running. Only the
// network location; its identity is read over the connection.
struct DiscoveredDevice {
    std::string ip_address;  // sender of the answer, dotted decimal
    std::string port;        // the announced WebSocket port, decimal
    bool recovery_mode = false;
    // The local interface the answer came in on, e.g. "eth1"; empty when not known. Two adapters on
    // link-local networks (169.254/16 each) or on networks numbered alike share one route, which
    // leads through only one of them: a follow-up that leaves through this interface
    // (VorlanLink::setDestinationHost) reaches the workstation behind either. Not part of the
    // texts below, which name the device as its own address does.
    std::string interface_name;

    // "ip:port", ready to hand to a client.
    std::string url() const { return ip_address + ":" + port; }

    friend bool operator==(const DiscoveredDevice&, const DiscoveredDevice&) = default;
};
