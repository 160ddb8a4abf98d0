#pragma once

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>

#include "jobs/calibration/calibration_data_parameters.hpp"

// {"calibration_type", "calibration_path", "indexes", "data": {"type": data_type, "value": ...}},
// always these four in this order. "value" is the member that data_type names (exactly,
// case-sensitively): a number, an array of numbers, a spectrum object or a string; for any other
// data_type, the empty one included, "data" holds "type" alone.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const SetCalibrationDataParameters& parameters);
