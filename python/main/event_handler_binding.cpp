#include "main/event_handler_binding.hpp"

#include <pybind11/functional.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/track_list.hpp"
#include "events/vorlanlinkeventhandler.hpp"
#include "runtime/client_guard.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// The library's values as new Python objects: live-data rows go straight into lists of floats, a
// record is copied into a new object of its class.
template <class T>
py::object toPython(const T& value) {
    return py::cast(value, py::return_value_policy::copy);
}
py::object toPython(const std::vector<std::vector<double>>& rows) {
    return trackLists(rows);
}

// Calls one Python callable from the library's threads. Each call takes the interpreter lock for
// its own length (with the thread's own Python thread state) and hands over copies of the library's
// values; whatever the callable raises goes to sys.unraisablehook, and the library goes on with its
// next handler and event. Once the interpreter exits, or once no Python object holds the callable any
// more, calls are dropped. Copies share the cell and take no Python reference.
class PythonCallback {
public:
    explicit PythonCallback(std::shared_ptr<CallableCell> cell) : cell(std::move(cell)) {}

    template <class... Args>
    void operator()(const Args&... args) const {
        InterpreterLock locked;
        if (!locked) return;
        // Kept for the call: the last holder may let go while it runs.
        const py::object callable = cell->get();
        if (!callable) return;
        CallbackScope scope;
        try {
            callable(toPython(args)...);
        } catch (py::error_already_set& failed) {
            failed.discard_as_unraisable(callable);
        } catch (const std::exception& failed) {
            // A value that has no Python class yet, or one that does not convert.
            PyErr_SetString(PyExc_RuntimeError, failed.what());
            PyErr_WriteUnraisable(callable.ptr());
        }
    }

private:
    std::shared_ptr<CallableCell> cell;
};

using Handler = std::shared_ptr<BoundEventHandler>;

// The new handler's Python object holds the callable; the library's handler only calls it.
template <class Signature, class Factory>
auto factoryBinding(Factory factory) {
    return [factory](const py::typing::Callable<Signature>& callback) -> Handler {
        auto cell = std::make_shared<CallableCell>(callback);
        const std::shared_ptr<VorlanLinkEventHandler> made = factory(std::function<Signature>(PythonCallback(cell)));
        return std::make_shared<BoundEventHandler>(*made, std::move(cell));
    };
}

}  // namespace

void registerEventHandlerClass(py::module_& m) {
    using H = VorlanLinkEventHandler;
    py::class_<BoundEventHandler, Handler>(m, "VorlanLinkEventHandler", collectedWith<BoundEventHandler, Handler>())
        .def_static("make_live_data_header_event_handler",
                    factoryBinding<void(const LiveDataHeader&, const JobInfo&)>(&H::makeLiveDataHeaderEventHandler),
                    py::arg("callback"),
                    "Makes a handler for the headers of DC live data, to be passed to "
                    ":meth:`VorlanLink.set_event_handler`.\n\n"
                    ":param callback: called with the header (the columns of the rows to come) and the job info\n")
        .def_static(
            "make_live_data_header_eis_event_handler",
            factoryBinding<void(const LiveDataHeaderEis&, const JobInfo&)>(&H::makeLiveDataHeaderEisEventHandler),
            py::arg("callback"),
            "Makes a handler for the headers of EIS live data.\n\n"
            ":param callback: called with the EIS header and the job info\n")
        .def_static("make_live_data_rows_event_handler",
                    factoryBinding<void(const std::vector<std::vector<double>>&)>(&H::makeLiveDataRowsEventHandler),
                    py::arg("callback"),
                    "Makes a handler for the rows of DC live data, whose columns the header event describes.\n\n"
                    ":param callback: called with a list of rows, each a list of floats\n")
        .def_static("make_live_data_row_eis_event_handler",
                    factoryBinding<void(const LiveDataRowEis&)>(&H::makeLiveDataRowEisEventHandler),
                    py::arg("callback"),
                    "Makes a handler for the rows of EIS live data, described by the EIS header event.\n")
        .def_static("make_live_data_wave_event_handler",
                    factoryBinding<void(const LiveDataWavesEis&)>(&H::makeLiveDataWaveEventHandler),
                    py::arg("callback"),
                    "Makes a handler for fragments of the wave being recorded, for showing the running "
                    "measurement.\n\n"
                    "The fragments are not needed to build the result dataset; each tells where it sits in the "
                    "whole wave.\n")
        .def_static("make_live_data_finished_event_handler",
                    factoryBinding<void(const JobInfo&)>(&H::makeLiveDataFinishedEventHandler), py::arg("callback"),
                    "Makes a handler for the end of the live data of a job.\n")
        .def_static("make_job_done_event_handler", factoryBinding<void(const JobInfo&)>(&H::makeJobDoneEventHandler),
                    py::arg("callback"),
                    "Makes a handler for the end of a job.\n\n"
                    "The event comes once the job has left the queue, whether it succeeded or not, and unlike the "
                    "end of the live data also for jobs without live data.\n")
        .def_static("make_job_status_update_event_handler",
                    factoryBinding<void(JobStatusEnum, const JobInfo&)>(&H::makeJobStatusUpdateEventHandler),
                    py::arg("callback"),
                    "Makes a handler for job status updates.\n\n"
                    ":param callback: called with the new status and the job info\n")
        .def_static("make_job_log_message_event_handler",
                    factoryBinding<void(const std::string&, LogSeverityEnum, const std::string&, const std::string&)>(
                        &H::makeJobLogMessageEventHandler),
                    py::arg("callback"),
                    "Makes a handler for the log messages of jobs.\n\n"
                    ":param callback: called with the job id, the severity, the date and time, and the message\n")
        .def_static("make_log_message_event_handler",
                    factoryBinding<void(LogSeverityEnum, const std::string&, const std::string&)>(
                        &H::makeLogMessageEventHandler),
                    py::arg("callback"),
                    "Makes a handler for the log messages of the workstation.\n\n"
                    ":param callback: called with the severity, the date and time, and the message\n")
        .def(
            "get_type", [](const BoundEventHandler& self) { return self.getType(); },
            "The event the handler was made for: the one of the factory method that made it.");
}

void addCallbackMethods(PlainClientMethods& client) {
    client
        .def(
            "set_connection_status_callback",
            [](VorlanLink& self,
               const py::typing::Optional<py::typing::Callable<void(VorlanLinkConnectionStatusEnum)>>& callback) {
                if (!callback.is_none() && PyCallable_Check(callback.ptr()) == 0) {
                    throw py::type_error("the connection status callback must be callable or None");
                }
                ClientGuard& guard = guardOf(self);
                ClientGuard::ConfigurationLock configuring(guard);
                VorlanLink::ConnectionStatusCallback function;
                std::shared_ptr<CallableCell> cell;
                if (!callback.is_none()) {
                    cell = std::make_shared<CallableCell>(callback);
                    function = PythonCallback(cell);
                }
                // The client holds the callable before the library has it; the one before is let go
                // here, and a call of it still under way finds its cell empty.
                guard.holdStatusCallable(std::move(cell));
                self.setConnectionStatusCallback(function);
            },
            py::arg("callback"),
            "Sets the callable that is called with the new status whenever the connection status changes.\n\n"
            "It runs on the client's own thread. ``None`` removes it.\n")
        .def(
            "set_event_handler",
            [](VorlanLink& self, const Handler& handler) {
                ClientGuard& guard = guardOf(self);
                ClientGuard::ConfigurationLock configuring(guard);
                guard.holdHandlerCallable(handler.get(), handler->cell());
                // The session waits for a running callback of the handler, which may be waiting for the
                // interpreter lock.
                clientCall(true, [&] { self.setEventHandler(handler); });
            },
            py::arg("event_handler").none(false),
            "Registers an event handler made by one of the factory methods of :class:`VorlanLinkEventHandler`.\n\n"
            "The client keeps it for every later connection until it is cleared.\n")
        .def(
            "clear_event_handler",
            [](VorlanLink& self, const Handler& handler) {
                ClientGuard& guard = guardOf(self);
                ClientGuard::ConfigurationLock configuring(guard);
                // Returns once a running callback of the handler has ended; that callback may be waiting
                // for the interpreter lock.
                clientCall(true, [&] { self.clearEventHandler(handler); });
                guard.releaseHandlerCallable(handler.get());
            },
            py::arg("event_handler").none(false),
            "Removes an event handler passed to :meth:`set_event_handler` before; one that is not registered "
            "is ignored.\n");
}

}  // namespace vorlan_python
