// Setting the voltage range of a potentiostat that is switched off.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/potentiostat_settings/potentiostat_setting_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Registers the job that selects a potentiostat's voltage range without switching it on, with its
// parameter class.
void init_set_voltage_range_job(py::module_& control) {
    // Both fields are required, so the range index has to be stated even for the smallest range,
    // 0. This differs from the switch-on jobs, where an omitted voltage range index becomes 0. The
    // potentiostat must already be off when the job runs; nothing in this binding checks that.
    bindControlJob<SetVoltageRangeJob, 0, &SetVoltageRangeParameters::potentiostat, &SetVoltageRangeParameters::index>(
        control,
        {"SetVoltageRangeParametersPy", "SetVoltageRangeJob",
         docstring(
             {"Set voltage range job", "", "This job can only be performed when the potentiostat is switched off.",
              "The voltage range index is generally set using the :class:`vorlan_link.control.SwitchOnJob`, but "
              "if, for example, you want to measure OCV and cannot switch on the potentiostat beforehand, you "
              "can use this job.",
              "", ":param potentiostat: url or urn of the desired potentiostat",
              ":param index: voltage range index to use, where 0 corresponds to the smallest available voltage "
              "range"},
             {"set_voltage_range", {{"potentiostat", "\"MAIN:1:POT\""}, {"index", "0"}}})},
        {{{"potentiostat"}, {"index"}}});
}

}  // namespace vorlan_python
