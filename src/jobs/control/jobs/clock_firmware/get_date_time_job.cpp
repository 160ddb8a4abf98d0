/*
 * Copies the "datetime" string of the result into result_ without parsing it. Each early return
 * leaves result_ untouched, so absence is not an error.
 */
#include "jobs/control/jobs/clock_firmware/clock_firmware_jobs.hpp"
#include "jobs/control/jobs/job_result.hpp"

void GetDateTimeJob::extractJobResult(const boost::json::object& message) {
    const boost::json::object* result = ControlJobResult::resultObject(message);
    if (result == nullptr) return;
    const boost::json::value* datetime = result->if_contains("datetime");
    if (datetime == nullptr || !datetime->is_string()) return;
    result_ = std::string(datetime->get_string());
}
