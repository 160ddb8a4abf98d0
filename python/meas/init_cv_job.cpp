// The cv technique for Python: its field table and texts; the frame does the rest.

#include "common/dc_job_binding.hpp"
#include "jobs/dc/jobs/cv_job.hpp"
#include "meas/dc_field_texts.hpp"
#include "registrations.hpp"

namespace vorlan_python {

// The example values form a consistent set. By the text of num_cycles, a full cycle from 1.0 to
// -1.0 and back covers 4 V, which takes 40 s at a scan_rate of 0.1. The 2.5 cycles cover 10 V and
// end at -1.0; with 1 V from start_value to the first vertex and 1 V on to end_value the scan
// covers 12 V in 120 s.
void init_cv_job(pybind11::module_& meas) {
    // The fourteen member pointers and the fourteen field texts name the same fields in the same
    // order, so a parameter is added, moved or removed in both lists together. The examples are
    // strings, with booleans written in lower case. Autorange is shown as "true", so the example
    // of output_data_rate has to stay at or below the 50 Hz named in the autorange text; 25.0
    // does.
    bindDcJob<CvJob, false, &CvParameters::start_value, &CvParameters::first_vertex, &CvParameters::second_vertex,
              &CvParameters::end_value, &CvParameters::scan_rate, &CvParameters::output_data_rate,
              &CvParameters::num_cycles, &CvParameters::autorange, &CvParameters::current_range,
              &CvParameters::turn_limit_check, &CvParameters::upper_turn_boundary, &CvParameters::lower_turn_boundary,
              &CvParameters::step_height, &CvParameters::ir_drop>(
        meas, "CvParametersPy", "CvJob",
        TechniqueText{
            "Cyclic Voltammetry job",
            {{"This cyclic voltammetry job can be carried out potentiostatically or galvanostatically.",
              "The parameter description is for the potentiostatic standard case; after a galvanostatic switch-on",
              "the potential parameters become currents and the current parameters become voltages,",
              "so start_value is then a current and upper_turn_boundary a voltage."}},
            "cv"},
        {{
            FieldText{"start_value", {"starting potential"}, "0.0"},
            FieldText{"first_vertex", {"first reversing potential"}, "1.0"},
            FieldText{"second_vertex", {"second reversing potential"}, "-1.0"},
            FieldText{"end_value", {"ending potential"}, "0.0"},
            FieldText{"scan_rate", {"magnitude of the scan slew rate :math:`\\frac{\\Delta E}{\\Delta t}`"}, "0.1"},
            outputDataRateField("25.0"),
            FieldText{"num_cycles",
                      {"number of full cycles, a full cycle being a scan from the 1st potential to the 2nd potential "
                       "and back to the 1st potential",
                       "half cycles with .5"},
                      "2.5"},
            autorangeField("true"),
            optionalCurrentRangeField("0.01"),
            FieldText{"turn_limit_check", {"whether the turn-limit checks are done"}, "false"},
            FieldText{"upper_turn_boundary", {"upper reversal current limit at which the scan is reversed"}, "0.01"},
            FieldText{"lower_turn_boundary", {"lower reversal current limit at which the scan is reversed"}, "-0.01"},
            smallestStepHeightField("0.0"),
            FieldText{"ir_drop", {"ohmic value for iR-drop compensation", "0 disables the compensation"}, "0.0"},
        }});
}

}  // namespace vorlan_python
