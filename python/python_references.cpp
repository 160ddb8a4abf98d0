#include "python_references.hpp"

namespace vorlan_python {

CallableCell::CallableCell(const pybind11::handle& callable) : callable(callable.inc_ref().ptr()) {}

void CallableCell::hold() {
    if (callable == nullptr) return;
    Py_INCREF(callable);
    ++holders;
}

void CallableCell::release() {
    if (callable == nullptr) return;
    PyObject* const dropped = callable;
    // Emptied before the reference goes: dropping it may run code that calls through this cell.
    if (--holders == 0) callable = nullptr;
    Py_DECREF(dropped);
}

}  // namespace vorlan_python
