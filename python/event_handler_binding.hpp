#pragma once
// Python callables as the client's event handlers and connection-status callback: the handler class
// with its factories, and the client's methods that register them.

#include <pybind11/pybind11.h>

#include "client/vorlan_link.hpp"

namespace vorlan_python {

void registerEventHandlerClass(pybind11::module_& m);
// set_connection_status_callback, set_event_handler, clear_event_handler.
void addCallbackMethods(pybind11::class_<VorlanLink>& client);

}  // namespace vorlan_python
