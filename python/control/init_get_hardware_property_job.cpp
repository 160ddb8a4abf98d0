// Reading one property of a hardware device: a bool, int, float or str, as the workstation sent it.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/hardware_property/hardware_property_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

void init_get_hardware_property_job(py::module_& control) {
    bindControlJob<GetHardwarePropertyJob, 0, &GetHardwarePropertyParameters::uri, &GetHardwarePropertyParameters::key>(
        control,
        {"GetHardwarePropertyParametersPy", "GetHardwarePropertyJob",
         docstring(
             {"Get hardware property job", "", "For getting a hardware property on a device like XSWT or GPX channels.",
              "", ":param uri: URI of the hardware device, e.g., GPX:1"},
             {"get_hardware_property", {{"uri", "\"GPX:1\""}, {"key", "\"DIGITAL_OUT\""}}}),
         docstring({"Get the queried value.", "", ":returns: the measured value"}), true},
        {{{"uri"}, {"key"}}});
}

}  // namespace vorlan_python
