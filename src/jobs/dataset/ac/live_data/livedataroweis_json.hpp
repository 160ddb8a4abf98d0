#pragma once

#include <boost/json/conversion.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "jobs/dataset/ac/live_data/livedataroweis.hpp"

// Reads the event object of a LIVE_DATA_ROW_EIS event. A value that is not an object, or one of
// the six lists missing or not an array, gives the empty row; a wrong element inside a list raises
// the JSON library's conversion error (not_array, not_number) as boost::system::system_error.
LiveDataRowEis tag_invoke(boost::json::value_to_tag<LiveDataRowEis>, const boost::json::value& value);

// The same reading straight from an event object, without copying it into a value first.
LiveDataRowEis liveDataRowEisFromEvent(const boost::json::object& event);
