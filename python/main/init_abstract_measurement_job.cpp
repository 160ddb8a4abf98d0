// The Python base of every job class: how the last run went and the options of the next one.

#include <pybind11/pybind11.h>

#include "common/dc_job_binding.hpp"
#include "jobs/model/abstract_measurement_job.hpp"
#include "jobs/model/measurementjob.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// Every job class of the module derives from MeasurementJob; the options live there.
MeasurementJob& measurementJob(AbstractMeasurementJob& job) {
    auto* state = dynamic_cast<MeasurementJob*>(&job);
    if (state == nullptr) throw py::type_error("the job keeps no job options");
    return *state;
}

}  // namespace

void init_abstract_measurement_job(py::module_& m) {
    py::class_<AbstractMeasurementJob>(m, "AbstractMeasurementJob",
                                       "Abstract base class from which all jobs are derived.\n\n"
                                       "Each job is an instantiation of a template class derived from this class.")
        .def("was_successful", &AbstractMeasurementJob::wasSuccessful,
             "\n    Get status if the last job was successful.\n\n"
             "    The job must have been executed before with :meth:`vorlan_link.VorlanLink.do_job`.\n\n"
             "    :returns: True if job was successful\n")
        .def("get_last_job_error_message", &AbstractMeasurementJob::getLastJobErrorMessage,
             "\n    Get the last job error message when failing.\n\n"
             "    The job must have been executed before with :meth:`vorlan_link.VorlanLink.do_job`.\n\n"
             "    :returns: string containing the error message or empty string\n")
        .def("get_last_job_status", &AbstractMeasurementJob::getLastJobStatus,
             "\n    Get status of the last job.\n\n"
             "    The job must have been executed before with :meth:`vorlan_link.VorlanLink.do_job`.\n\n"
             "    :returns: object with the job status\n")
        .def(
            "get_last_job_info",
            [](AbstractMeasurementJob& job) -> const JobInfo& {
                // A guarded job hands out the record it publishes under the interpreter lock, never
                // the one the session writes from its threads.
                if (auto* guarded = dynamic_cast<PublishedJobInfo*>(&job)) return guarded->publishJobInfo();
                return job.getLastJobInfo();
            },
            py::return_value_policy::reference_internal,
            "\n    Get the info of the last job.\n\n"
            "    The job must have been executed before with :meth:`vorlan_link.VorlanLink.do_job`.\n\n"
            "    :returns: object with the job info\n")
        .def(
            "get_job_options",
            [](AbstractMeasurementJob& job) -> JobOptions& {
                MeasurementJob& state = measurementJob(job);
                // The job's own record: Python changes it in place, the session reads it under the
                // interpreter lock.
                return const_cast<JobOptions&>(state.MeasurementJob::getJobOptions());
            },
            py::return_value_policy::reference_internal,
            "\n    Get the options with which the job is executed.\n\n"
            "    :returns: :class:`vorlan_link.JobOptions` object\n")
        .def(
            "set_job_options",
            [](AbstractMeasurementJob& job, const JobOptions& options) { measurementJob(job).setJobOptions(options); },
            py::arg("job_options"),
            "\n    Set the options with which the job is executed.\n\n"
            "    The options are read when the job is started, so this call has to come before the job is\n"
            "    handed to :meth:`vorlan_link.VorlanLink.do_job` or "
            ":meth:`vorlan_link.VorlanLink.check_job_parameters`.\n\n"
            "    :param job_options: :class:`vorlan_link.JobOptions` object\n");
}

}  // namespace vorlan_python
