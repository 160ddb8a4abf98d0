#pragma once
// The client classes' construction, connection and configuration, and the registration of the
// VorlanLink class object that the other client files add their methods to.

#include <pybind11/pybind11.h>

#include <string>

#include "main/client_methods.hpp"

namespace vorlan_python {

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
