// Restricting the gains an ADC may use.

#include <cstdint>
#include <vector>

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/potentiostat_settings/potentiostat_setting_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Registers the job that limits which gains an ADC may choose from, with its parameter class.
void init_set_active_gains_job(py::module_& control) {
    // Only the indexes have a default, hence the 1. A job built with just "MAIN:1:ADC" sends an
    // empty list and so allows all gains again, rather than none.
    bindControlJob<SetActiveGainsJob, 1, &SetActiveGainsParameters::adc, &SetActiveGainsParameters::indexes>(
        control,
        {"SetActiveGainsParametersPy", "SetActiveGainsJob",
         docstring({"Set active gains job", "", ":param adc: url or urn of the desired adc",
                    ":param indexes: gain indexes that may be used for the measurement. An empty list for all gain "
                    "indexes available in the hardware."},
                   {"set_active_gains", {{"adc", "\"MAIN:1:ADC\""}, {"indexes", "[]"}}})},
        {{{"adc"}, {"indexes", py::cast(std::vector<std::uint64_t>{})}}});
}

}  // namespace vorlan_python
