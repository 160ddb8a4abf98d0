#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "transport/discovered_device.hpp"

namespace discovery_detail {

// The answers one scan has taken. Answers are unauthenticated: anyone on the network can send any
// number of them from any address, so what a scan keeps is capped (see AutoDiscovery's limits)
// and its memory does not grow with the number that arrive.
class ScanAnswers {
public:
    ScanAnswers(std::size_t maxDevicesPerAddress, std::size_t maxDevices)
        : maxPerAddress_(maxDevicesPerAddress), maxDevices_(maxDevices) {}

    // One datagram from `senderAddress` that came in on `interfaceName`; true when it became a new
    // device. An answer is the port (little-endian) and optionally a flag byte; anything else is
    // not one, and port 0 is no server to connect to. The first answer of an (address, port) pair
    // decides the interface its device is reached through.
    bool take(const std::string& senderAddress, std::span<const unsigned char> datagram,
              const std::string& interfaceName = {});
    // No answer can change the list any more.
    bool full() const { return found_.size() >= maxDevices_; }
    const std::vector<DiscoveredDevice>& devices() const { return found_; }
    std::vector<DiscoveredDevice> takeDevices() { return std::move(found_); }

private:
    std::size_t maxPerAddress_;
    std::size_t maxDevices_;
    std::vector<DiscoveredDevice> found_;
    // Both grow only with an accepted device, so the caps bound them too.
    std::set<std::pair<std::string, std::uint16_t>> seen_;
    std::map<std::string, std::size_t, std::less<>> perAddress_;
};

}  // namespace discovery_detail

// Finds workstations on the local IPv4 networks: on every IPv4 network of every interface that is
// up, can broadcast and is no loopback, it broadcasts a probe to UDP port 1995 through that
// interface, from the interface's address on that network, and collects the answers until the
// discovery timeout has passed. All probes of a scan share one socket, however many interfaces
// and addresses the machine has. Reports no errors: an
// address that cannot be probed simply finds nothing. Each device found names the interface its
// answer came in on, so that the follow-up (VorlanLink::setDestinationHost) reaches it through the
// same one. The devices found are hints, not proof: nothing in an answer is authenticated, so a
// caller that connects to one relies on the connection's own checks (TLS, the workstation's
// identity).
class AutoDiscovery {
public:
    using Callback = std::function<void(std::vector<DiscoveredDevice>)>;

    static constexpr unsigned short DISCOVERY_PORT = 1995;
    // What one scan keeps at most. A workstation answers once from each of its addresses, so a
    // few ports per address and a thousand devices in all leave room for any real network, while
    // a flood of forged answers cannot grow the list (or the scan's memory) beyond them.
    static constexpr std::size_t MAX_DEVICES_PER_ADDRESS = 4;
    static constexpr std::size_t MAX_DEVICES = 1024;
    // What the kernel may queue for the scan's socket: a whole list's worth of answers arriving at
    // once, each charged at what a network card's receive buffer costs (up to a page), so a burst
    // is kept even while the scan's thread is not running. Without CAP_NET_ADMIN the kernel grants
    // at most net.core.rmem_max of it (counted twice, as it counts everything it grants).
    static constexpr std::size_t RECEIVE_QUEUE_BYTES = MAX_DEVICES * 4096;

    explicit AutoDiscovery(std::chrono::milliseconds discoveryTimeout);
    // Waits for a running asynchronous scan and its callback; a callback that asks for another
    // scan meanwhile gets none. Must not run on the scan's own thread (inside its callback).
    ~AutoDiscovery();
    AutoDiscovery(const AutoDiscovery&) = delete;
    AutoDiscovery& operator=(const AutoDiscovery&) = delete;

    // One scan on the calling thread; blocks for about the timeout (returns at once without a usable
    // local address, and sooner once the list is full). Safe to call from several threads at once.
    std::vector<DiscoveredDevice> discover() const;

    // One scan on a new worker thread, then `callback` (when set) with the list, on that thread.
    // An earlier worker is joined after the new one has started, so the caller waits for the
    // earlier scan and its callback; a callback may itself call discoverAsync. When the machine
    // refuses the thread, nothing starts (it says so on standard error) and the callback is not
    // called; the next call tries again.
    void discoverAsync(Callback callback);

    // The local IPv4 addresses to probe from: for every interface that is up, can broadcast and is
    // no loopback, its first address on each of its networks (further addresses on a network
    // reach no other workstation), each address once, in the system's order.
    static std::vector<std::string> getLocalInterfaceAddresses();

    std::vector<DiscoveredDevice> runDiscovery() const;

private:
    void discoveryThreadBody(const Callback& callback) const;

    std::chrono::milliseconds discoveryTimeout_;
    // Guards the worker slots against a callback that calls discoverAsync while its owner does.
    std::mutex workerMutex_;
    std::thread worker_;
    // A worker that started its successor from its own callback: it cannot join itself, so the
    // next discoverAsync or the destructor does.
    std::thread retired_;
    bool stopping_ = false;
};
