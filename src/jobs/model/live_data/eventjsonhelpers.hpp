#pragma once

#include <boost/json/value.hpp>
#include <boost/system/error_code.hpp>
#include <string_view>

// True when `value` is an incoming EVENT message ("/type" exactly "EVENT") whose event is of
// exactly `typeName` ("/event/type"). Pointer lookups report into `ec`; any failed lookup or a
// value that is not a string gives false.
bool isEventOfType(boost::system::error_code& ec, const boost::json::value& value, std::string_view typeName);

// The value at the JSON pointer `pointer` of an EVENT message of type `typeName`, whatever its
// kind; null when the message is not such an event or nothing is found there.
const boost::json::value* findObjectInEvent(const boost::json::value& value, std::string_view typeName,
                                            std::string_view pointer);
