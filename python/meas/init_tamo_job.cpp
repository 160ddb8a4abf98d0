// The tamo technique for Python: its field table and texts; the frame does the rest.

#include "common/dc_job_binding.hpp"
#include "jobs/dc/jobs/tamo_job.hpp"
#include "meas/dc_field_texts.hpp"
#include "registrations.hpp"

namespace vorlan_python {

// Registers polarisation at a constant value by pairing the parameter members with their Python
// texts. Only bias is described here; the other entries come from shared helpers.
void init_tamo_job(pybind11::module_& meas) {
    // Five pointers match five entries by position, with maximumRuntimeField standing for the
    // duration member. A duration of 5.0 at a data rate of 25.0 amounts to 125 data points.
    bindDcJob<TamoJob, false, &TamoParameters::bias, &TamoParameters::duration, &TamoParameters::output_data_rate,
              &TamoParameters::autorange, &TamoParameters::current_range>(
        meas, "TamoParametersPy", "TamoJob",
        TechniqueText{"Tamo Potentiostatic Galvanostatic Polarization job",
                      {{"Can be potentiostatic or galvanostatic.",
                        "Also referred to as Chronopotentiometry, Chronoamperometry, Chronocoulometry."}},
                      "tamo"},
        {{
            FieldText{"bias", {"start value"}, "1.0"},
            maximumRuntimeField("5.0"),
            outputDataRateField("25.0"),
            autorangeField("true"),
            optionalCurrentRangeField("0.1"),
        }});
}

}  // namespace vorlan_python
