#pragma once

#include <boost/asio/ip/address_v4.hpp>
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
};

// One site per IPv4 address of every interface that is up, can broadcast and is no loopback, in
// the system's order. An interface down, one without IPv4 (IPv6 only), a point-to-point link and
// the loopback have none; an address held by two interfaces is a site on each.
std::vector<Site> list();

// The name of the interface with that index now, or empty when there is none.
std::string nameOf(unsigned interfaceIndex);

}  // namespace BroadcastInterfaces
