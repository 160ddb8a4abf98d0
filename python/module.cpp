// Entry point of the _vorlan_link extension module: the interpreter check and the module
// definition with its create and exec steps.

#include <pybind11/pybind11.h>

#include "module_steps.hpp"
#include "runtime/interpreter_version.hpp"

namespace {

constexpr const char* SUB_INTERPRETER_REFUSAL = "module _vorlan_link does not support loading in subinterpreters";

// Sub-interpreters of every kind are refused, the legacy ones of Py_NewInterpreter too: the
// registrations of the classes are process-wide, so a module built in a sub-interpreter would take
// them from every other interpreter, the main one's included. The slot for multiple interpreters
// refuses only the isolated kind, and since 3.13 an import in a legacy sub-interpreter runs the
// entry point in the main interpreter, where a check cannot see where the import came from. The
// create step runs in the importing interpreter, before anything of the module exists there.
PyObject* createVorlanLink(PyObject* spec, PyModuleDef* definition) {
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError, SUB_INTERPRETER_REFUSAL);
        return nullptr;
    }
    return vorlan_python::createModule(spec, definition);
}

int execVorlanLink(PyObject* module) {
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError, SUB_INTERPRETER_REFUSAL);
        return -1;
    }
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
    // which the bindings rely on. Sub-interpreters are refused by the create and exec steps; the
    // slot below makes an isolated one refuse the module before either runs.
    static PyModuleDef_Slot slots[] = {
        {Py_mod_create, reinterpret_cast<void*>(&createVorlanLink)},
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
