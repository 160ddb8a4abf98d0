#pragma once
// Value-or-error results as Python sees them: the value, moved into a new object of its class (a
// dataset is shared, as its most derived class), or the ErrorObject; never None, never a wrapper.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <expected>
#include <memory>
#include <type_traits>
#include <utility>

#include "common/most_derived_cast.hpp"
#include "json_common/logging/error_object.hpp"

namespace vorlan_python {

// A dataset goes by its most derived class; every other value is moved into a new object.
template <class T>
pybind11::object castResultValue(T&& value) {
    if constexpr (std::is_same_v<std::remove_cvref_t<T>, std::shared_ptr<DataSet>>) {
        return castDataset(value);
    } else {
        return pybind11::cast(std::forward<T>(value));
    }
}

template <class T>
using ValueOrError = pybind11::typing::Union<T, ErrorObject>;

template <class T>
ValueOrError<T> castExpected(std::expected<T, ErrorObject>&& result) {
    if (!result) return ValueOrError<T>(pybind11::cast(std::move(result.error())));
    return ValueOrError<T>(castResultValue(std::move(*result)));
}

// For the raising client, whose operations have thrown any error already.
template <class T>
pybind11::object castValue(std::expected<T, ErrorObject>&& result) {
    return castResultValue(std::move(result).value());
}

}  // namespace vorlan_python
