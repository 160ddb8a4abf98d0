// Asio's deprecated interface (a work object, io_context::post, address::from_string), as older
// programs use it, beside a connect of the library that is refused.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <cstdio>

#include "client/vorlan_link.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    boost::asio::io_context io;
    int ran = 0;
    {
        const boost::asio::io_context::work work(io);
        io.post([&] {
            ++ran;
            io.stop();
        });
        io.run();
    }
    const auto address = boost::asio::ip::address::from_string("127.0.0.1");

    VorlanLink link(address.to_string(), argv[1], VorlanLinkConnectionFlags::NONE, "", "");
    const ErrorObject refused = link.connect();
    std::printf("posted %d\nconnect %s\n", ran, refused.isNone() ? "ok" : "refused");
    return ran == 1 && !refused.isNone() ? 0 : 1;
}
