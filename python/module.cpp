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
#if PY_VERSION_HEX < 0x030C0000
    // Lines before 3.12 have no slot for that, so the import in a sub-interpreter is refused here.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError, "module _vorlan_link does not support loading in subinterpreters");
        return nullptr;
    }
#endif
    static PyModuleDef_Slot slots[] = {
        {Py_mod_create, reinterpret_cast<void*>(&vorlan_python::createModule)},
        {Py_mod_exec, reinterpret_cast<void*>(&execVorlanLink)},
#if PY_VERSION_HEX >= 0x030C0000
        {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
        {0, nullptr},
    };
    static PyModuleDef definition{
        PyModuleDef_HEAD_INIT, "_vorlan_link", nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr};
    return PyModuleDef_Init(&definition);
}
