// The companion links the module's own steps and registrations. Run here, on a module object of a
// test's making, they show how the exec step fails: every class the copy registers already exists,
// registered by the real module.

#include <pybind11/pybind11.h>

#include <tuple>

#include "companion.hpp"
#include "module_steps.hpp"

namespace py = pybind11;

namespace vorlan_test_companion {

void addModuleSteps(py::module_& m) {
    m.def(
        "create_module",
        [](const py::object& spec) {
            PyObject* created = vorlan_python::createModule(spec.ptr(), nullptr);
            if (created == nullptr) {
                throw py::error_already_set();
            }
            return py::reinterpret_steal<py::object>(created);
        },
        "The module's create step on `spec`.");
    m.def(
        "exec_module",
        [](const py::object& module) {
            if (vorlan_python::execModule(module.ptr()) != 0) {
                throw py::error_already_set();
            }
        },
        "The module's exec step on `module`, with the companion's copy of the registrations.");
    // The binding library's documentation options as the companion's copy of the steps sees them.
    m.def("options", [] {
        return std::make_tuple(py::options::show_user_defined_docstrings(), py::options::show_function_signatures(),
                               py::options::show_enum_members_docstring());
    });
    m.def("set_options", [](bool docstrings, bool signatures, bool enumMembers) {
        // An options object puts back the values it found when it goes; this one lives until exit.
        static py::options options;
        docstrings ? options.enable_user_defined_docstrings() : options.disable_user_defined_docstrings();
        signatures ? options.enable_function_signatures() : options.disable_function_signatures();
        enumMembers ? options.enable_enum_members_docstring() : options.disable_enum_members_docstring();
    });
}

}  // namespace vorlan_test_companion
