// The wave techniques for Python: values given in the job, or a file uploaded beforehand.

#include "common/dc_job_binding.hpp"
#include "jobs/dc/jobs/wave_file_job.hpp"
#include "jobs/dc/jobs/wave_job.hpp"
#include "meas/dc_field_texts.hpp"
#include "registrations.hpp"

namespace vorlan_python {

namespace {

// The two wave techniques differ in where their values come from, not in how they output them.
FieldText waveOutputDataRateField() {
    // The example rate is fixed here because both wave techniques show the same one, unlike the
    // value rate below, which differs between them.
    return {"output_data_rate", {"rate at which data is output which was measured (internal oversampled)"}, "1000.0"};
}

FieldText valueRateField(const char* example) {
    // The caller supplies the example, 100.0 for values given in the job and 1000.0 for a file.
    // Only the shown example varies; name and description stay shared.
    return {"value_rate", {"rate at which current or voltage values are output"}, example};
}

}  // namespace

// Both parameter classes come before both job classes.
void init_wave_jobs(pybind11::module_& meas) {
    // Six pointers match six entries by position. The nine example values at a value_rate of 100.0
    // last 0.09 seconds, and the output_data_rate of 1000.0 yields ten data points per value. The
    // pattern starts and ends at 0.0, so with repetitions above 1 that level is held for two
    // values at the join. A bias of 0.5 would shift the range from -1.0..1.0 to -0.5..1.5.
    bindDcJob<WaveJob, true, &WaveParameters::output_data_rate, &WaveParameters::value_rate,
              &WaveParameters::repetitions, &WaveParameters::current_range, &WaveParameters::values,
              &WaveParameters::bias>(
        meas, "WaveParametersPy", "WaveJob",
        TechniqueText{"Wave job",
                      {{"Can be potentiostatic or galvanostatic.",
                        "The wave job can be used to output arbitrary values of current or voltage which are faster.",
                        "Current and voltage cannot be mixed. For slow processes, ramp and tamo should be used instead "
                        "of wave."}},
                      "wave"},
        {{
            waveOutputDataRateField(),
            valueRateField("100.0"),
            FieldText{
                "repetitions", {"number of times the values are output consecutively (1 = pattern output once)"}, "1"},
            fixedCurrentRangeField("0.01"),
            FieldText{"values",
                      {"current or voltage values list which are output with value_rate frequency"},
                      "[0.0, 0.5, 1.0, 0.5, 0.0, -0.5, -1.0, -0.5, 0.0]"},
            FieldText{"bias", {"constant offset which is added to every entry of values, defaults to 0.0"}, "0.0"},
        }});
    // Same layout as the wave job, except that resource_id takes the place of values, so the file
    // has to be uploaded before a job can name it. The example id carries escaped quotes so that
    // it reads as a string literal in the Python text, where the numeric examples need none. Here
    // both example rates are 1000.0, which means one data point per output value.
    bindDcJob<WaveFileJob, true, &WaveFileParameters::output_data_rate, &WaveFileParameters::value_rate,
              &WaveFileParameters::repetitions, &WaveFileParameters::current_range, &WaveFileParameters::resource_id,
              &WaveFileParameters::bias>(
        meas, "WaveFileParametersPy", "WaveFileJob",
        TechniqueText{
            "WaveFile job",
            {{"Can be potentiostatic or galvanostatic.",
              "The wave job can be used to output arbitrary values of current or voltage which are faster.",
              "Current and voltage cannot be mixed. For slow processes, ramp and tamo should be used instead of wave."},
             {"This job variant uses a previously uploaded file with current or voltage values, which can be used for "
              "large waveforms."}},
            "wave_file"},
        {{
            waveOutputDataRateField(),
            valueRateField("1000.0"),
            FieldText{"repetitions",
                      {"number of times the values in the file are output consecutively (1 = file output once)"},
                      "1"},
            fixedCurrentRangeField("0.001"),
            FieldText{"resource_id",
                      {"resource id of (previously uploaded) file with current or voltage values which are output with "
                       "value_rate frequency"},
                      "\"triangular-wave-resource-uuid\""},
            FieldText{"bias", {"constant offset which is added to every value of the file, defaults to 0.0"}, "0.0"},
        }});
}

}  // namespace vorlan_python
