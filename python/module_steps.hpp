#pragma once
// The create and exec steps of the module definition. They are apart from the entry point so the
// test companion can run the same steps on module objects of its own.

#include <pybind11/pybind11.h>

namespace vorlan_python {

// Create step: the module cached under the spec's name when there is one, else a new empty module
// of that name. A spec without a usable name is an ImportError.
PyObject* createModule(PyObject* spec, PyModuleDef* definition);

// Exec step: runs the module body once per interpreter and spec name, with the documentation
// options switched on for its duration and put back afterwards, whatever happens. 0 on success;
// -1 with ImportError set when the body failed, and the module then stays out of the cache.
int execModule(PyObject* module);

}  // namespace vorlan_python
