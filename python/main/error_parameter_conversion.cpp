/*
 * Picks the error parameter alternative for a Python value in two passes. The first goes by the
 * value's own type; the second, reached only when the first yields nothing, lets pybind11 convert
 * to one alternative after another. An empty optional means no match, and the entry point raises
 * TypeError when both passes end that way.
 */
#include "main/error_parameter_conversion.hpp"

#include <cstring>
#include <optional>
#include <string>

namespace py = pybind11;

namespace vorlan_python {

namespace {

// Compares type names, so NumPy need not be imported; the scalar's name differs between NumPy
// releases.
bool isNumpyBool(const py::handle& value) {
    const char* name = Py_TYPE(value.ptr())->tp_name;
    return std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0;
}

// 2^63 - 1 still fits the signed alternative, 2^63 goes to the unsigned one, and 2^64 or anything
// below -2^63 yields nothing.
std::optional<ErrorParameter> exactInteger(const py::handle& value) {
    int overflow = 0;
    long long signedValue = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    // -1 is also a valid value; only a pending Python error makes it a failure.
    if (signedValue == -1 && PyErr_Occurred()) {
        throw py::error_already_set();
    }
    if (overflow == 0) {
        return ErrorParameter{std::in_place_index<2>, static_cast<std::int64_t>(signedValue)};
    }
    if (overflow > 0) {
        unsigned long long unsignedValue = PyLong_AsUnsignedLongLong(value.ptr());
        if (!(unsignedValue == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
            return ErrorParameter{std::in_place_index<3>, static_cast<std::uint64_t>(unsignedValue)};
        }
        // The failed attempt left an OverflowError pending, which would otherwise surface in a
        // later Python call.
        PyErr_Clear();
    }
    return std::nullopt;
}

std::optional<ErrorParameter> exactKind(const py::handle& value) {
    // Must precede the int check: Python's bool is a subclass of int, so True would otherwise
    // become 1.
    if (PyBool_Check(value.ptr()) || isNumpyBool(value)) {
        return ErrorParameter{std::in_place_index<0>, PyObject_IsTrue(value.ptr()) == 1};
    }
    if (PyFloat_Check(value.ptr())) {
        return ErrorParameter{std::in_place_index<1>, PyFloat_AsDouble(value.ptr())};
    }
    if (PyLong_Check(value.ptr())) {
        return exactInteger(value);
    }
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr())) {
        return ErrorParameter{std::in_place_index<4>, py::cast<std::string>(value)};
    }
    return std::nullopt;
}

template <std::size_t Index>
std::optional<ErrorParameter> converted(const py::handle& value) {
    using Alternative = std::variant_alternative_t<Index, ErrorParameter>;
    try {
        return ErrorParameter{std::in_place_index<Index>, py::cast<Alternative>(value)};
    } catch (const py::cast_error&) {
        return std::nullopt;
    }
}

}  // namespace

ErrorParameter errorParameterFromPython(const py::handle& value) {
    if (auto exact = exactKind(value)) {
        return *std::move(exact);
    }
    // None becomes false and 2^64 true at the first attempt; a list, which has no numeric truth
    // slot, fails them all.
    for (auto attempt : {&converted<0>, &converted<1>, &converted<2>, &converted<3>, &converted<4>}) {
        if (auto parameter = attempt(value)) {
            return *std::move(parameter);
        }
    }
    // Named by its type alone: the value may be a setting or a password handed over by mistake.
    throw py::type_error(std::string("cannot be used as an error parameter: a value of type ") +
                         Py_TYPE(value.ptr())->tp_name);
}

}  // namespace vorlan_python
