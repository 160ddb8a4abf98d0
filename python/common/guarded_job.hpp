#pragma once
// A job the client runs on its own threads while its Python object stays reachable from every
// Python thread. What the session writes from its threads (the last job information, a typed
// result) lands under the job's own mutex, and Python reads it under that mutex; what Python
// changes in place (the parameters, the options) is read by the session with the interpreter lock
// held. The interpreter lock is never taken while the job's mutex is held, so the two cannot
// deadlock.

#include <pybind11/pybind11.h>

#include <atomic>
#include <boost/json/object.hpp>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "jobs/model/measurementjob.hpp"
#include "runtime/client_guard.hpp"
#include "runtime/interpreter_gate.hpp"
#include "runtime/python_references.hpp"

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
    void beginRun() override {
        std::lock_guard lock(guard);
        Job::beginRun();
    }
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
    // The session reads the job's id and error on the calling thread, while a run of the job on
    // another Python thread may be writing them: it gets this thread's own copy, taken under the
    // guard. Every caller copies what it needs out of it at once.
    const JobInfo& getLastJobInfo() const override {
        thread_local JobInfo snapshot;
        std::lock_guard lock(guard);
        snapshot = Job::getLastJobInfo();
        return snapshot;
    }

    // ---- read by the session when it builds a request, on the thread that runs the job ----
    // Once the interpreter exits, no lock is taken and the job is read as it stands.
    boost::json::object getParameterObject() const override {
        InterpreterLock locked;
        return Job::getParameterObject();
    }
    const JobOptions& getJobOptions() const override {
        InterpreterLock locked;
        std::lock_guard lock(guard);
        sentOptions = Job::getJobOptions();
        return sentOptions;
    }

    // The end of a run: Python objects taken before it show how it went.
    void removeEventHandlers(SessionEventRegistry& session) override {
        Job::removeEventHandlers(session);
        InterpreterLock locked;
        if (locked) publishJobInfo();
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

// Runs `read` on a job's state under its guard when it has one; a job the module did not make is
// read as it stands.
template <class Job, class Read>
auto readGuarded(const Job& job, Read&& read) {
    if (const auto* guarded = dynamic_cast<const GuardedJob<Job>*>(&job)) {
        return guarded->locked(std::forward<Read>(read));
    }
    return std::forward<Read>(read)(job);
}

// `has_job_result` of a job with a typed result: whether the last run's end brought one that could
// be read. Without one, `get_job_result` gives the value a new job holds, which may look like a
// measurement (0.0), and the run itself may still have succeeded.
template <class Job>
void addHasJobResult(pybind11::class_<Job, AbstractMeasurementJob>& job) {
    job.def(
        "has_job_result",
        [](const Job& self) { return readGuarded(self, [](const Job& guarded) { return guarded.hasJobResult(); }); },
        "\n    Whether the last run's end brought a result: without one, get_job_result gives the value a new job\n"
        "    holds, not an earlier run's.\n");
}

// A guarded job that also hands its live data to handlers Python added. One forwarder is
// registered for the job's whole life; the Python handlers behind it may change. `Form` says how
// a message reaches Python: `kind(message)` names it, `header(message)` and `data(message)` make
// the objects each handler gets (new ones for every handler, valid after the call). The handlers
// are shown to the garbage collector, so a job whose handler refers to the job is collected.
template <class Job, class Message, class Form>
class GuardedLiveDataJob final : public GuardedJob<Job>, public HoldsPythonObjects {
public:
    template <class... Args>
    explicit GuardedLiveDataJob(Args&&... args) : GuardedJob<Job>(std::forward<Args>(args)...) {
        this->addLivedataEventHandler([this](const Message& message) { deliver(message); });
    }

    // ---- Python's side, with the interpreter lock held ----
    void addPythonHandler(pybind11::object callback) {
        handlers.push_back(std::move(callback));
        withHandlers.store(true, std::memory_order_release);
    }

    int traversePython(visitproc visit, void* arg) const override {
        for (const pybind11::object& handler : handlers) Py_VISIT(handler.ptr());
        return 0;
    }
    void clearPython() override {
        withHandlers.store(false, std::memory_order_release);
        // Taken out first: dropping a handler may run Python code that adds one to this job.
        const std::vector<pybind11::object> dropped = std::move(handlers);
        handlers.clear();
    }

private:
    // Runs on the session's callback thread, as a callback of the client like any other. A job
    // without Python handlers costs no trip into the interpreter. A Python handler that raises is
    // reported through sys.unraisablehook: nothing of it reaches the session, and the other handlers
    // still run.
    void deliver(const Message& message) {
        if (!withHandlers.load(std::memory_order_acquire)) return;
        InterpreterLock locked;
        if (!locked) return;
        CallbackScope scope;
        const std::vector<pybind11::object> current = handlers;  // a handler may add another
        const char* kind = Form::kind(message);
        for (const pybind11::object& handler : current) {
            try {
                handler(kind, Form::header(message), Form::data(message));
            } catch (pybind11::error_already_set& failure) {
                failure.discard_as_unraisable("a live-data handler of a job");
            } catch (const std::exception& failure) {
                pybind11::set_error(PyExc_RuntimeError, failure.what());
                pybind11::error_already_set().discard_as_unraisable("a live-data handler of a job");
            }
        }
    }

    std::vector<pybind11::object> handlers;
    std::atomic<bool> withHandlers{false};
};

}  // namespace vorlan_python
