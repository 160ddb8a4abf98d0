// Measuring a single value of one channel over a duration.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/state_queries/state_query_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Registers the job that measures one value on a channel for a given duration, with its parameter
// class and the getter for the value.
void init_measure_integral_job(py::module_& control) {
    // The 1 counts the trailing fields that have a default and must agree with the field list
    // below. A job built with only "MAIN:1:POT:U" measures for 0.3, while leaving out the channel
    // is an error.
    bindControlJob<MeasureIntegralJob, 1, &MeasureIntegralParameters::channel, &MeasureIntegralParameters::duration>(
        control,
        {"MeasureIntegralParametersPy", "MeasureIntegralJob",
         docstring({"Measurement of a single value", "",
                    "This job can be used to measure a single value from a path or source.", "",
                    ":param channel: locator like \"MAIN:1:POT:U\", \"MAIN:1:POT:I\", or a dimension like \"voltage\" "
                    "or \"current\"",
                    ":param duration: duration of the measurement"},
                   {"measure_integral", {{"channel", "\"MAIN:1:POT:U\""}, {"duration", "0.3"}}}),
         docstring({"Get the queried value.", "", ":returns: the measured value"}), true},
        {{{"channel"}, {"duration", py::float_(0.3)}}});
}

}  // namespace vorlan_python
