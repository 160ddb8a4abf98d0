/*
 * Turns Python callables into event handlers and a connection status callback that the client can
 * call from its own threads. A factory method wraps the callable in a PythonCallback, stores that
 * in a std::function and passes it to the library, which returns a shared handler. The script then
 * registers this handler on a client, and each event runs through PythonCallback back into Python.
 * Registration and removal take the client's configuration lock, while the callback path takes the
 * interpreter lock. Waiting for a running callback while keeping the interpreter lock would
 * therefore deadlock.
 */
#include "event_handler_binding.hpp"

#include <pybind11/functional.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_guard.hpp"
#include "events/vorlanlinkeventhandler.hpp"
#include "track_list.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// The library's values as new Python objects: live-data rows go straight into lists of floats, a
// record is copied into a new object of its class.
template <class T>
py::object toPython(const T& value) {
    // The copy policy gives Python an object of its own, so a script may keep it after the
    // callback has returned, when the library's reference may no longer be valid.
    return py::cast(value, py::return_value_policy::copy);
}
// For rows of doubles this plain function wins over the template, because overload resolution
// prefers a non-template on an equal match. Without it the rows would go through the general cast.
py::object toPython(const std::vector<std::vector<double>>& rows) {
    return trackLists(rows);
}

// Calls one Python callable from the library's threads. Each call takes the interpreter lock for
// its own length (with the thread's own Python thread state) and hands over copies of the library's
// values; whatever the callable raises goes to sys.unraisablehook, and the library goes on with its
// next handler and event. Once the interpreter exits, calls are dropped.
class PythonCallback {
public:
    explicit PythonCallback(const py::handle& callable) : callable(callable) {}

    // Runs one event from start to end: lock, scope, conversion of the arguments, then the call.
    // The conversions happen inside the try block, so a value that fails to convert is reported
    // like an error raised by the callable. The callable's return value is dropped.
    template <class... Args>
    void operator()(const Args&... args) const {
        // Declared before scope and so destroyed after it: the scope's end, the temporary Python
        // arguments and the caught exception are all dealt with while the interpreter lock is
        // still held.
        InterpreterLock locked;
        // Without the lock no Python object may be touched, so this return stands ahead of the
        // scope and the conversions.
        if (!locked) return;
        CallbackScope scope;
        try {
            callable.get()(toPython(args)...);
        } catch (py::error_already_set& failed) {
            // error_already_set derives from std::exception, so its handler has to come first. In
            // the general one the Python exception's type and traceback would be replaced by a
            // RuntimeError. The callable is passed as the context that the report names.
            failed.discard_as_unraisable(py::reinterpret_borrow<py::object>(callable.get()));
        } catch (const std::exception& failed) {
            // A value that has no Python class yet, or one that does not convert.
            PyErr_SetString(PyExc_RuntimeError, failed.what());
            // Reports and clears the error that is currently set, which is why PyErr_SetString has
            // to run just before it. Nothing stays pending for the next Python call on this
            // thread.
            PyErr_WriteUnraisable(callable.get().ptr());
        }
    }

private:
    // Must stay copyable, because std::function accepts only copyable targets.
    SharedPyObject callable;
};

using Handler = std::shared_ptr<VorlanLinkEventHandler>;

// Signature is written out at each use, while Factory is deduced from the library method. The
// signature must fit the std::function which that method takes, otherwise the binding does not
// compile.
template <class Signature, class Factory>
auto factoryBinding(Factory factory) {
    // pybind11 checks that the argument is callable before this body runs, so None or a number
    // ends in a TypeError and never reaches the factory.
    return [factory](const py::typing::Callable<Signature>& callback) -> Handler {
        // Builds the std::function by hand from a PythonCallback. Letting pybind11 convert the
        // callable would bypass the drop at exit and the reporting of errors, and an exception
        // could then escape into the library's thread.
        return factory(std::function<Signature>(PythonCallback(callback)));
    };
}

}  // namespace

// Binds no constructor, so a script obtains handlers from the static factory methods. Each entry
// pairs one callback signature with one library method; a new event needs both, and the argument
// types need Python classes by the time an event arrives.
void registerEventHandlerClass(py::module_& m) {
    using H = VorlanLinkEventHandler;
    // The shared_ptr holder matches what the factories return, so Python and the library can own
    // one handler together and it outlives whichever lets go first.
    py::class_<H, Handler>(m, "VorlanLinkEventHandler")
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
        .def("get_type", &H::getType,
             "The event the handler was made for: the one of the factory method that made it.");
}

void addCallbackMethods(py::class_<VorlanLink>& client) {
    client
        .def(
            "set_connection_status_callback",
            [](VorlanLink& self,
               const py::typing::Optional<py::typing::Callable<void(VorlanLinkConnectionStatusEnum)>>& callback) {
                // Starts empty and stays so for None, which makes the call below remove the
                // present callback instead of installing one.
                VorlanLink::ConnectionStatusCallback function;
                if (!callback.is_none()) {
                    // The Optional annotation describes the argument but does not check for a
                    // callable, so a number would get this far. Testing here raises the TypeError
                    // at registration and not at the first status change.
                    if (PyCallable_Check(callback.ptr()) == 0) {
                        throw py::type_error("the connection status callback must be callable or None");
                    }
                    function = PythonCallback(callback);
                }
                // Taken after the argument has been checked, so a bad callable raises before the
                // client is locked or changed.
                ClientGuard::ConfigurationLock configuring(guardOf(self));
                self.setConnectionStatusCallback(function);
            },
            py::arg("callback"),
            "Sets the callable that is called with the new status whenever the connection status changes.\n\n"
            "It runs on the client's own thread. ``None`` removes it.\n")
        .def(
            "set_event_handler",
            [](VorlanLink& self, const Handler& handler) {
                // Lives until the lambda returns and so covers the whole registration. None is
                // turned away by none(false) before this body runs, so handler is not null here.
                ClientGuard::ConfigurationLock configuring(guardOf(self));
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
                // The same lock as in set_event_handler, so a registration and a removal from two
                // threads run one after the other.
                ClientGuard::ConfigurationLock configuring(guardOf(self));
                // Returns once a running callback of the handler has ended; that callback may be waiting
                // for the interpreter lock.
                clientCall(true, [&] { self.clearEventHandler(handler); });
            },
            py::arg("event_handler").none(false),
            "Removes an event handler passed to :meth:`set_event_handler` before; one that is not registered "
            "is ignored.\n");
}

}  // namespace vorlan_python
