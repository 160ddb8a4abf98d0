// Job runs in the orders the plain road does not show, for the Python suites: live data before
// the start reply (with the reply held until the test lets it go), a stream that waits for another
// job, events sent to every client, a close in the middle of a stream, and ends that are only
// announced.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "companion.hpp"
#include "support/workstation/scripted_workstation.hpp"

namespace py = pybind11;
namespace json = boost::json;

namespace vorlan_test_companion {

namespace {

std::vector<json::object> objects(const py::list& list) {
    const auto dumps = py::module_::import("json").attr("dumps");
    std::vector<json::object> out;
    for (const py::handle& item : list) {
        json::value parsed = json::parse(dumps(item).cast<std::string>());
        if (!parsed.is_object()) throw py::type_error("every event is a dict");
        out.push_back(std::move(parsed.get_object()));
    }
    return out;
}

// Opened by the test; until then the workstation's thread waits at it, for at most its bound.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex);
        opened = true;
        changed.notify_all();
    }

    void pass(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, bound, [&] { return opened; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
};

}  // namespace

void addJobOrders(py::module_& m) {
    py::class_<Gate, std::shared_ptr<Gate>>(m, "Gate", "Where the workstation waits until the test opens it.")
        .def(py::init<>())
        .def("open", &Gate::open, "Lets the workstation go on, now and from now on.");

    m.def(
        "run_jobs_in_order",
        [](ScriptedWorkstation& workstation, const std::string& type, const std::string& jobId,
           const py::list& eventsBeforeReply, const std::shared_ptr<Gate>& replyGate, const py::list& events,
           const py::list& eventsAfterNextJob, bool broadcast, std::optional<std::uint16_t> closeCode) {
            ScriptedWorkstation::JobRun run;
            run.jobId = jobId;
            run.eventsBeforeReply = objects(eventsBeforeReply);
            if (replyGate) run.beforeReply = [replyGate] { replyGate->pass(std::chrono::seconds(10)); };
            run.events = objects(events);
            run.eventsAfterNextJob = objects(eventsAfterNextJob);
            run.broadcast = broadcast;
            run.closeAfterEvents = closeCode;
            workstation.onJob(type, [run](const json::object&) { return run; });
        },
        py::arg("workstation"), py::arg("type"), py::kw_only(), py::arg("job_id") = "job-0001",
        py::arg("events_before_reply") = py::list(), py::arg("reply_gate") = nullptr, py::arg("events") = py::list(),
        py::arg("events_after_next_job") = py::list(), py::arg("broadcast") = false, py::arg("close_code") = py::none(),
        "Runs every started job of `type` this way: the events before the reply, the reply once `reply_gate` is open "
        "(at most 10 s), the events; then the events after the next job (once another job has run), or a close with "
        "`close_code`, and the end. With `broadcast` every event goes to every client.");
}

}  // namespace vorlan_test_companion
