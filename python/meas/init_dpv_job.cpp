// The dpv technique for Python: its field table and texts; the frame does the rest.

#include "common/dc_job_binding.hpp"
#include "jobs/dc/jobs/dpv_job.hpp"
#include "meas/dc_field_texts.hpp"
#include "registrations.hpp"

namespace vorlan_python {

// The examples keep the rule in the text of step_time: a pulse of 0.1 s needs a step of at least
// 0.2 s, and 0.5 s is given. At 200 Hz a pulse then spans 20 output values and a step 100.
void init_dpv_job(pybind11::module_& meas) {
    // Nine member pointers and nine field texts run in the same order and change together. There
    // is no autorange field, hence the text for a fixed current range.
    bindDcJob<DpvJob, false, &DpvParameters::start_value, &DpvParameters::step_value, &DpvParameters::pulse_value,
              &DpvParameters::end_value, &DpvParameters::step_time, &DpvParameters::pulse_time,
              &DpvParameters::invert_pulse, &DpvParameters::output_data_rate, &DpvParameters::current_range>(
        meas, "DpvParametersPy", "DpvJob", TechniqueText{"Differential Pulse Voltammetry job", {}, "dpv"},
        {{
            FieldText{"start_value", {"starting DC value"}, "0.0"},
            FieldText{"step_value", {"value of each step of the staircase"}, "0.01"},
            FieldText{"pulse_value", {"absolute value of each pulse added to the staircase potential"}, "0.05"},
            FieldText{"end_value", {"maximum DC value of the last step and pulse"}, "1.5"},
            pulseStepTimeField("0.5"),
            pulseTimeField("0.1"),
            FieldText{"invert_pulse", {"inverts the pulse direction"}, "false"},
            outputDataRateField("200.0"),
            fixedCurrentRangeField("0.1"),
        }});
}

}  // namespace vorlan_python
