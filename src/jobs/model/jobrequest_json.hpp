#pragma once
// The request that starts a job or has its parameters checked: {"do", "job": {"type",
// "parameters", "stop_conditions", "job_meta"}} followed by the options that are set. The session
// adds "request_id" before sending.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <string>
#include <string_view>

#include "json_common/jobs/joboptions_json.hpp"

boost::json::object makeJobRequestObject(std::string_view path, const std::string& type,
                                         const boost::json::object& parameters,
                                         const boost::json::array& stopConditions, const boost::json::object& metadata,
                                         const JobOptions& options);
