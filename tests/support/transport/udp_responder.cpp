#include "support/transport/udp_responder.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <utility>

#include "support/transport/test_netns.hpp"

namespace net = boost::asio;
using udp = net::ip::udp;

std::expected<std::unique_ptr<UdpResponder>, std::string> UdpResponder::start(std::string networkNamespace,
                                                                              std::vector<std::string> answers,
                                                                              std::uint16_t port) {
    std::unique_ptr<UdpResponder> responder(new UdpResponder(std::move(answers)));
    std::promise<std::string> ready;
    std::future<std::string> readiness = ready.get_future();
    UdpResponder* self = responder.get();
    // The socket must be made inside the namespace, so the whole responder lives on a thread
    // that entered it first.
    responder->thread_ = std::thread([self, networkNamespace, port, ready = std::move(ready)]() mutable {
        if (auto entered = TestNetns::enterNetworkNamespace(networkNamespace); !entered) {
            ready.set_value(entered.error());
            return;
        }
        udp::socket socket(self->io_);
        boost::system::error_code ec;
        socket.open(udp::v4(), ec);
        if (!ec) socket.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) socket.bind(udp::endpoint(net::ip::address_v4::any(), port), ec);
        if (ec) {
            ready.set_value("responder socket: " + ec.message());
            return;
        }
        ready.set_value({});
        net::co_spawn(
            self->io_,
            [self, &socket]() -> net::awaitable<void> {
                std::array<char, 2048> buffer{};
                udp::endpoint sender;
                for (;;) {
                    auto [failed, n] = co_await socket.async_receive_from(net::buffer(buffer), sender,
                                                                          net::as_tuple(net::use_awaitable));
                    if (failed) co_return;
                    {
                        std::lock_guard lock(self->mutex_);
                        self->probes_.push_back(Probe{sender.address().to_string(), std::string(buffer.data(), n)});
                    }
                    self->arrived_.notify_all();
                    for (const std::string& answer : self->answers_) {
                        boost::system::error_code ignored;
                        socket.send_to(net::buffer(answer), sender, 0, ignored);
                    }
                }
            },
            net::detached);
        self->io_.run();
        // Pending work refers to the socket on this stack: drop it before the socket goes.
        self->io_.restart();
        socket.close(ec);
        self->io_.poll();
    });
    if (std::string error = readiness.get(); !error.empty()) {
        responder->thread_.join();
        return std::unexpected(error);
    }
    return responder;
}

UdpResponder::UdpResponder(std::vector<std::string> answers) : answers_(std::move(answers)) {}

UdpResponder::~UdpResponder() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
}

std::vector<UdpResponder::Probe> UdpResponder::probes() const {
    std::lock_guard lock(mutex_);
    return probes_;
}

bool UdpResponder::waitForProbes(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return probes_.size() >= count; });
}
