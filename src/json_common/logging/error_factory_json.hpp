#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value_from.hpp>
#include <string_view>

#include "json_common/logging/error_object.hpp"
#include "json_common/logging/error_object_json.hpp"

namespace ErrorFactory {

// The fixed message of each code the client reports on the workstation's behalf.
template <ErrorCodeEnum Code>
constexpr std::string_view fixedMessage() {
    if constexpr (Code == ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED)
        return "no network connection has been established yet";
    else if constexpr (Code == ErrorCodeEnum::CONNECTION_BROKEN)
        return "network connection lost";
    else if constexpr (Code == ErrorCodeEnum::CONNECTION_WAS_CLOSED)
        return "network connection closed by remote peer";
    else if constexpr (Code == ErrorCodeEnum::OPERATION_TIMED_OUT)
        return "operation timed out";
    else if constexpr (Code == ErrorCodeEnum::STOPPED_MANUALLY)
        return "manually stopped";
    else
        static_assert(detail::always_false_value<Code>, "no fixed message for this code");
}

template <ErrorCodeEnum Code, class... Args>
ErrorObject makeError(Args&&... args) {
    return ErrorObject(Code, fixedMessage<Code>(), std::forward<Args>(args)...);
}

// The JSON error object the client puts into replies it makes up for pending requests and jobs.
template <ErrorCodeEnum Code, class... Args>
boost::json::object makeJsonError(Args&&... args) {
    return boost::json::value_from(makeError<Code>(std::forward<Args>(args)...)).as_object();
}

// Replies the client cannot read, and exceptions it turns into error values.
inline ErrorObject jsonMalformed(std::string_view reason) {
    return ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", reason);
}

inline ErrorObject incompleteJson() {
    return jsonMalformed("incomplete json object received");
}

inline ErrorObject unexpectedException(std::string_view what) {
    return ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}", what);
}

}  // namespace ErrorFactory
