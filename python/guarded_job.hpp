#pragma once
// A job the client runs on its own threads while its Python object stays reachable from every
// Python thread. What the session writes from its threads (the last job information, a typed
// result) lands under the job's own mutex, and Python reads it under that mutex; what Python
// changes in place (the parameters, the options) is read by the session with the interpreter lock
// held. The interpreter lock is never taken while the job's mutex is held, so the two cannot
// deadlock.

#include <pybind11/pybind11.h>

#include <boost/json/object.hpp>
#include <mutex>
#include <string>
#include <utility>

#include "jobs/measurementjob.hpp"

namespace vorlan_python {

// What the job base class asks of a job whose state is guarded: the last job information as
// Python may hold it by reference. Called with the interpreter lock held.
class PublishedJobInfo {
public:
    virtual ~PublishedJobInfo() = default;
    virtual const JobInfo& publishJobInfo() = 0;
};

template <class Job>
class GuardedJob : public Job, public PublishedJobInfo {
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

    // ---- read by the session when it builds a request, on the thread that runs the job ----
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

    // The end of a run: Python objects taken before it show how it went.
    void removeEventHandlers(SessionEventRegistry& session) override {
        Job::removeEventHandlers(session);
        pybind11::gil_scoped_acquire gil;
        publishJobInfo();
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

}  // namespace vorlan_python
