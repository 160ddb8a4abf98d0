#pragma once

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>

#include "jobs/calibration/calibrate_parameters.hpp"

// {"calibration_type", "calibration_path", "indexes": [unsigned...], "paths": [string...]}, always
// all four, in this order. The client never reads these parameters back from JSON.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const CalibrateParametersString& parameters);
