// The fast_cycling technique for Python: its field table and texts; the frame does the rest.

#include "common/dc_job_binding.hpp"
#include "jobs/dc/jobs/fast_cycling_job.hpp"
#include "meas/dc_field_texts.hpp"
#include "registrations.hpp"

namespace vorlan_python {

// Registers the fast cycling technique by handing bindDcJob the job type, the parameter members
// and the texts Python users will read. The member pointers and the field table describe the same
// parameters in two forms, so they have to be edited together. The shared field helpers supply the
// entries for data rate, autorange and current range, while the fields peculiar to cycling are
// written out in place.
void init_fast_cycling_job(pybind11::module_& meas) {
    // Eleven member pointers face eleven table entries in the same order; a new parameter needs
    // both, at the same position. By the texts below, num_cycles 10.0 means 20 steps, so with
    // step_time 1.0 the cycling lasts at most 20 times that hold, and less when a turn boundary
    // ends steps early. With 0.5 only first_step is held before end_value.
    bindDcJob<FastCyclingJob, false, &FastCyclingParameters::first_step, &FastCyclingParameters::second_step,
              &FastCyclingParameters::end_value, &FastCyclingParameters::step_time,
              &FastCyclingParameters::output_data_rate, &FastCyclingParameters::num_cycles,
              &FastCyclingParameters::autorange, &FastCyclingParameters::current_range,
              &FastCyclingParameters::turn_limit_check, &FastCyclingParameters::upper_turn_boundary,
              &FastCyclingParameters::lower_turn_boundary>(
        meas, "FastCyclingParametersPy", "FastCyclingJob",
        TechniqueText{
            "Fast Cycling job",
            {{"Slow cycling suits polarisation; for processes on the order of seconds the dead time between",
              "separate jobs matters, so this job cycles inside one job with jumps, for example between two voltage "
              "limits."},
             {"Can be potentiostatic or galvanostatic.",
              "The output jumps to first_step and holds it, then to second_step; one full cycle is these two steps,",
              "so 0.5 cycles perform only first_step. After the last step the output is set to end_value."}},
            "fast_cycling"},
        {{
            FieldText{"first_step", {"1st applied bias value"}, "0.001"},
            FieldText{"second_step", {"2nd applied bias value"}, "-0.001"},
            FieldText{"end_value", {"protective value that is driven to after the last step"}, "0.0"},
            FieldText{"step_time", {"maximum hold duration of a step"}, "1.0"},
            outputDataRateField("1000.0"),
            FieldText{"num_cycles",
                      {"number of full cycles (jump to first_step, then to second_step)", "half cycles with .5"},
                      "10.0"},
            autorangeField("false"),
            optionalCurrentRangeField("0.001"),
            FieldText{"turn_limit_check",
                      {"whether a step is changed early at the turn boundaries",
                       "when false every step runs the full step_time"},
                      "true"},
            FieldText{"upper_turn_boundary", {"upper reversal current limit at which the step is changed"}, "1.5"},
            FieldText{"lower_turn_boundary", {"lower reversal current limit at which the step is changed"}, "0.5"},
        }});
}

}  // namespace vorlan_python
