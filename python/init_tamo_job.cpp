// The tamo technique for Python: its field table and texts; the frame does the rest.

#include "dc_job_binding.hpp"
#include "jobs/dc/jobs/tamo_job.hpp"
#include "registrations.hpp"

namespace vorlan_python {

// Supplies the two halves of the binding: the parameter members to expose, and the texts for their
// docstrings. The type "tamo" has no underscore, so constructorDoc's request id for it is simply
// "tamo-job-uuid-example".
void init_tamo_job(pybind11::module_& meas) {
    // The member pointers and the FieldText entries list the same five fields in the same order,
    // from bias to current_range; a field that is added, moved or dropped has to change in both.
    // In constructorDoc's layout the one text of bias stays on its :param line, while the three of
    // autorange become bullets.
    bindDcJob<TamoJob, false, &TamoParameters::bias, &TamoParameters::duration, &TamoParameters::output_data_rate,
              &TamoParameters::autorange, &TamoParameters::current_range>(
        meas, "TamoParametersPy", "TamoJob",
        TechniqueText{"Tamo Potentiostatic Galvanostatic Polarization job",
                      {{"Can be potentiostatic or galvanostatic.",
                        "Also referred to as Chronopotentiometry, Chronoamperometry, Chronocoulometry."}},
                      "tamo"},
        {{
            FieldText{"bias", {"start value"}, "1.0"},
            FieldText{"duration", {"maximum runtime"}, "5.0"},
            FieldText{"output_data_rate", {"rate at which data is output"}, "25.0"},
            FieldText{"autorange",
                      {"enables automatic range switching", "only supported for output_data_rate up to 50 Hz.",
                       "for maximum measurement accuracy, autoranging should be switched off and current_range should "
                       "be selected to match the object"},
                      "true"},
            FieldText{"current_range",
                      {"optional selection of the current range that matches the object as the maximum absolute "
                       "current if autoranging is disabled"},
                      "0.1"},
        }});
}

}  // namespace vorlan_python
