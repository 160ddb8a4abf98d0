#pragma once
// What the workstation reports about itself and about the connections of its server, as read-only
// Python values.

#include <pybind11/pybind11.h>

namespace vorlan_python {

void registerWorkstationRecords(pybind11::module_& m);

}  // namespace vorlan_python
