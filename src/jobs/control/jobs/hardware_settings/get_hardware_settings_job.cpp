/*
 * Delegates to readWholeResult, which assigns result_ only after the strict conversion succeeded.
 */
#include "jobs/control/jobs/hardware_settings/hardware_settings_jobs.hpp"
#include "jobs/control/jobs/job_result.hpp"

void GetHardwareSettingsJob::extractJobResult(const boost::json::object& message) {
    ControlJobResult::readWholeResult(message, result_);
}
