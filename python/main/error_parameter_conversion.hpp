#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include <cstdint>
#include <string>

#include "json_common/logging/error_parameter.hpp"

namespace vorlan_python {

// How a Python value is annotated where it is taken as an error parameter.
using ErrorParameterArgument = pybind11::typing::Union<bool, double, std::int64_t, std::uint64_t, std::string>;

// A Python value as the message parameter it stands for. Exact kinds are tried first, in the
// order of the alternatives: True and False stay booleans, a float becomes the real number, an int
// the signed integer when it fits and else the unsigned one, a str (as UTF-8), bytes or bytearray
// the text. Only a value of none of these kinds is converted, the truth value first, so None and
// an int beyond 64 bits become booleans. A value nothing takes raises TypeError naming its type,
// never the value.
//
// Done here rather than by the binding library's variant conversion, which lets an int fill the
// real-number alternative before it reaches the integer ones.
ErrorParameter errorParameterFromPython(const pybind11::handle& value);

}  // namespace vorlan_python
