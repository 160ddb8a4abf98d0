// Error values made to order: the module hands them out only as results of client calls.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "companion.hpp"
#include "json_common/logging/error_object.hpp"
#include "main/error_parameter_conversion.hpp"

namespace py = pybind11;

namespace vorlan_test_companion {

void addErrorValues(py::module_& m) {
    m.def("make_success", [] { return ErrorObject::none(); });
    m.def(
        "make_error",
        [](ErrorCodeEnum code, std::string templ, const py::list& values) {
            std::vector<ErrorParameter> parameters;
            for (const py::handle& value : values) {
                parameters.push_back(vorlan_python::errorParameterFromPython(value));
            }
            return ErrorObject::fromParts(code, std::move(templ), std::move(parameters));
        },
        py::arg("code"), py::arg("template"), py::arg("parameters"));
    // Python's int alone cannot say which integer alternative a parameter holds.
    m.def("make_error_with_integer", [](ErrorCodeEnum code, std::string templ, std::uint64_t value, bool isUnsigned) {
        ErrorParameter parameter =
            isUnsigned ? ErrorParameter{value} : ErrorParameter{static_cast<std::int64_t>(value)};
        return ErrorObject::fromParts(code, std::move(templ), {parameter});
    });
}

}  // namespace vorlan_test_companion
