// The device tree query: a parameter class without fields, the job, and its HardwareInfo result.

#include "control/control_job_binding.hpp"
#include "hardware/hardware_info.hpp"
#include "jobs/control/jobs/hardware_info/get_hardware_info_job.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

void init_get_hardware_info_job(py::module_& control) {
    bindControlJob<GetHardwareInfoJob, 0>(
        control,
        {"GetHardwareInfoParametersPy", "GetHardwareInfoJob",
         docstring({"GetHardwareInfoJob job", "",
                    "This job queries the device tree of the QN4, which contains all signal paths and potentiostats "
                    "that are available."},
                   {"get_hardware_info", {}}),
         docstring({"Get the queried device tree.", "", ":returns: object with the device tree"})},
        {});
}

}  // namespace vorlan_python
