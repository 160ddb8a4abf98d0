// Initialising the real-time clock: a parameterless job without parameter class.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/device_utility/device_utility_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Registers the job that initializes the device's real-time clock, which a script creates without
// arguments.
void init_initialize_rtc_job(py::module_& control) {
    // The null name means that no parameter class is registered, and the empty field list goes
    // with the absent member pointers.
    bindControlJob<InitializeRtcJob, 0>(
        control,
        {nullptr, "InitializeRtcJob",
         docstring({"Initialize Rtc Job", "",
                    "This job initializes the real-time clock (RTC) of the QN4, must be performed after replacing the "
                    "CPU battery."},
                   {"initialize_rtc", {}})},
        {});
}

}  // namespace vorlan_python
