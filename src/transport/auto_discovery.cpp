#include "transport/auto_discovery.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cstdint>
#include <exception>
#include <expected>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "json_common/number_text.hpp"
#include "threads/late_wake.hpp"
#include "threads/thread_start.hpp"
#include "threads/user_code.hpp"
#include "threads/wait_interruption.hpp"
#include "transport/detail/name_lookup.hpp"

// GCC 12 takes the coroutine frames' sized operator delete for a mismatch with their allocation.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace net = boost::asio;
using udp = net::ip::udp;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

constexpr std::array<unsigned char, 3> PROBE = {0xCA, 0xFF, 0xEE};
constexpr std::size_t RECEIVE_BUFFER_SIZE = 1024;

// now + timeout without leaving the clock's range: a huge timeout simply never expires.
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::steady_clock::time_point now,
                                                    std::chrono::milliseconds timeout) {
    if (timeout <= std::chrono::milliseconds::zero()) return now;
    const auto room = std::chrono::floor<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now);
    return timeout >= room ? std::chrono::steady_clock::time_point::max() : now + timeout;
}

// A host name missing from the hosts file is asked of the name servers; one that never answers
// (a laboratory network cut off from them) would hold the scan, and a caller's Ctrl-C, for the
// resolver's whole timeout. The system answers from the hosts file at once, and a name server that
// answers at all does so well within this.
constexpr std::chrono::milliseconds HOST_NAME_LOOKUP_LIMIT{1000};

// The addresses of this host's own name, or nothing once the limit has passed or the caller gives
// up; a lookup still asking the system then ends on its own (NameLookup).
std::optional<NameLookup::Results> lookUpHostName(net::io_context& io, const std::string& hostName) {
    std::optional<NameLookup::Results> answer;
    net::steady_timer limit(io, HOST_NAME_LOOKUP_LIMIT);
    NameLookup lookup;
    const auto started = lookup.start(hostName, "", io.get_executor(),
                                      [&](const boost::system::error_code& error, NameLookup::Results results) {
                                          if (!error) answer = std::move(results);
                                          limit.cancel();
                                      });
    if (!started) return std::nullopt;
    // The answer cancels the limit; the limit's end, or a caller who gives up, gives the lookup up.
    // Either way nothing is left to run once the limit's handler has run.
    limit.async_wait([&](const boost::system::error_code&) { lookup.giveUp(); });
    while (!io.stopped()) {
        io.run_for(WaitInterruption::SLICE);
        if (!io.stopped() && WaitInterruption::requested()) limit.cancel();
    }
    io.restart();
    return answer;
}

// What all probes of one scan share; they run on one thread, so no lock.
using Scan = discovery_detail::ScanAnswers;

net::awaitable<void> discoverOnInterface(std::string localAddress, std::chrono::milliseconds timeout, Scan& scan) {
    boost::system::error_code ec;
    const net::ip::address_v4 local = net::ip::make_address_v4(localAddress, ec);
    if (ec) co_return;
    udp::socket socket(co_await net::this_coro::executor);
    socket.open(udp::v4(), ec);
    if (ec) co_return;
    socket.set_option(net::socket_base::reuse_address(true), ec);
    socket.set_option(net::socket_base::broadcast(true), ec);
    socket.bind(udp::endpoint(local, 0), ec);
    if (ec) co_return;
    socket.send_to(net::buffer(PROBE), udp::endpoint(net::ip::address_v4::broadcast(), AutoDiscovery::DISCOVERY_PORT),
                   0, ec);
    if (ec) co_return;

    const auto setAt = std::chrono::steady_clock::now();
    auto deadline = deadlineAfter(setAt, timeout);
    unsigned catchUps = 0;
    net::steady_timer timer(socket.get_executor(), deadline);
    std::array<unsigned char, RECEIVE_BUFFER_SIZE> buffer{};
    udp::endpoint sender;
    // An answer already queued when the deadline has passed is not taken: with a timeout of 0
    // the probes go out and nothing is waited for.
    for (;;) {
        if (scan.full()) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // Past the deadline by far, the process was stopped: the answers that arrived meanwhile
            // wait in the socket, and get a short allowance to be taken.
            if (!LateWake::catchUp(LateWake::wakeMoment(deadline, setAt), now, deadline, catchUps)) break;
            timer.expires_at(deadline);
        }
        try {
            // The first to succeed wins and the other is cancelled; a failing receive leaves the
            // decision to the timer.
            auto first = co_await (socket.async_receive_from(net::buffer(buffer), sender, net::use_awaitable) ||
                                   timer.async_wait(net::use_awaitable));
            if (first.index() == 1) continue;
            scan.take(sender.address().to_string(), std::span(buffer.data(), std::get<0>(first)));
        } catch (const boost::system::system_error&) {
            break;
        }
    }
    socket.close(ec);
}

}  // namespace

namespace discovery_detail {

bool ScanAnswers::take(const std::string& senderAddress, std::span<const unsigned char> datagram) {
    if (datagram.size() != 2 && datagram.size() != 3) return false;
    const auto port = static_cast<std::uint16_t>(datagram[0] | (datagram[1] << 8));
    if (port == 0 || full()) return false;
    const auto counted = perAddress_.find(senderAddress);
    if (counted != perAddress_.end() && counted->second >= maxPerAddress_) return false;
    if (!seen_.emplace(senderAddress, port).second) return false;
    ++perAddress_[senderAddress];
    const bool recovery = datagram.size() == 3 && (datagram[2] & 0x01) != 0;
    found_.push_back(DiscoveredDevice{senderAddress, NumberText::fromUInt(port), recovery});
    return true;
}

}  // namespace discovery_detail

AutoDiscovery::AutoDiscovery(std::chrono::milliseconds discoveryTimeout, std::string routeProbeAddress)
    : discoveryTimeout_(discoveryTimeout), routeProbeAddress_(std::move(routeProbeAddress)) {}

AutoDiscovery::~AutoDiscovery() {
    std::thread worker;
    std::thread retired;
    {
        std::lock_guard lock(workerMutex_);
        stopping_ = true;
        worker = std::move(worker_);
        retired = std::move(retired_);
    }
    if (worker.joinable()) worker.join();
    if (retired.joinable()) retired.join();
}

std::vector<DiscoveredDevice> AutoDiscovery::discover() const {
    return runDiscovery();
}

void AutoDiscovery::discoverAsync(Callback callback) {
    std::vector<std::thread> toJoin;
    {
        std::lock_guard lock(workerMutex_);
        if (stopping_) return;
        std::expected<std::thread, ThreadStart::Refusal> launched = ThreadStart::launch(
            ThreadStart::Kind::DISCOVERY, [this, callback = std::move(callback)] { discoveryThreadBody(callback); });
        if (!launched) {
            // The scans under way stay as they are; this one never began.
            std::cerr << "discovery not started: " << launched.error().text() << '\n';
            return;
        }
        std::thread started = std::move(*launched);
        std::array<std::thread, 2> earlier = {std::exchange(worker_, std::move(started)), std::move(retired_)};
        for (std::thread& thread : earlier) {
            if (!thread.joinable()) continue;
            // Called from a scan's own callback: that thread ends once the callback returns,
            // and whoever comes next joins it.
            if (thread.get_id() == std::this_thread::get_id()) {
                retired_ = std::move(thread);
            } else {
                toJoin.push_back(std::move(thread));
            }
        }
    }
    // Outside the lock: the earlier scans' callbacks may call discoverAsync themselves.
    for (std::thread& thread : toJoin) thread.join();
}

std::vector<std::string> AutoDiscovery::getLocalInterfaceAddresses(std::string_view routeProbeAddress) {
    std::vector<std::string> addresses;
    boost::system::error_code ec;
    net::io_context io;

    const std::string hostName = net::ip::host_name(ec);
    if (!ec && !hostName.empty()) {
        const auto results = lookUpHostName(io, hostName);
        if (results) {
            for (const auto& entry : *results) {
                const net::ip::address address = entry.endpoint().address();
                if (!address.is_v4() || address.is_loopback()) continue;
                std::string text = address.to_string();
                if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
                    addresses.push_back(std::move(text));
                }
            }
        }
    }
    if (!addresses.empty()) return addresses;

    // Which local address would reach the outside world? A UDP connect only picks the route.
    const net::ip::address_v4 probe = net::ip::make_address_v4(routeProbeAddress, ec);
    if (ec) return addresses;
    udp::socket socket(io);
    socket.open(udp::v4(), ec);
    if (!ec) socket.connect(udp::endpoint(probe, 53), ec);
    if (ec) return addresses;
    const udp::endpoint local = socket.local_endpoint(ec);
    if (!ec && local.address().is_v4() && !local.address().is_loopback()) {
        addresses.push_back(local.address().to_string());
    }
    return addresses;
}

std::vector<DiscoveredDevice> AutoDiscovery::runDiscovery() const {
    const std::vector<std::string> addresses = getLocalInterfaceAddresses(routeProbeAddress_);
    if (addresses.empty()) return {};
    net::io_context io;
    Scan scan(MAX_DEVICES_PER_ADDRESS, MAX_DEVICES);
    for (const std::string& address : addresses) {
        // One interface failing leaves the others to answer.
        net::co_spawn(io, discoverOnInterface(address, discoveryTimeout_, scan), [](std::exception_ptr error) {
            if (!error) return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::cerr << "discovery on an interface failed: " << e.what() << '\n';
            } catch (...) {
                std::cerr << "discovery on an interface failed\n";
            }
        });
    }
    if (!WaitInterruption::active()) {
        io.run();
    } else {
        // A caller that gives up (a script's signal) ends the scan with what it has found so far.
        while (!io.stopped()) {
            io.run_for(WaitInterruption::SLICE);
            if (!io.stopped() && WaitInterruption::requested()) io.stop();
        }
    }
    return scan.takeDevices();
}

void AutoDiscovery::discoveryThreadBody(const Callback& callback) const {
    std::vector<DiscoveredDevice> found = runDiscovery();
    if (!callback) return;
    // An exception must not end the program from a thread nobody can catch it on.
    callUserCode([&] { callback(std::move(found)); });
}
