#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json_common/logging/error_code_enum.hpp"
#include "json_common/logging/error_parameter.hpp"

namespace detail {

template <class>
inline constexpr bool always_false = false;
template <auto>
inline constexpr bool always_false_value = false;

// Maps one constructor argument to its parameter alternative by kind, so an int never becomes a
// bool or a double, and a character pointer never becomes a bool.
template <class T>
ErrorParameter toErrorParameter(T&& value) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        return ErrorParameter{std::in_place_index<0>, value};
    } else if constexpr (std::is_floating_point_v<D>) {
        return ErrorParameter{std::in_place_index<1>, static_cast<double>(value)};
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        return ErrorParameter{std::in_place_index<2>, static_cast<std::int64_t>(value)};
    } else if constexpr (std::is_integral_v<D> && std::is_unsigned_v<D>) {
        return ErrorParameter{std::in_place_index<3>, static_cast<std::uint64_t>(value)};
    } else if constexpr (std::is_same_v<D, std::string>) {
        return ErrorParameter{std::in_place_index<4>, std::forward<T>(value)};
    } else if constexpr (std::is_convertible_v<T, std::string_view>) {
        return ErrorParameter{std::in_place_index<4>, std::string(std::string_view(value))};
    } else if constexpr (requires { std::string(value.data(), value.size()); }) {
        return ErrorParameter{std::in_place_index<4>, std::string(value.data(), value.size())};
    } else {
        static_assert(always_false<D>, "unsupported error parameter type");
    }
}

}  // namespace detail

// The outcome of every fallible operation: a code, a message template with "{0}"-style
// placeholders and the values that fill them. The text is made only when someone asks for it.
class ErrorObject {
public:
    // The success value: NONE, "no error occoured", no parameters.
    ErrorObject() : code_(ErrorCodeEnum::NONE), message_(NO_ERROR_TEXT) {}

    template <class... Args>
    ErrorObject(ErrorCodeEnum code, std::string_view message, Args&&... args) : code_(code), message_(message) {
        parameters_.reserve(sizeof...(Args));
        (parameters_.push_back(detail::toErrorParameter(std::forward<Args>(args))), ...);
    }

    static ErrorObject fromParts(ErrorCodeEnum code, std::string message, std::vector<ErrorParameter> parameters) {
        ErrorObject e;
        e.code_ = code;
        e.message_ = std::move(message);
        e.parameters_ = std::move(parameters);
        return e;
    }

    static ErrorObject none() { return ErrorObject{}; }

    ErrorCodeEnum getErrorCodeEnum() const noexcept { return code_; }
    const std::string& getMessageFormatString() const noexcept { return message_; }
    const std::vector<ErrorParameter>& getMessageParameters() const noexcept { return parameters_; }
    // Throws ErrorFormatters::FormatError for a template that does not fit its parameters.
    std::string getMessageFormatted() const;
    bool isNone() const noexcept { return code_ == ErrorCodeEnum::NONE; }

    friend bool operator==(const ErrorObject&, const ErrorObject&) = default;

    static constexpr std::string_view NO_ERROR_TEXT = "no error occoured";

private:
    ErrorCodeEnum code_;
    std::string message_;
    std::vector<ErrorParameter> parameters_;
};
