#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "transport/discovered_device.hpp"

// Finds workstations on the local IPv4 networks: from every local address it broadcasts a probe
// to UDP port 1995 and collects the answers until the discovery timeout has passed. Reports no
// errors: an address that cannot be probed simply finds nothing.
class AutoDiscovery {
public:
    using Callback = std::function<void(std::vector<DiscoveredDevice>)>;

    // Only the local end of a UDP socket connected to this address is read, to learn which
    // local address carries the default route; nothing is ever sent to it. Any well-reachable
    // IPv4 address serves; this is a well-known public name server.
    static constexpr std::string_view DEFAULT_ROUTE_PROBE_ADDRESS = "1.1.1.1";
    static constexpr unsigned short DISCOVERY_PORT = 1995;

    explicit AutoDiscovery(std::chrono::milliseconds discoveryTimeout,
                           std::string routeProbeAddress = std::string(DEFAULT_ROUTE_PROBE_ADDRESS));
    // Waits for a running asynchronous scan and its callback; a callback that asks for another
    // scan meanwhile gets none. Must not run on the scan's own thread (inside its callback).
    ~AutoDiscovery();
    AutoDiscovery(const AutoDiscovery&) = delete;
    AutoDiscovery& operator=(const AutoDiscovery&) = delete;

    // One scan on the calling thread; blocks for about the timeout (returns at once without a
    // usable local address). Safe to call from several threads at once.
    std::vector<DiscoveredDevice> discover() const;

    // One scan on a new worker thread, then `callback` (when set) with the list, on that thread.
    // An earlier worker is joined after the new one has started, so the caller waits for the
    // earlier scan and its callback; a callback may itself call discoverAsync.
    void discoverAsync(Callback callback);

    // The local IPv4 addresses to probe from: the host name's non-loopback addresses, or else
    // the address that carries the route towards `routeProbeAddress`.
    static std::vector<std::string> getLocalInterfaceAddresses(
        std::string_view routeProbeAddress = DEFAULT_ROUTE_PROBE_ADDRESS);

    std::vector<DiscoveredDevice> runDiscovery() const;

private:
    void discoveryThreadBody(const Callback& callback) const;

    std::chrono::milliseconds discoveryTimeout_;
    std::string routeProbeAddress_;
    // Guards the worker slots against a callback that calls discoverAsync while its owner does.
    std::mutex workerMutex_;
    std::thread worker_;
    // A worker that started its successor from its own callback: it cannot join itself, so the
    // next discoverAsync or the destructor does.
    std::thread retired_;
    bool stopping_ = false;
};
