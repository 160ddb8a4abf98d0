// Rebuilding an impedance job from the job information a dataset carries.

#include <string>

#include "common/ac_job_binding.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// The job of type `Job` when the information names it and holds its parameters.
template <class Job>
bool rebuild(const JobInfo& info, py::object& out) {
    if (info.type != Job::name) return false;
    const auto* parameters = dynamic_cast<const typename Job::ParameterType*>(info.getParameterObject().get());
    if (parameters == nullptr) return true;
    out = py::cast(std::unique_ptr<Job>(std::make_unique<GuardedAcJob<Job>>(*parameters, info.job_meta)));
    return true;
}

}  // namespace

py::object recreateOriginalAcJob(const EisDataset& dataset) {
    const JobInfo& info = dataset.getJobInfo();
    py::object out = py::none();
    (void)(rebuild<EisFrequencyTableJob>(info, out) || rebuild<EisGenerateJob>(info, out) ||
           rebuild<EisMultisineTableJob>(info, out) || rebuild<EisMultisineGenerateJob>(info, out) ||
           rebuild<GeisVaGenerateJob>(info, out) || rebuild<GeisVaFrequencyTableJob>(info, out));
    return out;
}

}  // namespace vorlan_python
