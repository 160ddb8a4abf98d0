#pragma once

#include <boost/json/conversion.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "jobs/dataset/ac/live_data/livedatawaveseis.hpp"

// Reads the event object of a LIVE_DATA_WAVES event. A value that is not an object, or
// "paths_waves" missing or not an array, gives the empty chunk. "offset" and "full_wave_size" are
// 0 when absent or not numbers; a number that is not a whole number in 0..2^64-1, or a wrong element
// in "paths_waves", raises the JSON library's conversion error as boost::system::system_error.
LiveDataWavesEis tag_invoke(boost::json::value_to_tag<LiveDataWavesEis>, const boost::json::value& value);

// The same reading straight from an event object, without copying it into a value first.
LiveDataWavesEis liveDataWavesEisFromEvent(const boost::json::object& event);
