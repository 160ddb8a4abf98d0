/*
 * Stores the converted "result" object through readWholeResult; without one, result_ stays.
 */
#include "jobs/control/jobs/job_result.hpp"
#include "jobs/control/jobs/switching/switching_jobs.hpp"

void SwitchOnJob::extractJobResult(const boost::json::object& message) {
    ControlJobResult::readWholeResult(message, result_);
}
