/*
 * Converts property values in both directions between Python objects and the variant. On the way
 * in, the checks run from the narrowest type to the widest, and the first match fixes the
 * alternative; whatever matches none is refused with TypeError. On the way out, the alternative
 * held decides the Python type.
 */
#include "control/hardware_property_value_conversion.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <variant>

namespace py = pybind11;

namespace vorlan_python {

namespace {

// Runs Python's own float conversion, so an error raised there, such as OverflowError for 10**400,
// reaches the caller as a Python exception.
double asDouble(py::handle value) {
    return py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
}

}  // namespace

HardwarePropertyValue hardwarePropertyValueFromPython(py::handle value) {
    if (value.is_none()) {
        throw py::type_error("a hardware property value cannot be None");
    }
    // bool before int: True is an int to Python but must reach the workstation as a boolean.
    if (py::isinstance<py::bool_>(value)) {
        return value.cast<bool>();
    }
    if (py::isinstance<py::int_>(value)) {
        // The bounds are Python ints, so an int of any size is compared before it is narrowed:
        // 2147483647 stays an int, 2147483648 becomes 2147483648.0.
        const py::int_ lowest(std::numeric_limits<std::int32_t>::min());
        const py::int_ highest(std::numeric_limits<std::int32_t>::max());
        const py::object number = py::reinterpret_borrow<py::object>(value);
        if (number >= lowest && number <= highest) {
            return static_cast<int>(number.cast<std::int32_t>());
        }
        return asDouble(value);
    }
    if (py::isinstance<py::float_>(value)) {
        return value.cast<double>();
    }
    if (py::isinstance<py::str>(value)) {
        return value.cast<std::string>();
    }
    // Takes number types that derive from neither int nor float, such as NumPy's integer scalars,
    // which therefore arrive as doubles.
    if (py::hasattr(value, "__float__")) {
        return asDouble(value);
    }
    throw py::type_error("a hardware property value must be a bool, int, float or str, not " +
                         py::type::of(value).attr("__name__").cast<std::string>());
}

py::object hardwarePropertyValueToPython(const HardwarePropertyValue& value) {
    return std::visit([](const auto& v) -> py::object { return py::cast(v); }, value);
}

}  // namespace vorlan_python
