/*
 * Keeps one callable's reference count in step with its holders, and gives classes of views a
 * traverse function that reports the objects they keep alive.
 */
#include "runtime/python_references.hpp"

namespace vorlan_python {

CallableCell::CallableCell(const pybind11::handle& callable) : callable(callable.inc_ref().ptr()) {}

void CallableCell::hold() {
    // An emptied cell stays empty: a late hold takes no reference and a late release drops none.
    if (callable == nullptr) return;
    Py_INCREF(callable);
    ++holders;
}

void CallableCell::release() {
    if (callable == nullptr) return;
    // With two holders, the first release leaves the pointer in place (2 to 1) and the second
    // empties the cell (1 to 0); each drops one reference.
    PyObject* const dropped = callable;
    // Emptied before the reference goes: dropping it may run code that calls through this cell.
    if (--holders == 0) callable = nullptr;
    Py_DECREF(dropped);
}

pybind11::custom_type_setup showsWhatItKeepsAlive() {
    return pybind11::custom_type_setup([](PyHeapTypeObject* heapType) {
        PyTypeObject* type = &heapType->ht_type;
        type->tp_flags |= Py_TPFLAGS_HAVE_GC;
        type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
            Py_VISIT(Py_TYPE(self));
            if (!reinterpret_cast<pybind11::detail::instance*>(self)->has_patients) return 0;
            const auto& kept = pybind11::detail::get_internals().patients;
            const auto found = kept.find(self);
            if (found == kept.end()) return 0;
            for (PyObject* patient : found->second) Py_VISIT(patient);
            return 0;
        };
        type->tp_clear = [](PyObject*) -> int { return 0; };
    });
}

}  // namespace vorlan_python
