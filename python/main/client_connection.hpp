#pragma once
// The client classes' construction, connection and configuration, and the registration of the
// VorlanLink class object that the other client files add their methods to.

#include <pybind11/pybind11.h>

#include <array>
#include <string>

#include "common/hidden_argument_values.hpp"
#include "main/client_methods.hpp"

namespace vorlan_python {

// The parameters both constructors share, in their order, for the refusal of their arguments.
inline constexpr std::array<HiddenParameter, 5> CONSTRUCTOR_ARGUMENTS{{
    {"hostname", HiddenParameter::Kind::TEXT, true},
    {"port", HiddenParameter::Kind::TEXT, false},
    {"flags", HiddenParameter::Kind::UNSIGNED_32, false},
    {"http_user", HiddenParameter::Kind::TEXT, false},
    {"http_password", HiddenParameter::Kind::TEXT, false},
}};

// A client constructor's docstring: its purpose, then the parameters both constructors share.
std::string clientDescription(const char* purpose);
// The class with __init__, disconnect, cancel_pending_operations and the two version queries.
PlainClientMethods defineClientClass(pybind11::module_& m);
// get_connection_status, is_connected, set_request_timeout.
void addConnectionStateMethods(PlainClientMethods& client);
void addConnectMethod(PlainClientMethods& client);
// The destination, authentication, flag and TLS setters and the last verification result.
void addConfigurationMethods(PlainClientMethods& client);

}  // namespace vorlan_python
