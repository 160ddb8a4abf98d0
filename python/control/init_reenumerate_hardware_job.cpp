// Re-enumerating the hardware: a parameterless job without parameter class.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/device_utility/device_utility_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Registers the job that makes the device look for its connected hardware again, which a script
// creates without arguments.
void init_reenumerate_hardware_job(py::module_& control) {
    // With a null parameter class name and no fields, only the job class appears in Python.
    // Scripts must send their hardware settings again after running it.
    bindControlJob<ReenumerateHardwareJob, 0>(
        control,
        {nullptr, "ReenumerateHardwareJob",
         docstring({"Reenumerate hardware job", "",
                    "Reenumerates all connected hardware devices to detect newly connected or disconnected "
                    "potentiostats like KV5x5 or LX4400.",
                    "After executing this job, the hardware has to be reconfigured again using the "
                    ":class:`vorlan_link.control.SetHardwareSettingsJob`."},
                   {"reenumerate_hardware", {}})},
        {});
}

}  // namespace vorlan_python
