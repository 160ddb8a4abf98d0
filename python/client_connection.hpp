#pragma once
// The client classes' construction, connection and configuration, and the registration of the
// VorlanLink class object that the other client files add their methods to.

#include <pybind11/pybind11.h>

#include "client/vorlan_link.hpp"

namespace vorlan_python {

// The class with __init__, disconnect, cancel_pending_operations and the two version queries.
pybind11::class_<VorlanLink> defineClientClass(pybind11::module_& m);
// get_connection_status, is_connected, set_request_timeout.
void addConnectionStateMethods(pybind11::class_<VorlanLink>& client);
void addConnectMethod(pybind11::class_<VorlanLink>& client);
// The destination, authentication, flag and TLS setters and the last verification result.
void addConfigurationMethods(pybind11::class_<VorlanLink>& client);

}  // namespace vorlan_python
