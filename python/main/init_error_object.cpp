// The library's error value and its message parameters.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <variant>

#include "json_common/logging/error_formatters.hpp"
#include "json_common/logging/error_object.hpp"
#include "json_common/logging/error_parameter.hpp"
#include "main/error_parameter_conversion.hpp"
#include "registrations.hpp"
#include "runtime/python_references.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// A real number prints in fixed notation with six decimals, everything else as the message
// formatter prints it with an empty format spec.
std::string parameterText(const ErrorParameter& parameter) {
    return ErrorFormatters::formatParameter(parameter, std::holds_alternative<double>(parameter) ? "f" : "");
}

std::string parameterRepr(const ErrorParameter& parameter) {
    if (const auto* text = std::get_if<std::string>(&parameter)) {
        return "ErrorParameter(\"" + *text + "\")";
    }
    return "ErrorParameter(" + parameterText(parameter) + ")";
}

// What the formatter refused in the error's template, or nothing when the template fits. The
// template and its parameters may come from the workstation, so a misfit is the workstation's, and
// showing the error must still work.
std::optional<std::string> formatError(const ErrorObject& error) {
    try {
        (void)error.getMessageFormatted();
        return std::nullopt;
    } catch (const ErrorFormatters::FormatError& e) {
        return std::string(e.what());
    }
}

// A message as Python text. A parameter may hold bytes that are no UTF-8 (a file name given as
// bytes, say), and showing the error must not raise for them: they are replaced, as in the text of
// the exception that carries an error.
py::str shownText(const std::string& text) {
    PyObject* shown = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (shown == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(shown);
}

// The parameters as plain values; a text among them as shownText gives it, so that a host that logs
// them gets no UnicodeDecodeError either.
py::list messageParameters(const ErrorObject& error) {
    py::list values;
    for (const ErrorParameter& parameter : error.getMessageParameters()) {
        if (const auto* text = std::get_if<std::string>(&parameter)) {
            values.append(shownText(*text));
        } else {
            values.append(py::cast(parameter));
        }
    }
    return values;
}

py::str messageFormatted(const ErrorObject& error, bool strict) {
    // Strict: the formatter's own refusal, as a RuntimeError.
    if (strict) return shownText(error.getMessageFormatted());
    return shownText(ErrorFormatters::formattedOrTemplate(error));
}

}  // namespace

void init_error_object(py::module_& m) {
    // Parameters travel as plain bool, float, int or str, in and out, so no instance of this class is
    // ever made: its two members are called through the class with a parameter value.
    py::class_<ErrorParameter>(m, "ErrorParameter")
        .def("__str__",
             [](const ErrorParameterArgument& value) { return parameterText(errorParameterFromPython(value)); })
        .def("__repr__",
             [](const ErrorParameterArgument& value) { return parameterRepr(errorParameterFromPython(value)); });

    // A job information's error is a view of it, which a job's handler may keep.
    py::class_<ErrorObject>(m, "ErrorObject", "Contains information about an error.", showsWhatItKeepsAlive())
        .def("get_error_code_enum", &ErrorObject::getErrorCodeEnum)
        .def("get_message_format_string", &ErrorObject::getMessageFormatString)
        .def("get_message_parameters", &messageParameters)
        .def("get_message_formatted", &messageFormatted, py::kw_only(), py::arg("strict") = false,
             "The message with its parameters filled in. A template that does not fit its parameters gives the "
             "bare template, or, with strict=True, raises RuntimeError with the formatter's complaint.")
        .def("get_format_error", &formatError,
             "What the formatter refused in the message template, or None when the template fits its parameters.")
        .def(
            "__eq__", [](const ErrorObject& self, const ErrorObject& other) { return self == other; },
            py::is_operator())
        // Comparing with a truth value tests for an error, so `error == False` reads as "succeeded".
        .def(
            "__eq__", [](const ErrorObject& self, bool other) { return !self.isNone() == other; }, py::is_operator())
        .def(
            "__ne__", [](const ErrorObject& self, const ErrorObject& other) { return !(self == other); },
            py::is_operator())
        .def("is_none", &ErrorObject::isNone)
        .def("__bool__", [](const ErrorObject& self) { return !self.isNone(); })
        // Showing an error never raises: a template that does not fit shows as itself.
        .def("__str__", [](const ErrorObject& self) { return shownText(ErrorFormatters::formattedOrTemplate(self)); });
}

}  // namespace vorlan_python
