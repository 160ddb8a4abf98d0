// Setting the workstation's date and time from an ISO 8601 text, sent as it is.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/clock_firmware/clock_firmware_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

void init_set_date_time_job(py::module_& control) {
    bindControlJob<SetDateTimeJob, 0, &SetDateTimeParameters::datetime>(
        control,
        {"SetDateTimeParametersPy", "SetDateTimeJob",
         docstring({"SetDateTimeJob job", "", "Sets the date and time on the device.", "",
                    ":param datetime: date and time string to set on the device, in ISO 8601 format (e.g., "
                    "\"2025-01-01T00:00:00\", YYYY-MM-DDTHH:MM:SS)"},
                   {"set_date_time", {{"datetime", "\"2025-01-01T00:00:00\""}}})},
        {{{"datetime"}}});
}

}  // namespace vorlan_python
