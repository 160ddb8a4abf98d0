/*
 * Builds a UserPolynomial from Python values, either from a sequence of coefficients or, in the
 * second function, also from an existing polynomial, which is copied. Both keep the order of the
 * items, and the first item that is no number aborts the whole conversion.
 */
#include "main/hardware_settings_conversion.hpp"

#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace vorlan_python {

namespace {

double coefficientFrom(const py::handle& item) {
    py::detail::make_caster<double> caster;
    // The true allows conversion, so an int such as 2 is accepted and becomes 2.0.
    if (!caster.load(item, true)) {
        throw py::cast_error("Unable to cast Python instance of type " +
                             py::str(py::type::handle_of(item)).cast<std::string>() + " to C++ type 'double'");
    }
    return py::detail::cast_op<double>(caster);
}

}  // namespace

UserPolynomial userPolynomialFromSequence(const py::sequence& items) {
    std::vector<double> coefficients;
    const std::size_t count = items.size();
    coefficients.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        coefficients.push_back(coefficientFrom(items[i]));
    }
    return UserPolynomial(std::move(coefficients));
}

UserPolynomial userPolynomialFromObject(const py::handle& value) {
    // A set or a generator is no sequence and ends in the TypeError below; an empty list gives a
    // polynomial built from no coefficients.
    if (PySequence_Check(value.ptr()) != 0) {
        std::vector<double> coefficients;
        for (py::handle item : value) {
            coefficients.push_back(coefficientFrom(item));
        }
        return UserPolynomial(std::move(coefficients));
    }
    if (py::isinstance<UserPolynomial>(value)) {
        return value.cast<const UserPolynomial&>();
    }
    throw py::type_error("Expected sequence or UserPolynomial");
}

}  // namespace vorlan_python
