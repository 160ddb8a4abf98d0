// Control job values seen from the library's side: which alternative a Python object becomes.

#include <pybind11/pybind11.h>

#include <variant>

#include "companion.hpp"
#include "control/hardware_property_value_conversion.hpp"

namespace py = pybind11;

namespace vorlan_test_companion {

void addControlValues(py::module_& m) {
    m.def("control_property_value", [](py::handle value) {
        const HardwarePropertyValue converted = vorlan_python::hardwarePropertyValueFromPython(value);
        static const char* const KINDS[] = {"bool", "int", "double", "string"};
        return py::make_tuple(KINDS[converted.index()], vorlan_python::hardwarePropertyValueToPython(converted));
    });
}

}  // namespace vorlan_test_companion
