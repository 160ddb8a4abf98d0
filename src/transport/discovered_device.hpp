#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>

// One workstation that answered the discovery probe: where it is and how it is running. Only the
// network location; its identity is read over the connection.
//
// The record is its first three members; `interface_name` rides along for the follow-up. Code
// written for the three keeps compiling, warnings as errors included: `{address, port, recovery}`
// and designated initialisers leave the fourth to its default initialiser (which is why it has
// one: without it, -Wextra names it missing), and `auto [address, port, recovery] = device`
// binds the three through the tuple protocol below.
struct DiscoveredDevice {
    std::string ip_address;  // sender of the answer, dotted decimal
    std::string port;        // the announced WebSocket port, decimal
    bool recovery_mode = false;
    // The local interface the answer came in on, e.g. "eth1"; empty when not known. Two adapters on
    // link-local networks (169.254/16 each) or on networks numbered alike share one route, which
    // leads through only one of them: a follow-up that leaves through this interface
    // (VorlanLink::setDestinationHost) reaches the workstation behind either. Not part of the
    // texts below, which name the device as its own address does.
    std::string interface_name = {};

    // "ip:port", ready to hand to a client.
    std::string url() const { return ip_address + ":" + port; }

    friend bool operator==(const DiscoveredDevice&, const DiscoveredDevice&) = default;

    // The record's three members, for structured bindings.
    template <std::size_t I>
    friend constexpr auto& get(DiscoveredDevice& device) noexcept {
        return member<I>(device);
    }
    template <std::size_t I>
    friend constexpr const auto& get(const DiscoveredDevice& device) noexcept {
        return member<I>(device);
    }
    template <std::size_t I>
    friend constexpr auto&& get(DiscoveredDevice&& device) noexcept {
        return std::move(member<I>(device));
    }
    template <std::size_t I>
    friend constexpr const auto&& get(const DiscoveredDevice&& device) noexcept {
        return std::move(member<I>(device));
    }

private:
    // `Self` is the record, const or not.
    template <std::size_t I, class Self>
    static constexpr auto& member(Self& device) noexcept {
        static_assert(I < 3, "a DiscoveredDevice binds its address, port and recovery flag");
        if constexpr (I == 0) {
            return device.ip_address;
        } else if constexpr (I == 1) {
            return device.port;
        } else {
            return device.recovery_mode;
        }
    }
};

template <>
struct std::tuple_size<DiscoveredDevice> : std::integral_constant<std::size_t, 3> {};
template <>
struct std::tuple_element<0, DiscoveredDevice> {
    using type = std::string;
};
template <>
struct std::tuple_element<1, DiscoveredDevice> {
    using type = std::string;
};
template <>
struct std::tuple_element<2, DiscoveredDevice> {
    using type = bool;
};
