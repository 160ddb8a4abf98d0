// Setting the bias of a potentiostat.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/potentiostat_settings/potentiostat_setting_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Registers the job that changes the bias of a potentiostat, with its parameter class.
void init_set_bias_job(py::module_& control) {
    // Neither field has a default, so a bias is never assumed. The number carries no unit: 1.5
    // means 1.5 V in potentiostatic mode but 1.5 A in galvanostatic mode.
    bindControlJob<SetBiasJob, 0, &SetBiasParameters::potentiostat, &SetBiasParameters::bias>(
        control,
        {"SetBiasParametersPy", "SetBiasJob",
         docstring({"Set bias job", "", "Only the bias is set and possibly ranged.",
                    "Current or voltage are only measured internally for the ranging.", "",
                    ":param potentiostat: url or urn of the desired potentiostat",
                    ":param bias: value in V or A depending on mode"},
                   {"set_bias", {{"potentiostat", "\"MAIN:1:POT\""}, {"bias", "1.5"}}})},
        {{{"potentiostat"}, {"bias"}}});
}

}  // namespace vorlan_python
