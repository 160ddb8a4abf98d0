#pragma once

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>

#include "json_common/logging/error_object.hpp"

// {"number", "code", "message", "message_parameters"}: the template travels unformatted.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ErrorObject& error);

// Never throws: any defect gives UNKNOWN_ERR "an unknown error occured".
ErrorObject tag_invoke(boost::json::value_to_tag<ErrorObject>, const boost::json::value& in);
