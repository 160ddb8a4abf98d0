#pragma once
// What the end of a job tells its caller. The workstation reports a job's end in its job
// information; only an end with the status FINISHED and no error is a success. An end that says
// it failed but names no error, or whose job information cannot be read, is still a failure: it
// gets an error value that says so, while the job's record keeps what the reader made of it.

#include <boost/json/object.hpp>

#include "jobs/model/jobinfo.hpp"
#include "json_common/logging/error_object.hpp"

namespace JobEnd {

// The error of an end recorded as `info`.
ErrorObject outcome(const JobInfo& info);
// The error of the end `message` (a JOB_DONE, real or made up), which the job recorded as
// `recorded`: an end without readable job information is an error of its own.
ErrorObject outcome(const boost::json::object& message, const JobInfo& recorded);

}  // namespace JobEnd
