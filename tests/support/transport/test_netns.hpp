#pragma once

#include <exception>
#include <expected>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// Private networks for tests that must send broadcasts or talk to name servers: network
// namespaces of the test's own, joined by veth pairs, so nothing a test sends reaches the host's
// real interfaces. Needs root and the `ip` tool; every operation says why when it cannot.
namespace TestNetns {

// Two namespaces, a "client" side and a "responder" side (and any further responder sides asked
// for), removed again on destruction.
class TestNetwork {
public:
    static std::expected<std::unique_ptr<TestNetwork>, std::string> create();
    ~TestNetwork();
    TestNetwork(const TestNetwork&) = delete;
    TestNetwork& operator=(const TestNetwork&) = delete;

    // Joins the client side to a responder side (the first unless another is named) with one more
    // veth pair and gives each end its address, e.g. addLink("10.213.1.1/24", "10.213.1.2/24"): the
    // name of the client's end ("c0", "c1", ... in the order made). An empty address leaves that
    // end without one.
    std::expected<std::string, std::string> addLink(std::string_view clientCidr, std::string_view responderCidr,
                                                    const std::string& responderSide = {});
    // One more namespace to put responders in (a second instrument on a network of its own).
    std::expected<std::string, std::string> addResponderSide();
    // Runs `ip` inside the client side with these arguments, e.g. {"link", "set", "c1", "down"}.
    std::expected<void, std::string> onClientSide(std::vector<std::string> ipArguments);

    const std::string& clientSide() const { return client_; }
    const std::string& responderSide() const { return responder_; }

private:
    TestNetwork(std::string client, std::string responder);

    std::string client_;
    std::string responder_;
    std::vector<std::string> moreResponders_;
    int links_ = 0;
};

// Moves the calling thread into the named network namespace.
std::expected<void, std::string> enterNetworkNamespace(const std::string& name);

// What a thread started by runIsolated sees of its host.
struct IsolatedHost {
    // The namespace to enter; empty: a fresh one with nothing but a loopback interface.
    std::string networkNamespace;
    std::string hostName = "vl-test-host";
    std::string hostsFile = "127.0.0.1 localhost\n";
    // Name lookups go to this namespace's own loopback, never to the host's name servers.
    std::string resolvConf = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
};

namespace detail {
// Gives the calling thread its own network, mount and host-name namespaces as `host` says.
std::expected<void, std::string> isolateThisThread(const IsolatedHost& host);
}  // namespace detail

// Runs `body` on a new thread set up as `host` says (threads that body starts inherit all of it)
// and returns what body returned, or why the thread could not be set up.
template <class F>
auto runIsolated(const IsolatedHost& host, F body) -> std::expected<std::invoke_result_t<F&>, std::string> {
    using Result = std::expected<std::invoke_result_t<F&>, std::string>;
    std::promise<Result> promise;
    std::thread thread([&] {
        if (auto ready = detail::isolateThisThread(host); !ready) {
            promise.set_value(std::unexpected(ready.error()));
            return;
        }
        try {
            promise.set_value(body());
        } catch (const std::exception& e) {
            promise.set_value(std::unexpected(std::string("isolated body threw: ") + e.what()));
        }
    });
    thread.join();
    return promise.get_future().get();
}

}  // namespace TestNetns
