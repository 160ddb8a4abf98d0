// Restricting the current ranges a potentiostat may use.

#include <cstdint>
#include <vector>

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/potentiostat_settings/potentiostat_setting_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Registers the job that limits which current ranges a potentiostat may choose from, with its
// parameter class.
void init_set_active_current_ranges_job(py::module_& control) {
    // The 1 matches the one trailing default, an empty Python list made while the module is set
    // up. Leaving out the indexes therefore does not keep an earlier restriction: it sends the
    // empty list, which stands for all ranges.
    bindControlJob<SetActiveCurrentRangesJob, 1, &SetActiveCurrentRangesParameters::potentiostat,
                   &SetActiveCurrentRangesParameters::indexes>(
        control,
        {"SetActiveCurrentRangesParametersPy", "SetActiveCurrentRangesJob",
         docstring({"Set active current ranges job", "", ":param potentiostat: url or urn of the desired potentiostat",
                    ":param indexes: shunt indexes that may be used for the measurement. An empty list for all "
                    "current ranges available in the hardware."},
                   {"set_active_current_ranges", {{"potentiostat", "\"MAIN:1:POT\""}, {"indexes", "[]"}}})},
        {{{"potentiostat"}, {"indexes", py::cast(std::vector<std::uint64_t>{})}}});
}

}  // namespace vorlan_python
