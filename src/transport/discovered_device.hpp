#pragma once

#include <string>

// One workstation that answered the discovery probe: where it is and how it is running. Only the
// network location; its identity is read over the connection.
struct DiscoveredDevice {
    std::string ip_address;  // sender of the answer, dotted decimal
    std::string port;        // the announced WebSocket port, decimal
    bool recovery_mode = false;

    // "ip:port", ready to hand to a client.
    std::string url() const { return ip_address + ":" + port; }

    friend bool operator==(const DiscoveredDevice&, const DiscoveredDevice&) = default;
};
