#pragma once
// What the calibration and service job classes share on their way to Python.
//
// A job made here is a GuardedJob, as the measurement jobs are: its typed result is read under
// the job's own mutex.

#include <pybind11/pybind11.h>

#include <boost/json/object.hpp>
#include <mutex>
#include <string>
#include <utility>

#include "common/dc_job_binding.hpp"
#include "common/guarded_job.hpp"
#include "jobs/calibration/calibration_types_enum.hpp"
#include "jobs/model/measurementjob.hpp"

namespace vorlan_python {

// Reads a job's typed result under its guard when it has one.
template <class Job, class Read>
auto readResult(const Job& job, Read&& read) {
    return readGuarded(job, std::forward<Read>(read));
}

// The `parameters` property of a job class: the job's own structure as a view that keeps the job
// alive; assigning copies the fields of another view in.
template <class Job>
void bindParametersProperty(pybind11::class_<Job, AbstractMeasurementJob>& job, const char* parametersName) {
    using Serializable = typename Job::SerializableParameters;
    using P = typename Job::ParameterType;
    job.def_property(
        "parameters",
        [](Job& self) -> Serializable& {
            return const_cast<Serializable&>(static_cast<const Serializable&>(self.getParameters()));
        },
        [](Job& self, const Serializable& given) {
            auto& own = const_cast<Serializable&>(static_cast<const Serializable&>(self.getParameters()));
            static_cast<P&>(own) = static_cast<const P&>(given);
        },
        pybind11::return_value_policy::reference_internal,
        (std::string("object with the parameters that were passed to the constructor of type "
                     ":class:`vorlan_link.calibration.") +
         parametersName + "`")
            .c_str());
}

}  // namespace vorlan_python
