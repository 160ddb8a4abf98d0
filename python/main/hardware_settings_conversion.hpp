#pragma once
// Polynomials from Python values: the coefficient sequences the constructors take besides
// UserPolynomial objects. Call with the interpreter lock held.

#include <pybind11/pybind11.h>

#include "json_common/configuration/user_polynomial_json.hpp"

namespace vorlan_python {

// Any object that passes Python's sequence check, its items converted to float (an empty one
// gives the default polynomial), or a copy of a UserPolynomial. Another object raises TypeError
// "Expected sequence or UserPolynomial"; an item that is no number raises RuntimeError.
UserPolynomial userPolynomialFromObject(const pybind11::handle& value);

// The items of a sequence, read by index and converted to float; RuntimeError for one that is no
// number. An empty sequence gives the default polynomial.
UserPolynomial userPolynomialFromSequence(const pybind11::sequence& items);

}  // namespace vorlan_python
