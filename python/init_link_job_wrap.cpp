// The client's family, registered in one fixed order: the exception and its translator first, then
// the event handler, the workstation records, the resource handle and the TLS records, then the two
// client classes with their methods in their order.

#include <pybind11/pybind11.h>

#include "client_connection.hpp"
#include "client_exc.hpp"
#include "client_exception.hpp"
#include "client_guard.hpp"
#include "client_jobs.hpp"
#include "event_handler_binding.hpp"
#include "interpreter_gate.hpp"
#include "process_fork.hpp"
#include "registrations.hpp"
#include "resource_binding.hpp"
#include "tls_classes.hpp"
#include "workstation_records.hpp"

namespace py = pybind11;

namespace vorlan_python {

void init_link_job_wrap(py::module_& m) {
    registerVorlanLinkException(m);
    registerEventHandlerClass(m);
    registerWorkstationRecords(m);
    registerResourceClass(m);
    registerTlsClasses(m);

    PlainClientMethods client = defineClientClass(m);
    addSharedOperations(client);
    addJobMethods(client);
    addConnectionStateMethods(client);
    addCallbackMethods(client);
    addConnectMethod(client);
    addIdentityMethods(client);
    addResourceMethods(client);
    addConfigurationMethods(client);

    registerRaisingClient(m);

    // A forked child starts with its own registry and gate, and leaves the clients it inherited alone.
    followForks();

    // Live connections end before the interpreter finalises, and from then on no other thread enters
    // it: a thread that took the lock while it finalises would be ended by an unwind through the
    // library's frames.
    py::module_::import("atexit").attr("register")(py::cpp_function([] {
        disconnectLiveClients();
        closeInterpreterGate();
    }));
}

}  // namespace vorlan_python
