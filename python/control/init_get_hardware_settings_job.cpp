// The query of the signal path settings in force, with its HardwareSettings result.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/hardware_settings/hardware_settings_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Registers on the control module the job that asks the device for its signal path settings,
// together with its parameter class and the getter that hands the settings back to Python.
void init_get_hardware_settings_job(py::module_& control) {
    // No member pointers follow the 0 and the field list is empty, so the parameter class exists
    // but a query takes no arguments of its own.
    bindControlJob<GetHardwareSettingsJob, 0>(
        control,
        {"GetHardwareSettingsParametersPy", "GetHardwareSettingsJob",
         docstring({"GetHardwareSettingsJob job", "", "This job queries the current signal path measurement settings.",
                    "If the uri of a potentiostat contains \"nc:\" like \"nc:33000:POT\" means, the configured pot is "
                    "not connected/available."},
                   {"get_hardware_settings", {}}),
         docstring({"Get the queried hardware settings.", "", ":returns: object with the settings"})},
        {});
}

}  // namespace vorlan_python
