// Entry point of the _vorlan_link extension module: the interpreter check, the module definition
// with its create and exec steps, and the module body.

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>

#include "interpreter_version.hpp"

namespace py = pybind11;

namespace {

constexpr const char* MODULE_DOC = "vorlan_link library enabling programmatic control of Vorlan QN4 potentiostats";

std::int32_t add(std::int32_t a, std::int32_t b) {
    // Wrap like the hardware's 32-bit arithmetic rather than invoke undefined behaviour.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

double factorial(double x) {
    double result = 1.0;
    for (int repetition = 0; repetition < 100000; ++repetition) {
        double product = 1.0;
        for (double k = 2.0; k <= x; k += 1.0) {
            product *= k;
            if (std::isinf(product)) {
                // Past 170! every further factor keeps it infinite; stop so huge arguments end.
                return product;
            }
        }
        result = product;
    }
    return result;
}

// Keeps the binding library's documentation options as they were before the module body ran.
class OptionsGuard {
public:
    OptionsGuard() {
        options_.enable_user_defined_docstrings();
        options_.enable_function_signatures();
        options_.enable_enum_members_docstring();
    }

private:
    py::options options_;
};

}  // namespace

int pybind11_exec__vorlan_link(PyObject*);

extern "C" PYBIND11_EXPORT PyObject* PyInit__vorlan_link() {
    const char* compiled = PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);
    if (auto mismatch = vorlan_python::interpreterVersionMismatch(compiled, Py_GetVersion())) {
        PyErr_SetString(PyExc_ImportError, mismatch->c_str());
        return nullptr;
    }
    try {
        py::detail::ensure_internals();
        static py::detail::slots_array slots =
            py::detail::init_slots(&pybind11_exec__vorlan_link, py::multiple_interpreters::not_supported());
        static PyModuleDef def{PyModuleDef_HEAD_INIT, "_vorlan_link", nullptr, 0, nullptr, slots.data(),
                               nullptr, nullptr, nullptr};
        return PyModuleDef_Init(&def);
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
    return nullptr;
}

static void moduleBody(py::module_& m) {
    OptionsGuard options;
    m.doc() = MODULE_DOC;
    m.def("add", &add, "A test function of the language binding: adds two 32-bit integers.");
    m.def("factorial", &factorial, "A test function of the language binding: the factorial of the argument.");
}

PYBIND11_MODULE_EXEC(_vorlan_link, m) { moduleBody(m); }
