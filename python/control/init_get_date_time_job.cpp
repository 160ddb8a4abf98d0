// Reading the workstation's date and time as text.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/clock_firmware/clock_firmware_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

void init_get_date_time_job(py::module_& control) {
    // With no member pointers, the constructor takes no arguments and the parameter class has no
    // properties, yet `parameters` is still registered because a class name is given. The second
    // docstring goes to get_job_result.
    bindControlJob<GetDateTimeJob, 0>(
        control,
        {"GetDateTimeParametersPy", "GetDateTimeJob",
         docstring({"GetDateTimeJob job", "", "Queries the current date and time from the device."},
                   {"get_date_time", {}}),
         docstring({"Get the queried date and time.", "",
                    ":returns: string with the date and time in ISO 8601 format (e.g., \"2025-01-01T00:00:00\", "
                    "YYYY-MM-DDTHH:MM:SS)"})},
        {});
}

}  // namespace vorlan_python
