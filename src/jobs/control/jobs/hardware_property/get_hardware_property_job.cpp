/*
 * Passes "value" of the result to hardwarePropertyValueFromJson and stores what comes back only if
 * the conversion produced something, so result_ is never cleared here.
 */
#include "jobs/control/jobs/hardware_property/hardware_property_jobs.hpp"
#include "jobs/control/jobs/job_result.hpp"

void GetHardwarePropertyJob::extractJobResult(const boost::json::object& message) {
    const boost::json::object* result = ControlJobResult::resultObject(message);
    if (result == nullptr) return;
    const boost::json::value* value = result->if_contains("value");
    if (value == nullptr) return;
    if (auto converted = hardwarePropertyValueFromJson(*value)) result_ = std::move(*converted);
}
