// Setting one property of a hardware device to a bool, int, float or str.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/hardware_property/hardware_property_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// The value converts through hardwarePropertyValueFromPython (ArgumentOf<HardwarePropertyValue>),
// in the constructor and in the property setter alike.
void init_set_hardware_property_job(py::module_& control) {
    bindControlJob<SetHardwarePropertyJob, 0, &SetHardwarePropertyParameters::uri, &SetHardwarePropertyParameters::key,
                   &SetHardwarePropertyParameters::value>(
        control,
        {"SetHardwarePropertyParametersPy", "SetHardwarePropertyJob",
         docstring(
             {"Set hardware property job", "", "For setting a hardware property on a device like XSWT or GPX channels.",
              "", ":param uri: URI of the hardware device, e.g., GPX:1, XSWT32:1",
              ":param key: Property key to set, e.g., \"DIGITAL_OUT\", \"MUX_CHANNEL\"",
              ":param value: Value to set, can be bool, int, double, or string"},
             {"set_hardware_property", {{"uri", "\"XSWT32:1\""}, {"key", "\"MUX_CHANNEL\""}, {"value", "3"}}})},
        {{{"uri"}, {"key"}, {"value"}}});
}

}  // namespace vorlan_python
