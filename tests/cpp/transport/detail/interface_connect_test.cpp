/*
 * Connects a socket through InterfaceConnect to a listener on loopback, once with an empty
 * interface name and once with "lo", and then reads the descriptor's close-on-exec flag. The
 * connect runs as a coroutine on the test's own io_context and leaves its error code in an
 * optional, which the test thread reads after the loop returns.
 */
#include "transport/detail/interface_connect.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "support/naming/case_name.hpp"

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// What a connect made by InterfaceConnect looks like, for one interface name.
struct ConnectCase {
    const char* name;
    std::string interfaceName;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// object's raw bytes.
void PrintTo(const ConnectCase& c, std::ostream* out) {
    *out << c.name;
}

class InterfaceConnectTest : public testing::TestWithParam<ConnectCase> {};

// A program the host starts while connected must not inherit the connection: the socket is
// close-on-exec from its creation, whether tied to an interface or not.
TEST_P(InterfaceConnectTest, TheConnectedSocketIsClosedOnExec) {
    net::io_context io;
    // Port 0 lets the system choose a free port. Nothing accepts: the listen queue is enough for
    // the connect to complete.
    tcp::acceptor listener(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve("127.0.0.1", std::to_string(listener.local_endpoint().port()),
                                            tcp::resolver::numeric_host | tcp::resolver::numeric_service);
    tcp::socket socket(io);
    // Empty means the connect never ended, which a default error code, equal to success, couldn't
    // show.
    std::optional<boost::system::error_code> outcome;
    net::co_spawn(
        io,
        [&]() -> net::awaitable<void> {
            auto [connected, endpoint] =
                co_await InterfaceConnect::connect(socket, socket, endpoints, GetParam().interfaceName);
            (void)endpoint;
            outcome = connected;
        },
        [](std::exception_ptr error) {
            // Rethrown out of run_for, so an exception in the coroutine fails the test.
            if (error) std::rethrow_exception(error);
        });
    // Returns as soon as no work is left; the ten seconds only limit a connect that hangs.
    io.run_for(10s);

    ASSERT_TRUE(outcome.has_value()) << "the connect did not end";
    ASSERT_FALSE(*outcome) << outcome->message();
    const int flags = ::fcntl(socket.native_handle(), F_GETFD);
    ASSERT_GE(flags, 0);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, InterfaceConnectTest,
                         testing::Values(ConnectCase{"WhereTheRoutesLead", ""}, ConnectCase{"TiedToLoopback", "lo"}),
                         ByRowName{});

}  // namespace
