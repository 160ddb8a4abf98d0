#pragma once
// What the calibration and service job classes share on their way to Python.
//
// A job made here is a GuardedJob: the client runs it on its own threads while the Python object
// stays reachable from every Python thread. As with the DC techniques, what the session writes
// (the last job information, the typed result) lands under the job's own mutex and Python reads it
// under that mutex too; what Python changes in place (the parameters, the options) is read by the
// session with the interpreter lock held. The interpreter lock is never taken while the job's
// mutex is held.

#include <pybind11/pybind11.h>

#include <boost/json/object.hpp>
#include <mutex>
#include <string>
#include <utility>

#include "dc_job_binding.hpp"
#include "jobs/calibration/calibration_types_enum.hpp"
#include "jobs/measurementjob.hpp"

namespace vorlan_python {

template <class Job>
class GuardedJob final : public Job, public PublishedJobInfo {
public:
    template <class... Args>
    explicit GuardedJob(Args&&... args) : Job(std::forward<Args>(args)...) {}
    GuardedJob(const GuardedJob&) = delete;
    GuardedJob& operator=(const GuardedJob&) = delete;
    ~GuardedJob() override = default;

    // ---- written by the session's threads ----
    void processJobResult(const boost::json::object& message) override {
        std::lock_guard lock(guard);
        Job::processJobResult(message);
    }
    void setLastJobInfo(const JobInfo& info) override {
        std::lock_guard lock(guard);
        Job::setLastJobInfo(info);
    }
    void setFailed(ErrorObject&& error, JobStatusDetailEnum detail) override {
        std::lock_guard lock(guard);
        Job::setFailed(std::move(error), detail);
    }
    JobStatusEnum getLastJobStatus() const override {
        std::lock_guard lock(guard);
        return Job::getLastJobStatus();
    }
    std::string getLastJobErrorMessage() const override {
        std::lock_guard lock(guard);
        return Job::getLastJobErrorMessage();
    }
    bool wasSuccessful() const override {
        std::lock_guard lock(guard);
        return Job::wasSuccessful();
    }

    // ---- read by the session when it builds the request, on the thread that runs the job ----
    boost::json::object getParameterObject() const override {
        pybind11::gil_scoped_acquire gil;
        return Job::getParameterObject();
    }
    const JobOptions& getJobOptions() const override {
        pybind11::gil_scoped_acquire gil;
        std::lock_guard lock(guard);
        sentOptions = Job::getJobOptions();
        return sentOptions;
    }

    // ---- Python's side, with the interpreter lock held ----
    const JobInfo& publishJobInfo() override {
        std::lock_guard lock(guard);
        published = Job::getLastJobInfo();
        return published;
    }

    // Runs `read` on the job while no run writes it.
    template <class Read>
    auto locked(Read&& read) const {
        std::lock_guard lock(guard);
        return std::forward<Read>(read)(static_cast<const Job&>(*this));
    }

private:
    mutable std::mutex guard;
    mutable JobOptions sentOptions;
    JobInfo published;
};

// Reads a job's typed result under its guard when it has one.
template <class Job, class Read>
auto readResult(const Job& job, Read&& read) {
    if (const auto* guarded = dynamic_cast<const GuardedJob<Job>*>(&job)) {
        return guarded->locked(std::forward<Read>(read));
    }
    return std::forward<Read>(read)(job);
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
