#pragma once
// A WebSocket text message must be well-formed UTF-8, and a workstation that receives one that is
// not ends the connection (close code 1007) and with it every call and job that runs on it. A
// request therefore leaves only once every text in it, key or value, has been found well-formed.

#include <boost/json/object.hpp>
#include <optional>
#include <string_view>

#include "json_common/logging/error_object.hpp"

namespace RequestTexts {

// INVALID_PARAMETER "invalid parameter '{0}': {1}" naming the first member whose key or text is
// not well-formed UTF-8 by its path from the request's top ("job/job_meta/sample", an array's
// element by its index, the offending bytes of a key shown as "\x" escapes); nothing when every
// text is well-formed. One pass over the request's strings, without recursion.
std::optional<ErrorObject> refuseIllFormed(const boost::json::object& request);

// The same for a request already written as text, which can only be named as a whole.
std::optional<ErrorObject> refuseIllFormed(std::string_view text);

}  // namespace RequestTexts
