#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

namespace vorlan_python {

// The sum of two 32-bit integers, exact: it may leave the 32-bit range.
std::int64_t add(std::int32_t a, std::int32_t b);
// 2 * 3 * ... * n for the largest whole n <= x, worked out 100000 times over; 1.0 below 2 and for NaN.
double factorial(double x);

// Defines `add` and then `factorial` in the module: the two functions that show a build of the
// binding works at all.
void defineTestFunctions(pybind11::module_& m);

}  // namespace vorlan_python
