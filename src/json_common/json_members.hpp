#pragma once
// Looking up members of messages from the workstation by the kind they must have: a member that
// is absent or of another kind reads as null, so callers answer with an error value instead of
// letting the JSON library throw.

#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <string_view>

namespace JsonMembers {

inline std::string_view view(const boost::json::string& s) {
    return {s.data(), s.size()};
}

inline const boost::json::object* objectMember(const boost::json::object& object, std::string_view key) {
    const boost::json::value* found = object.if_contains(key);
    return found == nullptr ? nullptr : found->if_object();
}

// The member itself when it is an object, for the readers that take a JSON value.
inline const boost::json::value* objectValue(const boost::json::object& object, std::string_view key) {
    const boost::json::value* found = object.if_contains(key);
    return found != nullptr && found->is_object() ? found : nullptr;
}

inline const boost::json::string* stringMember(const boost::json::object& object, std::string_view key) {
    const boost::json::value* found = object.if_contains(key);
    return found == nullptr ? nullptr : found->if_string();
}

}  // namespace JsonMembers
