/*
 * Tests that sockets opened by the library don't reach programs started by the host, and don't
 * land on standard error's number. Two tests look from outside: while a session or a fetch is
 * connected, they find the client's socket by the peer's port and ask whether an executed child
 * holds it, so the lookup must come before the disconnect or the fetch's end. The others call
 * CloseOnExecSocket::open directly, reading the descriptor flag or, in a forked child, the number
 * given out after descriptor 2 was closed.
 */
#include "transport/detail/close_on_exec_socket.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "session_probe.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/certificate_factory.hpp"
#include "support/transport/exec_child_descriptors.hpp"
#include "support/transport/http_stand_in.hpp"
#include "support/transport/loopback_workstation.hpp"
#include "transport/http_fetcher.hpp"
#include "transport/link_ll_session.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

using namespace std::chrono_literals;
using transport_test::WAIT;
using Flags = VorlanLinkConnectionFlags;
namespace net = boost::asio;

bool heldByChild(const std::string& descriptor) {
    const std::vector<std::string> held = ExecChildDescriptors::heldByExecedChild();
    return std::find(held.begin(), held.end(), descriptor) != held.end();
}

std::uint16_t portNumber(const std::string& port) {
    // A port's text fits 16 bits; a larger number would wrap in the cast, 65536 to 0, and text
    // without leading digits makes stoul throw.
    return static_cast<std::uint16_t>(std::stoul(port));
}

// A program that the host starts while connected inherits nothing of the connection.
struct ConnectionCase {
    const char* name;
    bool tls;
};

class ConnectionSocketTest : public testing::TestWithParam<ConnectionCase> {};

TEST_P(ConnectionSocketTest, IsNotInheritedByAProgramStartedWhileConnected) {
    const ConnectionCase& c = GetParam();
    const TestCertificate ca = CertificateFactory::makeCa();
    LoopbackWorkstation::Options options;
    // The server's certificate is issued by the same CA that the client is given below as trusted.
    if (c.tls) options.tls = CertificateFactory::identity(CertificateFactory::makeServer(ca));
    LoopbackWorkstation peer(options);

    std::unique_ptr<AbstractLinkLlSession> session;
    if (c.tls) {
        // Held as the concrete type until configured, because the TLS settings are reached through
        // getSsl() and have to be in place before connect().
        auto tls = std::make_unique<TlsLinkLlSession>("127.0.0.1", peer.port(),
                                                      Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS, "", "");
        TlsConfiguration configuration;
        configuration.trusted_ca_certificates = {ca.certificatePem()};
        tls->getSsl()->setTlsConfiguration(configuration);
        session = std::move(tls);
    } else {
        session = std::make_unique<PlainLinkLlSession>("127.0.0.1", peer.port(), 0, "", "");
    }
    ASSERT_EQ(session->connect(), VorlanLinkServiceStatusEnum::OK);
    ASSERT_NE(peer.waitForConnection(WAIT), nullptr);

    const std::optional<std::string> connection = ExecChildDescriptors::socketConnectedTo(portNumber(peer.port()));
    // Stops here when nothing was found, since the next line dereferences the optional.
    ASSERT_TRUE(connection.has_value()) << "the client's socket was not found";
    EXPECT_FALSE(heldByChild(*connection)) << "a started program holds the connection " << *connection;
    session->disconnect();
}

INSTANTIATE_TEST_SUITE_P(Streams, ConnectionSocketTest,
                         testing::Values(ConnectionCase{"Plain", false}, ConnectionCase{"Tls", true}), ByRowName{});

TEST(FetchSocket, IsNotInheritedByAProgramStartedDuringTheFetch) {
    HttpStandIn server = HttpStandIn::silent();
    // getJson returns only with its result, so it runs on another thread while this one inspects
    // the open socket.
    auto fetch = std::async(std::launch::async, [&server] {
        return HttpFetcher::getJson("/id", "127.0.0.1", server.port(), std::chrono::milliseconds(3000));
    });
    ASSERT_TRUE(server.waitForRequests(1, WAIT));

    const std::optional<std::string> connection = ExecChildDescriptors::socketConnectedTo(portNumber(server.port()));
    // Evaluated before the fetch is waited for, as its socket may be gone afterwards; the && keeps
    // an empty optional from being dereferenced.
    const bool held = connection && heldByChild(*connection);
    ASSERT_EQ(fetch.wait_for(WAIT), std::future_status::ready);
    ASSERT_TRUE(connection.has_value()) << "the fetch's socket was not found";
    EXPECT_FALSE(held) << "a started program holds the fetch's connection " << *connection;
}

// The helper that discovery and the connections open their sockets with: the flag is there from
// the open on, for each kind of socket.
template <class Socket>
bool opensCloseOnExec(const typename Socket::protocol_type& protocol) {
    net::io_context io;
    Socket socket(io);
    // open() gives an error code, which is true on failure: a socket that can't be opened counts
    // as a failed case.
    if (CloseOnExecSocket::open(socket, protocol)) return false;
    const int flags = ::fcntl(socket.native_handle(), F_GETFD);
    // A failed fcntl gives -1, which has every bit set and would pass the FD_CLOEXEC test alone;
    // hence the sign is checked first.
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

struct OpenCase {
    const char* name;
    // Wraps the template's instantiations, which differ in socket type, so that one table can hold
    // TCP and UDP cases.
    std::function<bool()> opens;
};

class CloseOnExecOpenTest : public testing::TestWithParam<OpenCase> {};

TEST_P(CloseOnExecOpenTest, GivesASocketWithTheFlag) {
    EXPECT_TRUE(GetParam().opens());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CloseOnExecOpenTest,
    testing::Values(OpenCase{"TcpV4", [] { return opensCloseOnExec<net::ip::tcp::socket>(net::ip::tcp::v4()); }},
                    OpenCase{"TcpV6", [] { return opensCloseOnExec<net::ip::tcp::socket>(net::ip::tcp::v6()); }},
                    OpenCase{"UdpV4", [] { return opensCloseOnExec<net::ip::udp::socket>(net::ip::udp::v4()); }}),
    ByRowName{});

// A host that closes its standard error (a daemon that never reopened it) while the library's loop
// runs: the library's next socket never takes that number, or whatever anyone writes to standard
// error (the library's diagnostics, the host's messages) would go into the connection.
std::optional<int> childStatus(pid_t child) {
    // A pidfd becomes readable when its process ends, which lets poll bound the wait. A child
    // still running after WAIT is killed, so the waitpid below can reap it; without a pidfd that
    // wait has no time limit.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (handle >= 0) {
        pollfd ended{handle, POLLIN, 0};
        if (::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(WAIT).count())) != 1) ::kill(child, SIGKILL);
        ::close(handle);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, including the SIGKILL above, has no exit status and gives
    // nullopt, which never equals the expected 0.
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

TEST(StandardErrorNumber, IsNeverTakenByASocketOfTheLibrary) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit, so it neither runs the rest of the test program nor
    // flushes buffers copied from the parent. Its status tells the outcomes apart: 2 for a failed
    // open, 1 for a wrong number, 0 for success.
    if (child == 0) {
        // The loop's own descriptors are there before standard error goes, as they are for every
        // socket after a loop's first.
        net::io_context io;
        net::ip::tcp::socket first(io);
        if (CloseOnExecSocket::open(first, net::ip::tcp::v4())) ::_exit(2);
        ::close(STDERR_FILENO);
        // The system hands out the lowest free number, so with 0 and 1 in use a plain open here
        // would get 2.
        net::ip::tcp::socket socket(io);
        if (CloseOnExecSocket::open(socket, net::ip::tcp::v4())) ::_exit(2);
        struct stat status {};
        // fstat succeeds only on an open descriptor, so this also notices if something other than
        // the socket itself filled number 2.
        const bool taken = ::fstat(STDERR_FILENO, &status) == 0;
        ::_exit(socket.native_handle() > STDERR_FILENO && !taken ? 0 : 1);
    }
    EXPECT_EQ(childStatus(child), std::optional<int>(0));
}

}  // namespace
