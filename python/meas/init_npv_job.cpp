// The npv technique for Python: its field table and texts; the frame does the rest.

#include "common/dc_job_binding.hpp"
#include "jobs/dc/jobs/npv_job.hpp"
#include "meas/dc_field_texts.hpp"
#include "registrations.hpp"

namespace vorlan_python {

// Registers normal pulse voltammetry by pairing the parameter members with the texts for the
// Python constructor. Step and pulse timing, data rate and current range come from shared field
// helpers, while the four values that shape the waveform are described here.
void init_npv_job(pybind11::module_& meas) {
    // Eight pointers match eight entries by position. With the example values the pulses reach
    // 0.0, 0.1 and so on up to 1.5, which makes 16 pulses; pulse_time 0.1 fits inside step_time
    // 1.0.
    bindDcJob<NpvJob, false, &NpvParameters::base_value, &NpvParameters::start_value, &NpvParameters::step_value,
              &NpvParameters::end_value, &NpvParameters::step_time, &NpvParameters::pulse_time,
              &NpvParameters::output_data_rate, &NpvParameters::current_range>(
        meas, "NpvParametersPy", "NpvJob",
        TechniqueText{"Normal Pulse Voltammetry job",
                      {{"The waveform rests on base_value and a pulse opens every step.",
                        "The first pulse reaches start_value, each further pulse rises by step_value,",
                        "and the last pulse reaches end_value."}},
                      "npv"},
        {{
            FieldText{"base_value", {"DC value between the pulses"}, "0.0"},
            FieldText{"start_value", {"DC value of the first pulse"}, "0.0"},
            FieldText{"step_value", {"value of each step for the rising pulse function"}, "0.1"},
            FieldText{"end_value", {"DC value of the last pulse"}, "1.5"},
            pulseStepTimeField("1.0"),
            pulseTimeField("0.1"),
            outputDataRateField("200.0"),
            fixedCurrentRangeField("0.1"),
        }});
}

}  // namespace vorlan_python
