#pragma once
// Jobs asked about over the session's public interface: the parameter check, the wait for a job
// started earlier (also by another client) and the job queries. The session's members of the
// same names forward here; their comments say what each one does.

#include <exception>
#include <expected>
#include <vector>

#include "jobs/model/jobinfo.hpp"
#include "json_common/logging/error_object.hpp"

class AbstractMeasurementJob;
class LinkJsonSession;

namespace JobOperations {

ErrorObject checkJobParameters(LinkJsonSession& session, AbstractMeasurementJob& job);
ErrorObject waitForJobToFinish(LinkJsonSession& session, AbstractMeasurementJob& job);
std::expected<JobInfo, ErrorObject> getJobInfo(LinkJsonSession& session, AbstractMeasurementJob& job);
std::expected<std::vector<JobInfo>, ErrorObject> getJobInfoList(LinkJsonSession& session, bool excludeFinished);

// What the job model's readers throw on job information or a result they cannot read, as an
// error value: the caller of a job run gets an answer, never an exception from the wire.
ErrorObject readFailure(std::exception_ptr exception);

}  // namespace JobOperations
