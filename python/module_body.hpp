#pragma once

#include <pybind11/pybind11.h>

namespace vorlan_python {

// The body of the module: its docstring, the test functions, the submodules and every
// registration step in its fixed order. Runs once per interpreter, with the documentation options
// already switched on by the caller.
void moduleBody(pybind11::module_& m);

}  // namespace vorlan_python
