#pragma once
// The JSON form of a settings update: one member per setting, its value by the setting's type.
// Sets are built from the workstation's replies through the constructors, so there is no reader.

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>

#include "json_common/settings/settings_set.hpp"

// BOOL as true/false, INT as a signed integer, DOUBLE as a floating-point number, STRING as a
// string; UNINITIALIZED settings are left out. Members follow the set's iteration order.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const SettingsSet& settings);
