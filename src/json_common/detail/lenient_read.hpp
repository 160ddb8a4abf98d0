#pragma once
// Small pieces shared by the lenient record readers: a member that is missing or of the wrong kind
// falls back to its default instead of failing, because the workstation adds and drops members
// between firmware versions and a half-filled record is more useful to a caller than none.

#include <boost/json/error.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/system/system_error.hpp>
#include <string>
#include <string_view>

namespace LenientJson {

// The text of a string member, else the fallback.
inline std::string stringOr(const boost::json::object& object, std::string_view key, std::string_view fallback = {}) {
    if (const auto* member = object.if_contains(key)) {
        if (const auto* text = member->if_string()) return std::string(text->data(), text->size());
    }
    return std::string(fallback);
}

// True only for a present member holding the JSON value true.
inline bool isTrue(const boost::json::object& object, std::string_view key) {
    const auto* member = object.if_contains(key);
    return member && member->is_bool() && member->get_bool();
}

// The string member as a view, or nullptr when it is missing or of another kind.
inline const boost::json::string* ifString(const boost::json::object& object, std::string_view key) {
    const auto* member = object.if_contains(key);
    return member ? member->if_string() : nullptr;
}

[[noreturn]] inline void raise(boost::json::error e) {
    boost::system::error_code ec = e;
    throw boost::system::system_error(ec);
}

}  // namespace LenientJson
