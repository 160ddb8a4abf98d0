#pragma once
// Helpers for the result readers of the control jobs: where the result sits in the message that
// completed a job, and the strict conversion of a whole result structure.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>

#include "json_common/described_json.hpp"

namespace ControlJobResult {

// The "result" object of the end message; null when it is missing or not an object, which is no
// error: the run brought no result.
inline const boost::json::object* resultObject(const boost::json::object& message) {
    const boost::json::value* result = message.if_contains("result");
    return result != nullptr ? result->if_object() : nullptr;
}

// Replaces `stored` with the whole "result" converted by its member list. A result that does not
// convert throws boost::system::system_error and leaves `stored` as it was.
template <class Result>
void readWholeResult(const boost::json::object& message, std::optional<Result>& stored) {
    const boost::json::object* result = resultObject(message);
    if (result == nullptr) return;
    stored = DescribedJson::readStrict<Result>(*result);
}

}  // namespace ControlJobResult
