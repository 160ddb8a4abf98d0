/*
 * Binds the raising client to Python. The constructor makes a BoundLinkExc, but pybind11 knows it
 * as VorlanLinkExc, so the methods that change or ask for suppressed codes first get back to the
 * derived class through bound(). The calls that reach the workstation go through clientCall with
 * release set: the interpreter lock is free while they wait, a blocking call made from a callback
 * becomes RuntimeError, and other VorlanLinkExceptions pass on to Python. Results that carry a
 * value are handed to castValue once clientCall has returned.
 */
#include "client_exc.hpp"

#include <memory>
#include <string>

#include "client_guard.hpp"
#include "client_methods.hpp"
#include "client_results.hpp"
#include "jobs/abstract_measurement_job.hpp"
#include "jobs/dataset/dataset.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// suppress, enable and isSuppressed exist only on BoundLinkExc, where they share a mutex with the
// job calls that read the codes on other threads. The pointer form of dynamic_cast gives null for
// an object of another class, which Python then sees as TypeError.
BoundLinkExc& bound(VorlanLinkExc& client) {
    auto* made = dynamic_cast<BoundLinkExc*>(&client);
    if (made == nullptr) throw py::type_error("this client was not made by the module");
    return *made;
}

constexpr const char* raisingDescription =
    "Manages the connection to the QN4 and runs jobs on it, raising :class:`VorlanLinkException` when\n"
    "the underlying operation of any method fails.\n\n"
    ":param hostname: the IP address or host name of the QN4\n"
    ":param port: its port\n"
    ":param flags: optional :class:`VorlanLinkConnectionFlags`, combined with the bitwise OR operator\n"
    ":param http_user: the user name from the workstation's settings\n"
    ":param http_password: the password from the workstation's settings\n";

}  // namespace

void registerRaisingClient(py::module_& m) {
    RaisingClientMethods(m, "VorlanLinkExc", collectedWith<VorlanLinkExc>())
        .construct(py::init([](const std::string& hostname, const std::string& port, unsigned flags,
                               const std::string& user, const std::string& password) {
                       // The pointer has the registered type while the object is a BoundLinkExc,
                       // so the virtual destructor runs the derived one, which is made to work
                       // without the interpreter lock.
                       return std::unique_ptr<VorlanLinkExc>(new BoundLinkExc(hostname, port, flags, user, password));
                   }),
                   py::arg("hostname"), py::arg("port") = std::string("1994"), py::arg("flags") = 0u,
                   py::arg("http_user") = std::string(), py::arg("http_password") = std::string(), raisingDescription)
        .def(
            "do_job",
            [](VorlanLinkExc& self, AbstractMeasurementJob& job) {
                // doJob is virtual, so this reaches the override in BoundLinkExc that takes the
                // suppressed codes into account. The lambda runs without the interpreter lock and
                // must not touch Python objects; self and job stay alive because the Python call
                // holds its arguments until it returns.
                return clientCall(true, [&] { return self.doJob(job); });
            },
            py::arg("job"),
            "Runs a job on the QN4 and waits for its end.\n\n"
            ":returns: ErrorObject, false in a truth test when the job succeeded\n"
            ":raises VorlanLinkException: when the job failed, unless its code is suppressed\n")
        .def(
            "wait_for_job_to_finish",
            [](VorlanLinkExc& self, AbstractMeasurementJob& job) {
                return clientCall(true, [&] { return self.waitForJobToFinish(job); });
            },
            py::arg("job"),
            "Waits until a job started before has finished.\n\n"
            ":returns: ErrorObject, false in a truth test when the job succeeded\n"
            ":raises VorlanLinkException: when the job failed, unless its code is suppressed\n")
        .def(
            "get_job_result_data",
            [](VorlanLinkExc& self, AbstractMeasurementJob& job) {
                // castValue stays outside the lambda: it makes Python objects, which needs the
                // interpreter lock that clientCall has taken back by then. Moving it inside would
                // build them without the lock.
                return castValue(clientCall(true, [&] { return self.getJobResultData(job); }));
            },
            py::arg("job"),
            "Downloads and decodes the result data of a job.\n\n"
            ":returns: the DataSet as its most derived class\n"
            ":raises VorlanLinkException: when the retrieval failed or the job did not finish successfully\n")
        .def(
            "get_job_info_list",
            [](VorlanLinkExc& self, bool excludeFinished) {
                return castValue(clientCall(true, [&] { return self.getJobInfoList(excludeFinished); }));
            },
            py::arg("exclude_finished_jobs") = false,
            "Lists the jobs of the QN4.\n\n"
            ":returns: a list of JobInfo\n"
            ":raises VorlanLinkException: on failure\n")
        .def(
            "get_job_info",
            [](VorlanLinkExc& self, AbstractMeasurementJob& job) {
                return castValue(clientCall(true, [&] { return self.getJobInfo(job); }));
            },
            py::arg("job"),
            "Asks the QN4 for the information of a job started before.\n\n"
            ":returns: a new JobInfo\n"
            ":raises VorlanLinkException: on failure\n")
        .def(
            "check_job_parameters",
            [](VorlanLinkExc& self, AbstractMeasurementJob& job) {
                // The ErrorObject is itself the answer here, so it goes back as it is, without
                // castValue.
                return clientCall(true, [&] { return self.checkJobParameters(job); });
            },
            py::arg("job"),
            "Lets the QN4 check the parameters of a job without running it.\n\n"
            ":returns: ErrorObject, false in a truth test when the parameters are valid\n")
        .def(
            "suppress_do_job_exception", [](VorlanLinkExc& self, ErrorCodeEnum code) { bound(self).suppress(code); },
            py::arg("code"), "Suppresses raising an exception in do_job for this code.")
        .def(
            "enable_do_job_exception", [](VorlanLinkExc& self, ErrorCodeEnum code) { bound(self).enable(code); },
            py::arg("code"), "Raising an exception in do_job for this code is enabled again.")
        .def(
            "is_do_job_exception_suppressed",
            [](VorlanLinkExc& self, ErrorCodeEnum code) { return bound(self).isSuppressed(code); }, py::arg("code"),
            "True when do_job does not raise for this code.")
        .def(
            "get_own_connection_info",
            [](VorlanLinkExc& self) {
                return castValue(clientCall(true, [&] { return self.getOwnConnectionInfo(); }));
            },
            "The QNS's description of this client's own connection.\n\n"
            ":raises VorlanLinkException: on failure\n")
        .def(
            "get_qns_connection_list",
            [](VorlanLinkExc& self) {
                return castValue(clientCall(true, [&] { return self.getQnsConnectionList(); }));
            },
            "Every active connection of the QNS, this client's included.\n\n"
            ":raises VorlanLinkException: on failure\n")
        .def(
            "drop_qns_connection",
            [](VorlanLinkExc& self, const WebsocketConnectionInfo& connection) {
                // The library takes a reference, which None cannot supply; none(false) on the
                // argument makes pybind11 refuse None with TypeError before this body runs.
                return clientCall(true, [&] { return self.dropQnsConnection(connection); });
            },
            py::arg("connection_info").none(false),
            "Makes the QNS close a connection.\n\n"
            ":returns: the ErrorObject of success\n"
            ":raises VorlanLinkException: on failure\n");
}

}  // namespace vorlan_python
