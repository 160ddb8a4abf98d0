/*
 * Turns the job record of a DC dataset back into a job object for Python. One template handles a
 * single technique: it compares the recorded type name, checks the dynamic type of the parameters
 * and builds the job. The entry point runs it for one technique after another, passing along an
 * output object that stays None until a job is built.
 */
#include "main/dc_job_rebuild.hpp"

#include <memory>

#include "common/dc_job_binding.hpp"
#include "jobs/dc/jobs/cv_job.hpp"
#include "jobs/dc/jobs/dpv_job.hpp"
#include "jobs/dc/jobs/fast_cycling_job.hpp"
#include "jobs/dc/jobs/npv_job.hpp"
#include "jobs/dc/jobs/ocv_job.hpp"
#include "jobs/dc/jobs/ramp_job.hpp"
#include "jobs/dc/jobs/steady_stairs_job.hpp"
#include "jobs/dc/jobs/swv_job.hpp"
#include "jobs/dc/jobs/tamo_job.hpp"
#include "jobs/dc/jobs/wave_file_job.hpp"
#include "jobs/dc/jobs/wave_job.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// True when the record names `Job`; `out` is then the rebuilt job, or stays None when the record's
// parameters are not the technique's own.
template <class Job>
bool rebuild(const JobInfo& info, py::object& out) {
    if (info.type != Job::name) return false;
    const std::shared_ptr<MeasurementParameters> held = info.getParameterObject();
    // A null pointer casts to null as well, so a record without parameters also ends as None.
    const auto* parameters = dynamic_cast<const typename Job::SerializableParameters*>(held.get());
    if (parameters == nullptr) return true;
    StopConditionList stops(std::vector<std::shared_ptr<AbstractStopCondition>>(info.stop_conditions));
    // Handed over as a unique_ptr to Job, so Python takes ownership of the GuardedDcJob behind it.
    out = py::cast(std::unique_ptr<Job>(std::make_unique<GuardedDcJob<Job>>(
        static_cast<const typename Job::ParameterType&>(*parameters), info.job_meta, std::move(stops))));
    return true;
}

}  // namespace

py::object recreateOriginalDcJob(const DcDataset& dataset) {
    const JobInfo& info = dataset.getJobInfo();
    // The chain below stops at the first matching name, even when that match built nothing; an
    // unknown name runs through it to the end.
    py::object out = py::none();
    (void)(rebuild<OcvJob>(info, out) || rebuild<CvJob>(info, out) || rebuild<FastCyclingJob>(info, out) ||
           rebuild<RampJob>(info, out) || rebuild<DpvJob>(info, out) || rebuild<NpvJob>(info, out) ||
           rebuild<SwvJob>(info, out) || rebuild<WaveJob>(info, out) || rebuild<WaveFileJob>(info, out) ||
           rebuild<TamoJob>(info, out) || rebuild<SteadyStairsJob>(info, out));
    return out;
}

}  // namespace vorlan_python
