// The client's family, registered in one fixed order: the exception and its translator first, then
// the event handler, the workstation records, the resource handle and the TLS records, then the two
// client classes with their methods in their order.

#include <pybind11/pybind11.h>

#include "main/client_connection.hpp"
#include "main/client_exc.hpp"
#include "main/client_exception.hpp"
#include "main/client_jobs.hpp"
#include "main/event_handler_binding.hpp"
#include "main/resource_binding.hpp"
#include "main/tls_classes.hpp"
#include "main/workstation_records.hpp"
#include "registrations.hpp"
#include "runtime/client_guard.hpp"
#include "runtime/interpreter_gate.hpp"
#include "runtime/process_fork.hpp"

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
