/*
 * Converts a copy of the "result" object to HardwareInfo in a local and then moves it into
 * result_; without that object it returns early.
 */
#include "jobs/control/jobs/hardware_info/get_hardware_info_job.hpp"

#include <boost/json/value_to.hpp>

#include "hardware/hardware_info_json.hpp"
#include "jobs/control/jobs/job_result.hpp"

void GetHardwareInfoJob::extractJobResult(const boost::json::object& message) {
    const boost::json::object* result = ControlJobResult::resultObject(message);
    if (result == nullptr) return;
    HardwareInfo read = boost::json::value_to<HardwareInfo>(boost::json::value(*result));
    result_ = std::move(read);
}
