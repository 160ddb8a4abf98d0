// The steady_stairs technique for Python: its field table and texts; the frame does the rest.

#include "common/dc_job_binding.hpp"
#include "jobs/dc/jobs/steady_stairs_job.hpp"
#include "meas/dc_field_texts.hpp"
#include "registrations.hpp"

namespace vorlan_python {

// Registers the staircase whose steps can end early once the signal has settled, pairing its
// parameter members with the Python texts. Three of its settings work together: hold_time delays
// the stability check, stability_tolerance decides it, and step_time caps the step if it is never
// met.
void init_steady_stairs_job(pybind11::module_& meas) {
    // Nine pointers match nine entries by position. From 0.0 to 1.0 with step_height 0.01 there
    // are 100 rises. By the field texts a step lasts at least hold_time 1.0 and at most step_time
    // 2.0, so a hold_time at or above step_time would leave the tolerance no room to act.
    bindDcJob<SteadyStairsJob, false, &SteadyStairsParameters::start_value, &SteadyStairsParameters::end_value,
              &SteadyStairsParameters::step_time, &SteadyStairsParameters::step_height,
              &SteadyStairsParameters::hold_time, &SteadyStairsParameters::stability_tolerance,
              &SteadyStairsParameters::output_data_rate, &SteadyStairsParameters::autorange,
              &SteadyStairsParameters::current_range>(
        meas, "SteadyStairsParametersPy", "SteadyStairsJob",
        TechniqueText{
            "Steady Stairs Current Voltage Characteristic/Curves job",
            {{"Can be potentiostatic or galvanostatic."},
             {"This primitive can be used to output slower steps, whereby each step has a termination criterion based "
              "on a change tolerance.",
              "For example, voltage steps can be terminated if the current change falls below a certain value."},
             {"Also referred to as:"},
             {"* Current Voltage Characteristic/Curves", "* Steady State Staircase Voltammetry/Galvanostatic", "* IE"}},
            "steady_stairs"},
        {{
            rampStartField("0.0"),
            rampEndField("1.0"),
            FieldText{"step_time", {"maximum duration of a step"}, "2.0"},
            FieldText{"step_height", {"height of the steps"}, "0.01"},
            FieldText{"hold_time", {"time after that the stability tolerance is checked"}, "1.0"},
            FieldText{"stability_tolerance",
                      {"absolute tolerance value for a change in dimension per second below which the job stops"},
                      "0.01"},
            outputDataRateField("10.0"),
            autorangeField("true"),
            optionalCurrentRangeField("0.1"),
        }});
}

}  // namespace vorlan_python
