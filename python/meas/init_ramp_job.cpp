// The ramp technique for Python: its field table and texts; the frame does the rest.

#include "common/dc_job_binding.hpp"
#include "jobs/dc/jobs/ramp_job.hpp"
#include "meas/dc_field_texts.hpp"
#include "registrations.hpp"

namespace vorlan_python {

// Registers the linear ramp by pairing its parameter members with their Python texts. Apart from
// scan_rate the entries come from shared helpers, which receive only the example value to show for
// this technique.
void init_ramp_job(pybind11::module_& meas) {
    // Seven pointers match seven entries by position. The example goes from 0.0 to 1.0 at a scan
    // rate of 0.1, so it lasts 1.0 / 0.1 = 10 time units.
    bindDcJob<RampJob, false, &RampParameters::start_value, &RampParameters::end_value, &RampParameters::scan_rate,
              &RampParameters::step_height, &RampParameters::output_data_rate, &RampParameters::autorange,
              &RampParameters::current_range>(
        meas, "RampParametersPy", "RampJob",
        TechniqueText{"Ramp job",
                      {{"Can be potentiostatic or galvanostatic. Also referred to as:"},
                       {"* Linear Sweep Voltammetry (LSV)", "* Linear Sweep Galvanostatic",
                        "* Staircase Voltammetry/Galvanostatic", "* Current Voltage Characteristic/Curves"}},
                      "ramp"},
        {{
            rampStartField("0.0"),
            rampEndField("1.0"),
            FieldText{"scan_rate", {"scan rate from start_value to end_value"}, "0.1"},
            smallestStepHeightField("0.0"),
            outputDataRateField("10.0"),
            autorangeField("true"),
            optionalCurrentRangeField("0.1"),
        }});
}

}  // namespace vorlan_python
