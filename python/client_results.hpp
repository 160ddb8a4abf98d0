#pragma once
// Value-or-error results as Python sees them: the value, moved into a new object of its class (a
// dataset is shared, as its most derived class), or the ErrorObject; never None, never a wrapper.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <expected>
#include <utility>

#include "json_common/logging/error_object.hpp"

namespace vorlan_python {

template <class T>
using ValueOrError = pybind11::typing::Union<T, ErrorObject>;

template <class T>
ValueOrError<T> castExpected(std::expected<T, ErrorObject>&& result) {
    if (!result) return ValueOrError<T>(pybind11::cast(std::move(result.error())));
    return ValueOrError<T>(pybind11::cast(std::move(*result)));
}

// For the raising client, whose operations have thrown any error already.
template <class T>
pybind11::object castValue(std::expected<T, ErrorObject>&& result) {
    return pybind11::cast(std::move(result).value());
}

}  // namespace vorlan_python
