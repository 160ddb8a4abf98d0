#include "support/transport/test_netns.hpp"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "json_common/number_text.hpp"

extern char** environ;

namespace TestNetns {
namespace {

constexpr std::string_view NAME_PREFIX = "vlnet-";
constexpr std::chrono::milliseconds LINK_UP_LIMIT{5000};

std::string lastError(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Runs `ip` with the given arguments (no shell) and says why when it fails.
std::expected<void, std::string> runIp(std::vector<std::string> args) {
    args.insert(args.begin(), "ip");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    std::string command;
    for (const std::string& a : args) command += (command.empty() ? "" : " ") + a;
    if (spawned != 0) return std::unexpected("cannot run `" + command + "`: " + std::strerror(spawned));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(lastError("waitpid"));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected("`" + command + "` failed");
    return {};
}

// Namespaces left behind by test processes that died before cleaning up.
void removeStaleNamespaces() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(NAME_PREFIX)) continue;
        const std::string_view rest = std::string_view(name).substr(NAME_PREFIX.size());
        const auto owner = NumberText::toInt(rest.substr(0, rest.find('-')));
        if (!owner || (::kill(static_cast<pid_t>(*owner), 0) < 0 && errno == ESRCH)) {
            (void)runIp({"netns", "del", name});
        }
    }
}

std::expected<void, std::string> bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(lastError("socket"));
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags |= IFF_UP;
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    const std::string error = ok ? std::string() : lastError("bringing up lo");
    ::close(fd);
    if (!ok) return std::unexpected(error);
    return {};
}

// A veth end carries packets only once the kernel has marked it running, which it does a little
// after "up". Waits for that on the link-change events of the namespace, at most `limit`.
std::expected<void, std::string> waitUntilRunning(const std::string& networkNamespace, const std::string& interface,
                                                  std::chrono::milliseconds limit) {
    std::expected<void, std::string> outcome;
    std::thread waiter([&] {
        if (auto entered = enterNetworkNamespace(networkNamespace); !entered) {
            outcome = entered;
            return;
        }
        const int events = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        const int query = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_nl groups{};
        groups.nl_family = AF_NETLINK;
        groups.nl_groups = RTMGRP_LINK;
        // Subscribed before the first look, so no change can slip in between.
        if (events < 0 || query < 0 || ::bind(events, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0) {
            outcome = std::unexpected(lastError("link events"));
        } else {
            const auto running = [&] {
                ifreq request{};
                std::strncpy(request.ifr_name, interface.c_str(), IFNAMSIZ - 1);
                return ::ioctl(query, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
            };
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!running()) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left <= std::chrono::milliseconds::zero()) {
                    outcome = std::unexpected(interface + " in " + networkNamespace + " never came up");
                    break;
                }
                pollfd wait{events, POLLIN, 0};
                if (::poll(&wait, 1, static_cast<int>(left.count())) > 0) {
                    std::array<char, 8192> drained;
                    (void)::recv(events, drained.data(), drained.size(), MSG_DONTWAIT);
                }
            }
        }
        if (events >= 0) ::close(events);
        if (query >= 0) ::close(query);
    });
    waiter.join();
    return outcome;
}

// Lays `text` over `target` for this thread's mount namespace only.
std::expected<void, std::string> overlayFile(const char* target, const std::string& text) {
    char path[] = "/tmp/vl-netns-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return std::unexpected(lastError("mkstemp"));
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // The bind mount keeps the file alive; its name is not needed afterwards.
    const bool mounted = written && ::mount(path, target, nullptr, MS_BIND, nullptr) == 0;
    const std::string error = mounted ? std::string() : lastError(std::string("overlaying ") + target);
    ::unlink(path);
    if (!mounted) return std::unexpected(error);
    return {};
}

}  // namespace

std::expected<std::unique_ptr<TestNetwork>, std::string> TestNetwork::create() {
    if (::geteuid() != 0) return std::unexpected("creating network namespaces needs root");
    removeStaleNamespaces();
    static std::atomic<int> counter{0};
    const std::string base = std::string(NAME_PREFIX) + NumberText::fromInt(::getpid()) + "-" +
                             NumberText::fromInt(counter.fetch_add(1)) + "-";
    const std::string client = base + "c";
    const std::string responder = base + "r";
    if (auto made = runIp({"netns", "add", client}); !made) {
        return std::unexpected(made.error() + " (is iproute2 installed and are namespaces allowed?)");
    }
    if (auto made = runIp({"netns", "add", responder}); !made) {
        (void)runIp({"netns", "del", client});
        return std::unexpected(made.error());
    }
    std::unique_ptr<TestNetwork> network(new TestNetwork(client, responder));
    for (const std::string& side : {client, responder}) {
        if (auto up = runIp({"-n", side, "link", "set", "lo", "up"}); !up) return std::unexpected(up.error());
    }
    return network;
}

TestNetwork::TestNetwork(std::string client, std::string responder)
    : client_(std::move(client)), responder_(std::move(responder)) {}

TestNetwork::~TestNetwork() {
    // Removing a namespace removes its veth ends, and with them their peers.
    (void)runIp({"netns", "del", client_});
    (void)runIp({"netns", "del", responder_});
    for (const std::string& side : moreResponders_) (void)runIp({"netns", "del", side});
}

std::expected<std::string, std::string> TestNetwork::addLink(std::string_view clientCidr,
                                                             std::string_view responderCidr,
                                                             const std::string& responderSide) {
    const std::string& responder = responderSide.empty() ? responder_ : responderSide;
    const std::string index = NumberText::fromInt(links_++);
    const std::string clientEnd = "c" + index;
    const std::string responderEnd = "r" + index;
    // Both ends are made directly inside the namespaces: the host never sees them.
    std::vector<std::vector<std::string>> steps = {
        {"-n", client_, "link", "add", clientEnd, "type", "veth", "peer", "name", responderEnd, "netns", responder}};
    if (!clientCidr.empty()) steps.push_back({"-n", client_, "addr", "add", std::string(clientCidr), "dev", clientEnd});
    if (!responderCidr.empty()) {
        steps.push_back({"-n", responder, "addr", "add", std::string(responderCidr), "dev", responderEnd});
    }
    steps.push_back({"-n", client_, "link", "set", clientEnd, "up"});
    steps.push_back({"-n", responder, "link", "set", responderEnd, "up"});
    for (const auto& step : steps) {
        if (auto done = runIp(step); !done) return std::unexpected(done.error());
    }
    if (auto up = waitUntilRunning(client_, clientEnd, LINK_UP_LIMIT); !up) return std::unexpected(up.error());
    if (auto up = waitUntilRunning(responder, responderEnd, LINK_UP_LIMIT); !up) return std::unexpected(up.error());
    return clientEnd;
}

std::expected<std::string, std::string> TestNetwork::addResponderSide() {
    const std::string side =
        client_.substr(0, client_.size() - 1) + "r" + NumberText::fromUInt(moreResponders_.size() + 1);
    if (auto made = runIp({"netns", "add", side}); !made) return std::unexpected(made.error());
    moreResponders_.push_back(side);
    if (auto up = runIp({"-n", side, "link", "set", "lo", "up"}); !up) return std::unexpected(up.error());
    return side;
}

std::expected<void, std::string> TestNetwork::onClientSide(std::vector<std::string> ipArguments) {
    ipArguments.insert(ipArguments.begin(), {"-n", client_});
    return runIp(std::move(ipArguments));
}

std::expected<void, std::string> enterNetworkNamespace(const std::string& name) {
    const std::string path = "/run/netns/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(lastError("opening " + path));
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    const std::string error = entered ? std::string() : lastError("setns " + name);
    ::close(fd);
    if (!entered) return std::unexpected(error);
    return {};
}

namespace detail {

std::expected<void, std::string> isolateThisThread(const IsolatedHost& host) {
    if (::geteuid() != 0) return std::unexpected("isolating a thread needs root");
    if (host.networkNamespace.empty()) {
        if (::unshare(CLONE_NEWNET) != 0) return std::unexpected(lastError("unshare(CLONE_NEWNET)"));
        if (auto up = bringLoopbackUp(); !up) return up;
    } else if (auto entered = enterNetworkNamespace(host.networkNamespace); !entered) {
        return entered;
    }
    if (::unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0)
        return std::unexpected(lastError("unshare(CLONE_NEWNS|CLONE_NEWUTS)"));
    // Private propagation, so the overlays below never show up in the host's mount table.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::unexpected(lastError("making / private"));
    }
    if (::sethostname(host.hostName.data(), host.hostName.size()) != 0)
        return std::unexpected(lastError("sethostname"));
    if (auto done = overlayFile("/etc/hosts", host.hostsFile); !done) return done;
    if (auto done = overlayFile("/etc/resolv.conf", host.resolvConf); !done) return done;
    return {};
}

}  // namespace detail
}  // namespace TestNetns
