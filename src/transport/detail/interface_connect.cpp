#include "transport/detail/interface_connect.hpp"

#include <net/if.h>
#include <sys/socket.h>

#include <boost/system/errc.hpp>
#include <cerrno>

namespace InterfaceConnect {

boost::system::error_code tie(int socket, const std::string& interfaceName) {
    if (interfaceName.empty()) return {};
    // The kernel would cut a longer name, or one with a zero inside, to a name it may well know:
    // another interface than the one meant.
    if (interfaceName.size() >= IFNAMSIZ || interfaceName.find('\0') != std::string::npos) {
        return boost::system::errc::make_error_code(boost::system::errc::no_such_device);
    }
    if (::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(),
                     static_cast<socklen_t>(interfaceName.size())) == 0) {
        return {};
    }
    // Refused for want of privileges: the routes decide, as they did before the name was known.
    if (errno == EPERM || errno == EACCES) return {};
    return boost::system::error_code(errno, boost::system::system_category());
}

}  // namespace InterfaceConnect
