#include "transport/auto_discovery.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "json_common/logging/diagnostic_line.hpp"
#include "json_common/number_text.hpp"
#include "threads/late_wake.hpp"
#include "threads/thread_failure.hpp"
#include "threads/thread_start.hpp"
#include "threads/user_code.hpp"
#include "threads/wait_interruption.hpp"
#include "transport/detail/broadcast_interfaces.hpp"
#include "transport/detail/close_on_exec_socket.hpp"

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

// What one scan keeps while it runs; one thread, so no lock.
struct Scan {
    discovery_detail::ScanAnswers answers{AutoDiscovery::MAX_DEVICES_PER_ADDRESS, AutoDiscovery::MAX_DEVICES};
    // The interfaces by index as the scan began, for naming the one each answer came in on.
    std::map<unsigned, std::string> interfaceNames;
    // The addresses a probe went out from (host order): an answer is addressed to one of them.
    std::set<std::uint32_t> probedFrom;

    std::string interfaceName(unsigned index) {
        const auto known = interfaceNames.find(index);
        if (known != interfaceNames.end()) return known->second;
        // One that came up during the scan: asked once, then known.
        return interfaceNames.emplace(index, BroadcastInterfaces::nameOf(index)).first->second;
    }
};

// The scan's socket, close-on-exec from its creation: no other thread's fork between the socket
// and its flag can hand it to a program the host starts. Non-blocking, since the scan drains it.
bool openProbeSocket(udp::socket& socket) {
    return !CloseOnExecSocket::open(socket, udp::v4(), SOCK_NONBLOCK);
}

// Room for a whole list's worth of answers, as far as the kernel grants it: beyond
// net.core.rmem_max only to a process that may override it.
void enlargeReceiveQueue(int fd) {
    // The kernel doubles what it is asked for, to cover its own bookkeeping.
    const int asked = static_cast<int>(AutoDiscovery::RECEIVE_QUEUE_BYTES / 2);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked) == 0) return;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
}

// One datagram's message to or from `peer`, with room for the packet information that says which
// interface it leaves or came in through. Refers into itself, so it stays where it was made.
struct PacketInfoMessage {
    PacketInfoMessage(void* bytes, std::size_t size) : data{bytes, size} {
        header.msg_name = &peer;
        header.msg_namelen = sizeof peer;
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
    }
    PacketInfoMessage(const PacketInfoMessage&) = delete;
    PacketInfoMessage& operator=(const PacketInfoMessage&) = delete;

    sockaddr_in peer{};
    iovec data;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    msghdr header{};
};

// A broadcast to the limited address from the site's address and through the site's own
// interface: the socket is bound to no address, and an address that two interfaces hold would
// otherwise send both probes through the first of them.
bool sendProbe(int fd, const BroadcastInterfaces::Site& site) {
    std::array<unsigned char, PROBE.size()> probe = PROBE;
    PacketInfoMessage message(probe.data(), probe.size());
    message.peer.sin_family = AF_INET;
    message.peer.sin_port = htons(AutoDiscovery::DISCOVERY_PORT);
    message.peer.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    cmsghdr* header = CMSG_FIRSTHDR(&message.header);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo through{};
    through.ipi_ifindex = static_cast<int>(site.interfaceIndex);
    through.ipi_spec_dst.s_addr = htonl(site.address.to_uint());
    std::memcpy(CMSG_DATA(header), &through, sizeof through);
    ssize_t sent = -1;
    do {
        sent = ::sendmsg(fd, &message.header, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(probe.size());
}

// One interface's part of a scan: its probe goes out through it, and from now on what is sent to
// its address counts as an answer.
void discoverOnInterface(int fd, const BroadcastInterfaces::Site& site, Scan& scan) {
    if (sendProbe(fd, site)) scan.probedFrom.insert(site.address.to_uint());
}

// Takes every datagram queued on the socket, until none is left, the list is full or the deadline
// has passed. A burst of answers is worked off in one go: the wait for the next one is raced
// against the deadline once per burst, not once per answer. A peer that sends faster than this
// takes still ends it at the deadline.
void drainAnswers(int fd, Scan& scan, std::chrono::steady_clock::time_point deadline) {
    std::array<unsigned char, RECEIVE_BUFFER_SIZE> buffer{};
    while (!scan.answers.full() && std::chrono::steady_clock::now() < deadline) {
        PacketInfoMessage message(buffer.data(), buffer.size());
        const ssize_t n = ::recvmsg(fd, &message.header, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Nothing left (or an error the next wait reports again): back to waiting.
            return;
        }
        if (message.peer.sin_family != AF_INET) continue;
        std::optional<in_pktinfo> info;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message.header); header != nullptr;
             header = CMSG_NXTHDR(&message.header, header)) {
            if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_PKTINFO) continue;
            info.emplace();
            std::memcpy(&*info, CMSG_DATA(header), sizeof *info);
        }
        // Bound to no address, the socket also takes what is sent to its port at any other
        // address of the machine; an answer is addressed to where a probe came from.
        if (!info || !scan.probedFrom.contains(ntohl(info->ipi_addr.s_addr))) continue;
        // Longer than the buffer: cut short, and no answer whatever its start says.
        const bool cut = (message.header.msg_flags & MSG_TRUNC) != 0;
        const std::span<const unsigned char> datagram(buffer.data(), cut ? buffer.size() : static_cast<std::size_t>(n));
        if (datagram.size() != 2 && datagram.size() != 3) continue;
        const std::string sender = net::ip::address_v4(ntohl(message.peer.sin_addr.s_addr)).to_string();
        scan.answers.take(sender, datagram, scan.interfaceName(static_cast<unsigned>(info->ipi_ifindex)));
    }
}

// All probes of a scan go out from one socket and all answers come back to it, whatever the
// number of interfaces and addresses: a machine with hundreds of them takes one descriptor and one
// receive queue of the host's, not hundreds, and never runs out of descriptors half-way through its
// sites (which would leave the networks listed last unprobed).
net::awaitable<void> probeAndListen(std::vector<BroadcastInterfaces::Site> sites, std::chrono::milliseconds timeout,
                                    Scan& scan) {
    udp::socket socket(co_await net::this_coro::executor);
    if (!openProbeSocket(socket)) co_return;
    const int fd = socket.native_handle();
    boost::system::error_code ec;
    socket.set_option(net::socket_base::reuse_address(true), ec);
    socket.set_option(net::socket_base::broadcast(true), ec);
    // Each answer says which interface it came in on (the one its device is reached through) and
    // which address it was sent to.
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) co_return;
    enlargeReceiveQueue(fd);
    socket.bind(udp::endpoint(udp::v4(), 0), ec);
    if (ec) co_return;
    // A site that cannot be sent from (its address gone since the list was read) finds nothing;
    // the others still listen.
    for (const BroadcastInterfaces::Site& site : sites) discoverOnInterface(fd, site, scan);
    if (scan.probedFrom.empty()) co_return;

    const auto setAt = std::chrono::steady_clock::now();
    auto deadline = deadlineAfter(setAt, timeout);
    unsigned catchUps = 0;
    net::steady_timer timer(socket.get_executor(), deadline);
    // An answer already queued when the deadline has passed is not taken: with a timeout of 0
    // the probes go out and nothing is waited for.
    for (;;) {
        if (scan.answers.full()) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // Past the deadline by far, the process was stopped: the answers that arrived meanwhile
            // wait in the socket, and get a short allowance to be taken.
            if (!LateWake::catchUp(LateWake::wakeMoment(deadline, setAt), now, deadline, catchUps)) break;
            timer.expires_at(deadline);
        }
        try {
            // The first to succeed wins and the other is cancelled; a failing wait leaves the
            // decision to the timer.
            auto first = co_await (socket.async_wait(udp::socket::wait_read, net::use_awaitable) ||
                                   timer.async_wait(net::use_awaitable));
            if (first.index() == 1) continue;
        } catch (const boost::system::system_error&) {
            break;
        }
        drainAnswers(fd, scan, deadline);
    }
    socket.close(ec);
}

}  // namespace

namespace discovery_detail {

bool ScanAnswers::take(const std::string& senderAddress, std::span<const unsigned char> datagram,
                       const std::string& interfaceName) {
    if (datagram.size() != 2 && datagram.size() != 3) return false;
    const auto port = static_cast<std::uint16_t>(datagram[0] | (datagram[1] << 8));
    if (port == 0 || full()) return false;
    const auto counted = perAddress_.find(senderAddress);
    if (counted != perAddress_.end() && counted->second >= maxPerAddress_) return false;
    if (!seen_.emplace(senderAddress, port).second) return false;
    ++perAddress_[senderAddress];
    const bool recovery = datagram.size() == 3 && (datagram[2] & 0x01) != 0;
    found_.push_back(DiscoveredDevice{senderAddress, NumberText::fromUInt(port), recovery, interfaceName});
    return true;
}

}  // namespace discovery_detail

AutoDiscovery::AutoDiscovery(std::chrono::milliseconds discoveryTimeout) : discoveryTimeout_(discoveryTimeout) {}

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
    // Room for the earlier scans is made before this one starts: once the threads change hands,
    // nothing may fail.
    std::vector<std::thread> toJoin;
    toJoin.reserve(2);
    {
        std::lock_guard lock(workerMutex_);
        if (stopping_) return;
        std::expected<std::thread, ThreadStart::Refusal> launched = ThreadStart::launch(
            ThreadStart::Kind::DISCOVERY, [this, callback = std::move(callback)] { discoveryThreadBody(callback); });
        if (!launched) {
            // The scans under way stay as they are; this one never began.
            DiagnosticLine::standardError() << "discovery not started: " << launched.error().text() << '\n';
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

std::vector<std::string> AutoDiscovery::getLocalInterfaceAddresses() {
    std::vector<std::string> addresses;
    for (const BroadcastInterfaces::Site& site : BroadcastInterfaces::list()) {
        std::string text = site.address.to_string();
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.push_back(std::move(text));
    }
    return addresses;
}

std::vector<DiscoveredDevice> AutoDiscovery::runDiscovery() const {
    const std::vector<BroadcastInterfaces::Site> sites = BroadcastInterfaces::list();
    if (sites.empty()) return {};
    net::io_context io;
    Scan scan;
    for (const BroadcastInterfaces::Site& site : sites)
        scan.interfaceNames.emplace(site.interfaceIndex, site.interfaceName);
    net::co_spawn(io, probeAndListen(sites, discoveryTimeout_, scan), [](std::exception_ptr error) {
        if (!error) return;
        // The scan reports no errors; what it found until then is its list.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            DiagnosticLine::standardError() << "discovery failed: " << e.what() << '\n';
        } catch (...) {
            DiagnosticLine::standardError() << "discovery failed\n";
        }
    });
    if (!WaitInterruption::active()) {
        io.run();
    } else {
        // A caller that gives up (a script's signal) ends the scan with what it has found so far.
        while (!io.stopped()) {
            io.run_for(WaitInterruption::SLICE);
            if (!io.stopped() && WaitInterruption::requested()) io.stop();
        }
    }
    return scan.answers.takeDevices();
}

void AutoDiscovery::discoveryThreadBody(const Callback& callback) const {
    // A scan that fails (no memory for its sockets or its answers) found nothing; its caller is
    // told so, and nothing leaves the thread.
    std::vector<DiscoveredDevice> found;
    if (const std::exception_ptr failure = ThreadFailure::contain([&] { found = runDiscovery(); })) {
        ThreadFailure::report("exception on the discovery thread", failure);
        found.clear();
    }
    if (!callback) return;
    // An exception must not end the program from a thread nobody can catch it on.
    callUserCode([&] { callback(std::move(found)); });
}
