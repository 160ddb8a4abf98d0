// The scripted loopback workstation and the C++ client in front of it, for the Python suites: a
// test scripts the answers, lets the real client talk to it over a real socket, and reads back
// every request the client sent. JSON crosses into Python through the json module, so scripts and
// requests are plain dicts and lists there.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/vorlan_link.hpp"
#include "companion.hpp"
#include "jobs/dc/jobs/ocv_job.hpp"
#include "jobs/model/jobrequest_json.hpp"
#include "support/workstation/scripted_workstation.hpp"

namespace py = pybind11;
namespace json = boost::json;

namespace vorlan_test_companion {

namespace {

// Needs the interpreter lock, since it calls into the json module. The result holds no Python
// object, so it can be handed to the workstation's thread.
json::value toJson(const py::handle& value) {
    auto text = py::module_::import("json").attr("dumps")(value).cast<std::string>();
    return json::parse(text);
}

// For places where the protocol needs an object: a list such as [1] is valid JSON and passes
// toJson, but raises TypeError here.
json::object toJsonObject(const py::handle& value) {
    json::value parsed = toJson(value);
    if (!parsed.is_object()) {
        throw py::type_error("a dict is needed here");
    }
    // `parsed` is local and ends here, so its object is moved out instead of copied.
    return std::move(parsed.get_object());
}

// The way back: Boost.JSON writes the text and json.loads builds new dicts and lists from it. A
// test may change what it gets without touching the C++ value. Needs the interpreter lock.
py::object toPython(const json::value& value) {
    return py::module_::import("json").attr("loads")(json::serialize(value));
}

// Cuts off fractions of a millisecond: 5.0 gives 5000, 0.0015 gives 1, and anything positive below
// 0.001 gives 0, which is no wait at all.
std::chrono::milliseconds milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

// Turns the Python arguments into a run made of C++ values only, while the interpreter lock is
// still held. The workstation can then use the run later, on its own thread, without the lock.
ScriptedWorkstation::JobRun jobRun(const std::string& jobId, const py::list& events, const std::string& status,
                                   const std::string& statusDetail, const std::optional<ErrorObject>& error,
                                   const py::object& result, const std::optional<ErrorObject>& refusal, bool holdEnd) {
    ScriptedWorkstation::JobRun run;
    run.jobId = jobId;
    // The order of the list is kept. An entry that is not a dict raises TypeError here, before the
    // caller has registered anything.
    for (const py::handle& event : events) {
        run.events.push_back(toJsonObject(event));
    }
    run.status = status;
    run.statusDetail = statusDetail;
    run.error = error;
    // None means that the run has no result, so a JSON null cannot be scripted as one. An empty
    // dict is not None and is set as an empty object.
    if (!result.is_none()) {
        run.result = toJson(result);
    }
    run.refusal = refusal;
    run.holdEnd = holdEnd;
    return run;
}

// What the client got: the workstation's identity as its JSON form, or the error.
py::object readWorkstationId(const std::string& host, const std::string& port) {
    std::expected<WorkstationInfo, ErrorObject> info;
    {
        // The client blocks on its connection thread, which never calls into Python.
        py::gil_scoped_release release;
        // Declared after the lock guard, so it is destroyed first and its teardown also runs
        // without the interpreter lock.
        VorlanLink link(host, port, 0, "", "");
        // Only a connection that succeeded is asked and disconnected. A failed one leaves its
        // error in `info`, where it is handled like a failed query.
        if (ErrorObject failed = link.connect(); !failed.isNone()) {
            info = std::unexpected(std::move(failed));
        } else {
            info = link.getWorkstationInfo();
            link.disconnect();
        }
    }
    // The guard has gone out of scope, so the interpreter lock is held again and Python objects
    // may be made from here on.
    if (!info) {
        return py::cast(info.error());
    }
    return toPython(json::value_from(*info));
}

// Replies held back until the test lets them go: while one is held, the client call that waits for
// it is known to be waiting, so a test can see what else runs meanwhile. A reply not let go within
// its bound goes out as a failure, so a test that never gets to let it go sees a failed call
// rather than a hang.
class HeldReplies {
public:
    // The flag is never set back, so one call covers the replies waiting now and those to come.
    // notify_all is needed because more than one thread may be waiting.
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    // On the workstation's thread: true once released, false when `bound` passed first.
    bool awaitRelease(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex);
        // The predicate is checked before the first wait, so a release that came earlier returns
        // true at once, and a spurious wake-up does not count as one. When the bound passes, the
        // result is the flag as it stands then.
        return changed.wait_for(lock, bound, [&] { return released; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
};

// The connection on which the workstation stopped reading, once it has: the test waits for a
// client's write to reach it and lets it read again. The workstation keeps every connection it
// accepted until it stops, so the pointer stays valid while the workstation lives.
class StoppedReading {
public:
    // Called by the request handler. The pointer is set under the mutex before the wake-up, so a
    // woken waiter sees it.
    void stoppedOn(PeerConnection& connection) {
        std::lock_guard lock(mutex);
        peer = &connection;
        changed.notify_all();
    }

    // Without the interpreter lock: true once bytes the workstation has not read reached it.
    bool waitForUnreadBytes(std::chrono::milliseconds limit) {
        // The limit applies to both waits in turn, first for the stop and then for the bytes, so a
        // limit of 5 s can take nearly 10 s. The mutex is free again before the second wait, so
        // resume() can get through meanwhile.
        PeerConnection* connection = stopped(limit);
        return connection != nullptr && connection->waitForUnreadBytes(limit);
    }

    void resume() {
        // A limit of zero looks at the pointer without waiting. Called before the workstation has
        // stopped reading, this does nothing and is not remembered: a later stop still takes
        // effect and needs its own resume.
        if (PeerConnection* connection = stopped(std::chrono::milliseconds(0))) connection->resumeReading();
    }

private:
    // Null when no connection stopped within the limit; both callers check for it.
    PeerConnection* stopped(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // The outcome of the wait can be ignored, because `peer` itself tells whether the stop
        // came in time.
        changed.wait_for(lock, limit, [&] { return peer != nullptr; });
        return peer;
    }

    std::mutex mutex;
    std::condition_variable changed;
    PeerConnection* peer = nullptr;
};

// Reads the job through its base class, so any job type will do, and neither starts nor changes
// it.
json::object requestOf(const AbstractMeasurementJob& job, const std::string& path) {
    return makeJobRequestObject(path, job.getName(), job.getParameterObject(), job.getStopConditionsArray(),
                                job.getMetaDataObject(), job.getJobOptions());
}

}  // namespace

// The handlers registered below run later, on the workstation's side, without the interpreter
// lock. They must therefore capture C++ values only: dicts, lists and bytes are converted before
// the handler is registered, and a new binding has to keep to that.
void addWorkstation(py::module_& m) {
    // Held by shared_ptr because the Python test and the request handler own it together. Either
    // may let go first.
    py::class_<HeldReplies, std::shared_ptr<HeldReplies>>(m, "HeldReplies", "Replies held back until released.")
        .def("release", &HeldReplies::release, "Lets every held reply go, and every later one at once.");

    py::class_<StoppedReading, std::shared_ptr<StoppedReading>>(
        m, "StoppedReading", "A connection on which the workstation reads nothing until resumed.")
        .def(
            "wait_for_unread_bytes",
            [](StoppedReading& self, double timeoutSeconds) {
                // The call guard releases the interpreter lock for the whole body, so it must not
                // touch Python objects. Without the release, the other Python threads would stand
                // still during the wait, among them one whose client write is being waited for.
                return self.waitForUnreadBytes(milliseconds(timeoutSeconds));
            },
            py::arg("timeout") = 5.0, py::call_guard<py::gil_scoped_release>(),
            "True once a message the client writes has begun to reach the workstation, which does not read it.")
        .def("resume", &StoppedReading::resume, py::call_guard<py::gil_scoped_release>(),
             "The workstation reads again.");

    py::class_<ScriptedWorkstation>(m, "ScriptedWorkstation",
                                    "The workstation on an ephemeral loopback port, answering requests by their "
                                    "\"do\" path as scripted; anything unscripted is refused.")
        .def(py::init<>())
        .def_property_readonly("address", &ScriptedWorkstation::address)
        .def_property_readonly("port", &ScriptedWorkstation::port)
        .def(
            "reply_to",
            [](ScriptedWorkstation& self, const std::string& action, const py::dict& members,
               const py::list& eventsBefore) {
                // Converted in full before the handler is registered, so a bad event raises
                // TypeError and leaves the script as it was.
                std::vector<json::object> events;
                for (const py::handle& event : eventsBefore) events.push_back(toJsonObject(event));
                // The handler keeps its own copies and uses them again for each request. The
                // events go out before the reply, on the connection that asked.
                self.on(action,
                        [members = toJsonObject(members), events](PeerConnection& peer, const json::object& request) {
                            for (const json::object& body : events) ScriptedWorkstation::event(peer, body);
                            ScriptedWorkstation::reply(peer, request, members);
                        });
            },
            py::arg("action"), py::arg("members") = py::dict(), py::arg("events_before") = py::list(),
            "Answers every request to `action` with success and the given members, after pushing the events "
            "(each the \"event\" member of an EVENT message).")
        .def(
            "reply_behind_noise",
            [](ScriptedWorkstation& self, const std::string& action, const py::dict& members,
               const std::vector<std::string>& frames, std::size_t repeat) {
                self.on(action, [members = toJsonObject(members), frames, repeat](PeerConnection& peer,
                                                                                  const json::object& request) {
                    // The copies of one frame go out together before the next frame: frames a and
                    // b with a repeat of 3 are sent as a a a b b b, then the reply. With a repeat
                    // of 0 there is no noise to send.
                    for (const std::string& frame : frames) peer.sendRepeated(frame, false, repeat);
                    ScriptedWorkstation::reply(peer, request, members);
                });
            },
            py::arg("action"), py::arg("members"), py::arg("frames"), py::arg("repeat"),
            "Answers every request to `action` with success and the given members, each time behind `repeat` "
            "copies of every text frame of `frames`.")
        .def(
            "refuse",
            [](ScriptedWorkstation& self, const std::string& action, const ErrorObject& error) {
                self.on(action, [error](PeerConnection& peer, const json::object& request) {
                    ScriptedWorkstation::fail(peer, request, error);
                });
            },
            py::arg("action"), py::arg("error"), "Answers every request to `action` with the error.")
        .def(
            "hold_replies",
            [](ScriptedWorkstation& self, const std::string& action, const py::dict& members, double boundSeconds) {
                // One object serves all requests to this action, so a single release from Python
                // lets them all go.
                auto held = std::make_shared<HeldReplies>();
                // The bound starts anew with each request, from the moment its handler begins to
                // wait. It is turned into milliseconds here, so a bound under 0.001 s fails any
                // request that arrives before the release.
                self.on(action, [held, bound = milliseconds(boundSeconds), members = toJsonObject(members)](
                                    PeerConnection& peer, const json::object& request) {
                    if (held->awaitRelease(bound)) {
                        ScriptedWorkstation::reply(peer, request, members);
                    } else {
                        ScriptedWorkstation::fail(
                            peer, request, ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "the reply was never released"));
                    }
                });
                // Returned straight away, normally before any request has come. If the test drops
                // the object, nobody can release the replies any more, and each one fails after
                // its bound.
                return held;
            },
            py::arg("action"), py::arg("members"), py::arg("bound"),
            "Answers every request to `action` with success and the given members once the returned object is "
            "released; a reply still held after `bound` seconds goes out as a failure.")
        .def(
            "stop_reading_after",
            [](ScriptedWorkstation& self, const std::string& action, const py::dict& members) {
                auto stopped = std::make_shared<StoppedReading>();
                // Kept behind a shared_ptr because the handler is not mutable and could not change
                // a plain captured bool. Copies of the handler also share this one flag.
                auto first = std::make_shared<bool>(true);
                self.on(action, [stopped, first, members = toJsonObject(members)](PeerConnection& peer,
                                                                                  const json::object& request) {
                    // The reply has to come before the stop, so that the client's first call ends
                    // normally and only its later messages stay unread.
                    ScriptedWorkstation::reply(peer, request, members);
                    // The flag belongs to the action, not to a connection: a second client asking
                    // for the same action gets its reply and is read as usual.
                    if (!*first) return;
                    *first = false;
                    // The connection stops first and is announced second, so a test woken by
                    // stoppedOn finds the reading already stopped.
                    peer.stopReading();
                    stopped->stoppedOn(peer);
                });
                return stopped;
            },
            py::arg("action"), py::arg("members"),
            "Answers every request to `action` with success and the given members; after the first one the "
            "workstation reads nothing more on that connection (it stays open) until the returned object resumes "
            "it.")
        .def(
            "drop_connection_at",
            [](ScriptedWorkstation& self, const std::string& action, std::size_t nth) {
                // Only the request with this number is cut off. With `nth` 3, the first two are
                // left to whatever else is scripted for the action.
                self.onceAt(action, nth, [](PeerConnection& peer, const json::object&) { peer.drop(); });
            },
            py::arg("action"), py::arg("nth"),
            "Cuts the connection, unanswered, at the `nth` request to `action` (counted from 1).")
        .def(
            "put_resource_at",
            [](ScriptedWorkstation& self, const std::string& action, std::size_t nth, const py::dict& info,
               const py::bytes& content) {
                // The bytes are copied into a std::string now, while the interpreter lock is held.
                // `self` is captured by reference, so the handler must not outlive the workstation
                // it is registered on.
                self.onceAt(action, nth,
                            [&self, info = toJsonObject(info), content = std::string(content)](
                                PeerConnection& peer, const json::object& request) {
                                // The exchange comes before the answer, so this very request
                                // already sees the new resource. In the other order it would still
                                // be served the old one.
                                self.putResource(info, content);
                                self.serveResource(peer, request);
                            });
            },
            py::arg("action"), py::arg("nth"), py::arg("info"), py::arg("content"),
            "Before it answers the `nth` request to `action`, the workstation holds this resource instead of the "
            "one of the same id (another client deleted it and made a new one under the reused id, or appended "
            "to it); then it answers as usual.")
        .def("put_many_resources", &ScriptedWorkstation::putManyResources, py::arg("type"), py::arg("prefix"),
             py::arg("count"), py::arg("size"),
             "Holds `count` resources of `type` at once, with ids of 36 characters starting with `prefix` and "
             "records as long as the workstation's own.")
        .def(
            "run_jobs",
            [](ScriptedWorkstation& self, const std::string& type, const std::string& jobId, const py::list& events,
               const std::string& status, const std::string& statusDetail, const std::optional<ErrorObject>& error,
               const py::object& result, const std::optional<ErrorObject>& refusal, bool holdEnd) {
                // Built once, at registration. Each started job of this type then gets a copy of
                // the same run, so two jobs started in a row carry the same job id and the same
                // events.
                ScriptedWorkstation::JobRun run =
                    jobRun(jobId, events, status, statusDetail, error, result, refusal, holdEnd);
                self.onJob(type, [run](const json::object&) { return run; });
            },
            py::arg("type"), py::kw_only(), py::arg("job_id") = "job-0001", py::arg("events") = py::list(),
            py::arg("status") = "FINISHED", py::arg("status_detail") = "RUN_TO_COMPLETION",
            py::arg("error") = py::none(), py::arg("result") = py::none(), py::arg("refusal") = py::none(),
            py::arg("hold_end") = false,
            "Runs every started job of `type` (\"\" for any type) this way: the start reply, the events, then "
            "its end.")
        .def(
            "requests",
            [](const ScriptedWorkstation& self) {
                py::list out;
                // Each request is converted to a new Python object, so the interpreter lock stays
                // held here, unlike in the waiting calls.
                for (const json::object& request : self.requests()) {
                    out.append(toPython(request));
                }
                return out;
            },
            "Every request the clients sent, in arrival order.")
        .def("actions", &ScriptedWorkstation::actions, "The \"do\" of every request, in arrival order.")
        .def(
            "wait_for_requests",
            [](const ScriptedWorkstation& self, std::size_t count, double timeoutSeconds) {
                // Waits without the interpreter lock, so a client running on another Python thread
                // can go on and send the requests being counted.
                return self.waitForRequests(count, milliseconds(timeoutSeconds));
            },
            py::arg("count"), py::arg("timeout") = 5.0, py::call_guard<py::gil_scoped_release>())
        .def(
            "flood_after_upgrade_request",
            [](ScriptedWorkstation& self, const std::string& head, const std::string& filler, std::uint64_t cap) {
                self.workstation.floodAfterUpgradeRequest(head, filler, cap);
            },
            py::arg("head"), py::arg("filler"), py::arg("cap"),
            "Answers the next upgrade requests with `head` and then `filler` again and again, until `cap` bytes "
            "of filler are sent or the client closes.")
        .def(
            "stop", [](ScriptedWorkstation& self) { self.workstation.stop(); },
            py::call_guard<py::gil_scoped_release>());

    m.def("read_workstation_id", &readWorkstationId, py::arg("host"), py::arg("port"),
          "Connects the C++ client, asks the workstation for its identity over the session and disconnects: "
          "the identity as a dict, or the ErrorObject of the first step that failed.");

    // A job of the library for the request forms below, until the module binds job classes itself.
    // Local to this module, so the module's own job classes are registered without a clash.
    py::class_<AbstractMeasurementJob>(m, "CompanionJob", py::module_local());
    // Naming the base class lets the request functions below, which take any job, accept this one.
    // pybind11 needs the base registered first, so the order of these two registrations matters.
    py::class_<OcvJob, AbstractMeasurementJob>(m, "CompanionOcvJob", py::module_local())
        .def(py::init([](double duration, double outputDataRate, const std::map<std::string, std::string>& metadata) {
                 // The metadata is set before Python gets the job, so a script never sees it half
                 // built. The unique_ptr passes ownership to the Python object.
                 auto job = std::make_unique<OcvJob>(OcvParameters{duration, outputDataRate});
                 job->setMetaData(metadata);
                 return job;
             }),
             py::arg("duration"), py::arg("output_data_rate"),
             py::arg("metadata") = std::map<std::string, std::string>{});

    m.def(
        "job_request_json",
        [](const AbstractMeasurementJob& job, const std::string& path) { return toPython(requestOf(job, path)); },
        py::arg("job"), py::arg("path") = "/job/start",
        "The request that starts `job` (or checks its parameters, with that path), without the request id the "
        "session adds.");
    // Just the parameter part of what job_request_json returns, for tests that do not care about
    // the path, stop conditions or metadata.
    m.def(
        "job_parameter_json", [](const AbstractMeasurementJob& job) { return toPython(job.getParameterObject()); },
        py::arg("job"), "The parameters of `job` as they are sent.");
}

}  // namespace vorlan_test_companion
