// The cable options of a potentiostat: the additional capacitance of its counter-electrode cable.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/potentiostat_settings/potentiostat_setting_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Registers the job that tells a potentiostat how much extra capacitance its counter-electrode
// cable adds, with its parameter class.
void init_set_cable_options_job(py::module_& control) {
    // Both fields are required. The capacitance is given in farads, not picofarads, and grows with
    // the cable length: at 105 pF per meter, a 2 m cable needs 2 * 105e-12 = 210e-12.
    bindControlJob<SetCableOptionsJob, 0, &SetCableOptionsParameters::potentiostat,
                   &SetCableOptionsParameters::additional_ce_capacitance>(
        control,
        {"SetCableOptionsParametersPy", "SetCableOptionsJob",
         docstring(
             {"Set cable options job", "",
              "Sets additional cable options, like the additional CE capacitance (shunt capacitance).", "",
              ":param potentiostat: url or urn of the desired potentiostat",
              ":param additional_ce_capacitance: additional capacitance of the CE cable in Farad. The QX-Cable "
              "has 105 pF per meter of cable length, so 105e-12 for the standard 1 m cable."},
             {"set_cable_options", {{"potentiostat", "\"MAIN:1:POT\""}, {"additional_ce_capacitance", "105e-12"}}})},
        {{{"potentiostat"}, {"additional_ce_capacitance"}}});
}

}  // namespace vorlan_python
