// The swv technique for Python: its field table and texts; the frame does the rest.

#include "common/dc_job_binding.hpp"
#include "jobs/dc/jobs/swv_job.hpp"
#include "meas/dc_field_texts.hpp"
#include "registrations.hpp"

namespace vorlan_python {

// Registers square wave voltammetry by pairing its parameter members with their Python texts. The
// technique text has a title and no further paragraphs, so the field descriptions carry the
// explanation of the waveform.
void init_swv_job(pybind11::module_& meas) {
    // Seven pointers match seven entries by position. In the example the staircase covers 1.5 in
    // steps of 0.01, which is 150 rises, and a period of 0.4 gives two pulses of 0.2 each.
    bindDcJob<SwvJob, false, &SwvParameters::start_value, &SwvParameters::step_value, &SwvParameters::amplitude,
              &SwvParameters::end_value, &SwvParameters::period, &SwvParameters::output_data_rate,
              &SwvParameters::current_range>(
        meas, "SwvParametersPy", "SwvJob", TechniqueText{"Square Wave Voltammetry job", {}, "swv"},
        {{
            FieldText{"start_value", {"starting DC value"}, "0.0"},
            FieldText{"step_value", {"value of each step for the staircase function"}, "0.01"},
            FieldText{"amplitude",
                      {"rectangle amplitude of the differential pulse added to the staircase potential"},
                      "0.05"},
            FieldText{"end_value", {"maximum DC potential of the last step and pulse"}, "1.5"},
            FieldText{"period",
                      {"duration of each differential pulse period", "each pulse is half of the period time"},
                      "0.4"},
            outputDataRateField("200.0"),
            fixedCurrentRangeField("0.1"),
        }});
}

}  // namespace vorlan_python
