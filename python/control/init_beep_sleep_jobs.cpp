// The two utility jobs: a beep of a frequency and duration, and a sleep.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/device_utility/device_utility_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

void init_beep_sleep_jobs(py::module_& control) {
    // Member pointers and keywords are paired by position alone. Swapping two names would still
    // compile, and "frequency" would then set the duration. The 0 gives no field a default, so
    // both arguments are required.
    bindControlJob<BeepJob, 0, &BeepParameters::frequency, &BeepParameters::duration>(
        control,
        {"BeepParametersPy", "BeepJob",
         docstring({"Beep job", "", ":param frequency: frequency of the beep", ":param duration: duration of the beep"},
                   {"beep", {{"frequency", "1000.0"}, {"duration", "0.5"}}})},
        {{{"frequency"}, {"duration"}}});
    // The same row with one field; no result text is given, since it is read only for a job that
    // has getJobResult.
    bindControlJob<SleepJob, 0, &SleepParameters::duration>(
        control,
        {"SleepParametersPy", "SleepJob",
         docstring({"Sleep job", "", ":param duration: duration of the sleep in seconds"},
                   {"sleep", {{"duration", "2.0"}}})},
        {{{"duration"}}});
}

}  // namespace vorlan_python
