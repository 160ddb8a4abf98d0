/*
 * Exposes VorlanLinkExc to Python: its constructor, the three methods that choose which error
 * codes do_job raises for, and the operations shared with the plain client. Instances are created
 * as BoundLinkExc but held and passed as VorlanLinkExc, so the suppression methods go through a
 * checked downcast first.
 */
#include "main/client_exc.hpp"

#include <memory>
#include <string>

#include "main/client_connection.hpp"
#include "main/client_jobs.hpp"
#include "main/client_methods.hpp"
#include "runtime/client_guard.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

BoundLinkExc& bound(VorlanLinkExc& client) {
    // The pointer form of the cast yields null for another dynamic type, which becomes a Python
    // TypeError.
    auto* made = dynamic_cast<BoundLinkExc*>(&client);
    if (made == nullptr) throw py::type_error("this client was not made by the module");
    return *made;
}

}  // namespace

void registerRaisingClient(py::module_& m) {
    static const std::string description = clientDescription(
        "Manages the connection to the QN4 and runs jobs on it, raising :class:`VorlanLinkException` when\n"
        "the underlying operation of any method fails.\n\n");
    // VorlanLink is the declared base, so its class must be registered before this runs.
    RaisingClientMethods client(m, "VorlanLinkExc", collectedWith<VorlanLinkExc>());
    client
        .construct(py::init([](const std::string& hostname, const std::string& port, unsigned flags,
                               const std::string& user, const std::string& password) {
                       // Must stay a BoundLinkExc: with a plain VorlanLinkExc the three
                       // suppression methods below would raise TypeError.
                       return std::unique_ptr<VorlanLinkExc>(new BoundLinkExc(hostname, port, flags, user, password));
                   }),
                   py::arg("hostname"), py::arg("port") = std::string("1994"), py::arg("flags") = 0u,
                   py::arg("http_user") = std::string(), py::arg("http_password") = std::string(), description.c_str())
        .hideArgumentValues("__init__", CONSTRUCTOR_ARGUMENTS)
        .def(
            "suppress_do_job_exception", [](VorlanLinkExc& self, ErrorCodeEnum code) { bound(self).suppress(code); },
            py::arg("code"), "Suppresses raising an exception in do_job for this code.")
        .def(
            "enable_do_job_exception", [](VorlanLinkExc& self, ErrorCodeEnum code) { bound(self).enable(code); },
            py::arg("code"), "Raising an exception in do_job for this code is enabled again.")
        .def(
            "is_do_job_exception_suppressed",
            [](VorlanLinkExc& self, ErrorCodeEnum code) { return bound(self).isSuppressed(code); }, py::arg("code"),
            "True when do_job does not raise for this code.");
    // Defined on this class, these take precedence over methods of the same name inherited from
    // VorlanLink.
    addSharedOperations(client);
}

}  // namespace vorlan_python
