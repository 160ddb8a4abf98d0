// The ocv technique for Python: its field table and texts; the frame does the rest.

#include "common/dc_job_binding.hpp"
#include "jobs/dc/jobs/ocv_job.hpp"
#include "meas/dc_field_texts.hpp"
#include "registrations.hpp"

namespace vorlan_python {

void init_ocv_job(pybind11::module_& meas) {
    bindDcJob<OcvJob, false, &OcvParameters::duration, &OcvParameters::output_data_rate>(
        meas, "OcvParametersPy", "OcvJob",
        TechniqueText{"Open Circuit Voltage job", {{"Also referred to as Open Circuit Potential."}}, "ocv"},
        {{
            maximumRuntimeField("10.0"),
            outputDataRateField("10.0"),
        }});
}

}  // namespace vorlan_python
