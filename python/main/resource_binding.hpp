#pragma once
// Files kept on the workstation: the Resource handle and the client's methods that create, fill,
// read, download, list, refresh and delete them.

#include <pybind11/pybind11.h>

#include "main/client_methods.hpp"

namespace vorlan_python {

void registerResourceClass(pybind11::module_& m);
void addResourceMethods(PlainClientMethods& client);

}  // namespace vorlan_python
