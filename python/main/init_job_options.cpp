// The two switches that govern how the workstation executes a job.

#include <pybind11/pybind11.h>

#include "json_common/jobs/joboptions_json.hpp"
#include "registrations.hpp"
#include "runtime/python_references.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Makes the job switches available to Python as a small value class with two independent flags,
// both off unless given. Besides the instances a script constructs, JobInfo's get_job_options
// hands out a view of the options inside a job record, so assigning a flag on that view changes
// the record.
void init_job_options(py::module_& m) {
    py::class_<JobOptions>(m, "JobOptions",
                           "Options that govern how the QN4 executes a job. With bypass_queue the job is not "
                           "appended to the job queue but executed right away; the QN4 rejects it with "
                           "QUEUE_BYPASS_NOT_ALLOWED when that is not permitted. With discard_result_data the QN4 "
                           "does not store the job's result data: no job result resource is created, live data "
                           "is still sent, and a later get_job_result_data fails with RESULT_DATA_DISCARDED. "
                           "Only options that are set are sent, so an option not sent reads as False. Hand an "
                           "instance to a job's set_job_options before giving the job to do_job.",
                           showsWhatItKeepsAlive())
        .def(py::init([](bool bypassQueue, bool discardResultData) {
                 // Designated initialisers must follow the order in which JobOptions declares its
                 // members. Naming them keeps the two bools from being swapped unnoticed, which
                 // positional values would allow.
                 return JobOptions{.bypass_queue = bypassQueue, .discard_result_data = discardResultData};
             }),
             py::arg("bypass_queue") = false, py::arg("discard_result_data") = false)
        .def_readwrite("bypass_queue", &JobOptions::bypass_queue,
                       "the job is not appended to the job queue but executed right away")
        .def_readwrite("discard_result_data", &JobOptions::discard_result_data,
                       "the QN4 does not store the result data of the job");
}

}  // namespace vorlan_python
