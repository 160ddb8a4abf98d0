#include <pybind11/pybind11.h>

#include "companion.hpp"

namespace py = pybind11;

namespace vorlan_test_companion {

void addWorkstation(py::module_&) {}

}  // namespace vorlan_test_companion
