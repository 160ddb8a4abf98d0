/*
 * Copies the caller's pieces into a nested "job" object, then merges the options in beside it. The
 * arguments stay unchanged, and the finished request shares nothing with them.
 */
#include "jobs/model/jobrequest_json.hpp"

#include <boost/json/value_from.hpp>

boost::json::object makeJobRequestObject(std::string_view path, const std::string& type,
                                         const boost::json::object& parameters,
                                         const boost::json::array& stopConditions, const boost::json::object& metadata,
                                         const JobOptions& options) {
    boost::json::object job;
    job.reserve(4);
    job.emplace("type", type);
    job.emplace("parameters", parameters);
    job.emplace("stop_conditions", stopConditions);
    job.emplace("job_meta", metadata);

    boost::json::object request;
    request.reserve(5);
    request.emplace("do", path);
    request.emplace("job", std::move(job));

    // The options travel at the top level, only those that are set.
    boost::json::value optionValues = boost::json::value_from(options);
    if (const auto* optionObject = optionValues.if_object()) {
        // An option would replace an existing member of the same name, so no option key may be
        // "do" or "job".
        for (const auto& option : *optionObject) request.insert_or_assign(option.key(), option.value());
    }
    return request;
}
