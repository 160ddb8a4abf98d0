#include "transport/detail/broadcast_interfaces.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>

namespace BroadcastInterfaces {

std::vector<Site> list() {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return {};
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> all(raw, &::freeifaddrs);

    // The link entries carry each interface's index, which saves asking the system name by name.
    std::map<std::string, unsigned, std::less<>> indexOf;
    for (const ifaddrs* entry = all.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET || entry->ifa_name == nullptr) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_ifindex > 0) indexOf.emplace(entry->ifa_name, static_cast<unsigned>(link->sll_ifindex));
    }

    std::vector<Site> sites;
    for (const ifaddrs* entry = all.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_name == nullptr) {
            continue;
        }
        const unsigned flags = entry->ifa_flags;
        if ((flags & IFF_UP) == 0 || (flags & IFF_LOOPBACK) != 0 || (flags & IFF_BROADCAST) == 0) continue;
        const auto* inet = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const boost::asio::ip::address_v4 address(ntohl(inet->sin_addr.s_addr));
        if (address.is_loopback() || address.is_unspecified()) continue;
        const auto known = indexOf.find(std::string_view(entry->ifa_name));
        const unsigned index = known != indexOf.end() ? known->second : ::if_nametoindex(entry->ifa_name);
        // Gone between the two looks: nothing to send through.
        if (index == 0) continue;
        // Without a mask the address stands for a network of its own.
        std::uint32_t mask = 0xFFFFFFFFu;
        if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
            mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        }
        // A further address of a network the interface already has a site on: a broadcast through
        // the interface reaches the same workstations, and each would answer every probe. A server
        // with hundreds of aliases would otherwise send hundreds of probes and get as many answers
        // from each workstation.
        const std::uint32_t network = address.to_uint() & mask;
        const bool networkHasASite = std::any_of(sites.begin(), sites.end(), [&](const Site& site) {
            return site.interfaceIndex == index && (site.address.to_uint() & site.netmask) == network &&
                   site.netmask == mask;
        });
        if (networkHasASite) continue;
        sites.push_back(Site{entry->ifa_name, index, address, mask});
    }
    return sites;
}

std::string nameOf(unsigned interfaceIndex) {
    std::array<char, IF_NAMESIZE> name{};
    if (interfaceIndex == 0 || ::if_indextoname(interfaceIndex, name.data()) == nullptr) return {};
    return std::string(name.data());
}

}  // namespace BroadcastInterfaces
