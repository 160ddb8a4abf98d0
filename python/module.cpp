// Entry point of the _vorlan_link extension module: the interpreter check and the module
// definition with its create and exec steps.

#include <pybind11/pybind11.h>

#include "module_steps.hpp"
#include "runtime/interpreter_version.hpp"

namespace {

int execVorlanLink(PyObject* module) {
    return vorlan_python::execModule(module);
}

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit__vorlan_link() {
    const char* compiled = PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);
    if (auto mismatch = vorlan_python::interpreterVersionMismatch(compiled, Py_GetVersion())) {
        PyErr_SetString(PyExc_ImportError, mismatch->c_str());
        return nullptr;
    }
    // No free-threading slot: a free-threaded interpreter turns its global lock on for this module,
    // which the bindings rely on. Sub-interpreters are refused: the registrations are process-wide.
    static PyModuleDef_Slot slots[] = {
        {Py_mod_create, reinterpret_cast<void*>(&vorlan_python::createModule)},
        {Py_mod_exec, reinterpret_cast<void*>(&execVorlanLink)},
        {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
        {0, nullptr},
    };
    static PyModuleDef definition{
        PyModuleDef_HEAD_INIT, "_vorlan_link", nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr};
    return PyModuleDef_Init(&definition);
}
