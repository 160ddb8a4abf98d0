/*
 * Passes the message to the shared result reader, which fills the inherited result_.
 */
#include "jobs/calibration/jobs/get_filter_usage_matrix/get_filter_usage_matrix_job.hpp"

#include "jobs/control/jobs/job_result.hpp"

void GetFilterUsageMatrixJob::extractJobResult(const boost::json::object& message) {
    ControlJobResult::readWholeResult(message, result_);
}
