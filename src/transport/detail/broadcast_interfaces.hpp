#pragma once

#include <boost/asio/ip/address_v4.hpp>
#include <cstdint>
#include <string>
#include <vector>

// The local IPv4 networks a broadcast can reach, read from the system's interface list. The host
// name's addresses are no guide to them: Debian and Ubuntu put that name on 127.0.1.1, a name
// server may know only the campus address, and a stale entry names an address nobody holds.
namespace BroadcastInterfaces {

struct Site {
    std::string interfaceName;  // as the system names it, e.g. "eth1"
    unsigned interfaceIndex = 0;
    boost::asio::ip::address_v4 address;
    std::uint32_t netmask = 0xFFFFFFFFu;  // host order; all ones when the system gives none
};

// One site per IPv4 network of every interface that is up, can broadcast and is no loopback, in
// the system's order, each with the first address the interface holds on that network. An
// interface down, one without IPv4 (IPv6 only), a point-to-point link and the loopback have none;
// an address held by two interfaces is a site on each; a second network on one interface is a
// site of its own.
std::vector<Site> list();

// The name of the interface with that index now, or empty when there is none.
std::string nameOf(unsigned interfaceIndex);

}  // namespace BroadcastInterfaces
