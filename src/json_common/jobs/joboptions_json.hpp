#pragma once
// How the workstation executes a job, as opposed to what the job measures. The options travel as
// keys at the top level of a job request and of job information.

#include <boost/json/conversion.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

struct JobOptions {
    // Run at once instead of queueing; the workstation refuses with QUEUE_BYPASS_NOT_ALLOWED when
    // that is not permitted.
    bool bypass_queue = false;
    // Keep no result data on the workstation; live data still flows, but fetching the result fails
    // with RESULT_DATA_DISCARDED.
    bool discard_result_data = false;

    friend bool operator==(const JobOptions&, const JobOptions&) = default;
};

// An option counts only when its member is the JSON value true; false options are never sent, so
// an absent one means false.
JobOptions jobOptionsFromJson(const boost::json::object& object);

// Only the options that are set are written: default options give {}.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const JobOptions& options);

// Anything that is not an object gives the default options.
JobOptions tag_invoke(boost::json::value_to_tag<JobOptions>, const boost::json::value& in);
