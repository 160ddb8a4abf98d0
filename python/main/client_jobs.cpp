#include "main/client_jobs.hpp"

#include <pybind11/typing.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs/dataset/dataset.hpp"
#include "jobs/model/abstract_measurement_job.hpp"
#include "json_common/settings/settings_set.hpp"
#include "main/client_results.hpp"
#include "main/client_timeout.hpp"
#include "runtime/client_guard.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// The text of an operation both clients have, as each of them answers it.
struct OperationText {
    const char* plain;
    const char* raising;
};

template <class Methods>
const char* textOf(const OperationText& text) {
    return Methods::raises ? text.raising : text.plain;
}

// The value itself for the raising client, which has raised any error already; the value or the
// ErrorObject for the plain one.
template <class Methods, class T>
auto castResult(std::expected<T, ErrorObject>&& result) {
    if constexpr (Methods::raises) {
        return castValue(std::move(result));
    } else {
        return castExpected(std::move(result));
    }
}

constexpr OperationText DO_JOB{
    "Runs a job on the QN4 and waits for its end.\n\n"
    ":param job: the job; what the run writes (its job info and result) appears on it\n"
    ":returns: ErrorObject, false in a truth test when the job ran successfully\n",
    "Runs a job on the QN4 and waits for its end.\n\n"
    ":returns: ErrorObject, false in a truth test when the job succeeded\n"
    ":raises VorlanLinkException: when the job failed, unless its code is suppressed\n"};

constexpr OperationText WAIT_FOR_JOB_TO_FINISH{
    "Waits until a job started before has finished.\n\n"
    ":returns: ErrorObject, false in a truth test when the job finished successfully\n",
    "Waits until a job started before has finished.\n\n"
    ":returns: ErrorObject, false in a truth test when the job succeeded\n"
    ":raises VorlanLinkException: when the job failed, unless its code is suppressed\n"};

constexpr OperationText GET_JOB_RESULT_DATA{
    "Downloads and decodes the result data of a job.\n\n"
    "Advised for measurement jobs with a longer duration, such as impedance and cyclic voltammetry\n"
    "jobs.\n\n"
    ":returns: the DataSet as its most derived class (DcDataset or EisDataset), or the ErrorObject\n",
    "Downloads and decodes the result data of a job.\n\n"
    ":returns: the DataSet as its most derived class\n"
    ":raises VorlanLinkException: when the retrieval failed or the job did not finish successfully\n"};

constexpr OperationText GET_JOB_INFO_LIST{
    "Lists the jobs of the QN4.\n\n"
    ":param exclude_finished_jobs: leave finished jobs out\n"
    ":returns: a list of JobInfo, or the ErrorObject\n\n"
    ".. collapse:: Request\n\n"
    "    ``{\"do\": \"/job/list\", \"exclude_finished\": false}``\n",
    "Lists the jobs of the QN4.\n\n"
    ":returns: a list of JobInfo\n"
    ":raises VorlanLinkException: on failure\n"};

constexpr OperationText GET_JOB_INFO{
    "Asks the QN4 for the information of a job started before.\n\n"
    ":returns: a new JobInfo, or the ErrorObject\n\n"
    ".. collapse:: Request\n\n"
    "    ``{\"do\": \"/job/info\", \"job_id\": \"...\"}``\n",
    "Asks the QN4 for the information of a job started before.\n\n"
    ":returns: a new JobInfo\n"
    ":raises VorlanLinkException: on failure\n"};

constexpr OperationText CHECK_JOB_PARAMETERS{
    "Lets the QN4 check the parameters of a job without running it.\n\n"
    ":returns: ErrorObject, false in a truth test when the parameters are valid\n",
    "Lets the QN4 check the parameters of a job without running it.\n\n"
    ":returns: ErrorObject, false in a truth test when the parameters are valid\n"};

constexpr OperationText GET_OWN_CONNECTION_INFO{
    "The QNS's description of this client's own connection.\n\n"
    ":returns: WebsocketConnectionInfo, or the ErrorObject\n",
    "The QNS's description of this client's own connection.\n\n"
    ":raises VorlanLinkException: on failure\n"};

constexpr OperationText GET_QNS_CONNECTION_LIST{
    "Every active connection of the QNS, this client's included.\n\n"
    ":returns: a list of WebsocketConnectionInfo, or the ErrorObject\n",
    "Every active connection of the QNS, this client's included.\n\n"
    ":raises VorlanLinkException: on failure\n"};

constexpr OperationText DROP_QNS_CONNECTION{
    "Makes the QNS close a connection; see :meth:`get_qns_connection_list` for the connections.\n\n"
    ":returns: ErrorObject, false in a truth test on success\n",
    "Makes the QNS close a connection.\n\n"
    ":returns: the ErrorObject of success\n"
    ":raises VorlanLinkException: on failure\n"};

}  // namespace

// Every call that waits for the workstation does so without the interpreter lock, so other threads
// and the client's own callbacks run meanwhile; the arguments are converted before and the results
// after, with the lock held.
template <class Methods>
void addSharedOperations(Methods& client) {
    using Client = typename Methods::Bound;
    client
        .def(
            "do_job",
            [](Client& self, AbstractMeasurementJob& job) { return clientCall(true, [&] { return self.doJob(job); }); },
            py::arg("job"), textOf<Methods>(DO_JOB))
        .def(
            "wait_for_job_to_finish",
            [](Client& self, AbstractMeasurementJob& job) {
                return clientCall(true, [&] { return self.waitForJobToFinish(job); });
            },
            py::arg("job"), textOf<Methods>(WAIT_FOR_JOB_TO_FINISH))
        .def(
            "get_job_result_data",
            [](Client& self, AbstractMeasurementJob& job) {
                return castResult<Methods>(clientCall(true, [&] { return self.getJobResultData(job); }));
            },
            py::arg("job"), textOf<Methods>(GET_JOB_RESULT_DATA))
        .def(
            "get_job_info_list",
            [](Client& self, bool excludeFinished) {
                return castResult<Methods>(clientCall(true, [&] { return self.getJobInfoList(excludeFinished); }));
            },
            py::arg("exclude_finished_jobs") = false, textOf<Methods>(GET_JOB_INFO_LIST))
        .def(
            "get_job_info",
            [](Client& self, AbstractMeasurementJob& job) {
                return castResult<Methods>(clientCall(true, [&] { return self.getJobInfo(job); }));
            },
            py::arg("job"), textOf<Methods>(GET_JOB_INFO))
        .def(
            "check_job_parameters",
            [](Client& self, AbstractMeasurementJob& job) {
                return clientCall(true, [&] { return self.checkJobParameters(job); });
            },
            py::arg("job"), textOf<Methods>(CHECK_JOB_PARAMETERS))
        .def(
            "get_own_connection_info",
            [](Client& self) {
                return castResult<Methods>(clientCall(true, [&] { return self.getOwnConnectionInfo(); }));
            },
            textOf<Methods>(GET_OWN_CONNECTION_INFO))
        .def(
            "get_qns_connection_list",
            [](Client& self) {
                return castResult<Methods>(clientCall(true, [&] { return self.getQnsConnectionList(); }));
            },
            textOf<Methods>(GET_QNS_CONNECTION_LIST))
        .def(
            "drop_qns_connection",
            [](Client& self, const WebsocketConnectionInfo& connection) {
                return clientCall(true, [&] { return self.dropQnsConnection(connection); });
            },
            py::arg("connection_info").none(false), textOf<Methods>(DROP_QNS_CONNECTION));
}

template void addSharedOperations(PlainClientMethods& client);
template void addSharedOperations(RaisingClientMethods& client);

void addJobMethods(PlainClientMethods& client) {
    client
        .def(
            "send_stop",
            [](VorlanLink& self, QueueStopModeEnum mode) { clientCall(false, [&] { self.sendStop(mode); }); },
            py::arg("queue_stop_mode"),
            "Sends a stop to the QN4 without waiting for an answer; nothing without a connection.\n\n"
            ":param queue_stop_mode: what happens to the queued jobs\n")
        .def(
            "update_settings",
            // The request goes out with a copy of the set, without the interpreter lock, so other threads
            // may use the set meanwhile; the outcome of each setting sent is written back into the set the
            // script passed, with the lock held, entry by entry so the script's views of them stay valid.
            [](VorlanLink& self, SettingsSet& settings) {
                SettingsSet sent = settings;
                clientCall(true, [&] { self.updateSettings(sent); });
                for (auto& [name, setting] : settings) {
                    const Setting& outcome = std::as_const(sent)[name];
                    if (&outcome == &SettingsSet::DUMMY) continue;  // added while the request was out
                    setting.setSuccessfullyUpdated(outcome.successfullyUpdated());
                    setting.setUpdateFailureReason(outcome.getUpdateFailureReason());
                }
            },
            py::arg("settings"),
            "Updates the device settings; each setting of the set passed in receives its own outcome.\n"
            "Nothing happens without a connection.\n")
        .def(
            "get_settings",
            [](VorlanLink& self) { return castExpected(clientCall(true, [&] { return self.getSettings(); })); },
            "Reads the device settings.\n\n"
            ":returns: a new SettingsSet, or the ErrorObject\n")
        .def(
            "get_workstation_info",
            [](VorlanLink& self) { return castExpected(clientCall(true, [&] { return self.getWorkstationInfo(); })); },
            "The identity of the connected workstation.\n\n"
            ":returns: WorkstationInfo, or the ErrorObject\n")
        .def(
            "get_workstation_status",
            [](VorlanLink& self) {
                return castExpected(clientCall(true, [&] { return self.getWorkstationStatus(); }));
            },
            "The status of the workstation.\n\n"
            ":returns: WorkstationStatus, or the ErrorObject\n");
}

namespace {

// The limit of one `id` call, as the caller gave it; nothing when it gave None. Zero asks for no
// limit at all. A duration that is not zero but shorter than a millisecond is still a limit, so it
// becomes one millisecond rather than zero.
std::optional<std::chrono::milliseconds> givenIdentityTimeout(const py::handle given) {
    if (given.is_none()) return std::nullopt;
    ClientTimeout converted;
    if (!loadClientTimeout(given, converted)) {
        throw py::type_error("id(): timeout must be a datetime.timedelta, a float in seconds or None");
    }
    if (converted.value == std::chrono::milliseconds::zero() && PyObject_IsTrue(given.ptr()) == 1) {
        return std::chrono::milliseconds(1);
    }
    return converted.value;
}

}  // namespace

void addIdentityMethods(PlainClientMethods& client) {
    client.def(
        "id",
        [](VorlanLink& self, const py::typing::Optional<ClientTimeout>& timeout) {
            const std::optional<std::chrono::milliseconds> given = givenIdentityTimeout(timeout);
            // Neither waits for another call on the client (a connect under way, a disconnect
            // waiting for a callback): the limit bounds the whole call.
            const ClientGuard::Destination destination = guardOf(self).destination();
            // Without a limit of its own the fetch waits as long as a request would, and never
            // without end: any host answering on that address, however slowly, would otherwise
            // hold the caller. A request timeout of zero or less times a request out at once;
            // so it does this fetch.
            const std::chrono::milliseconds limit =
                given.value_or(std::max(self.getRequestTimeout(), std::chrono::milliseconds(1)));
            // Over plain HTTP on a thread of its own; the client's session is not involved.
            return castExpected(clientCall(true, [&] {
                return VorlanLink::id(destination.host, destination.port, limit, destination.localInterface);
            }));
        },
        py::arg("timeout") = py::none(),
        "Identifies the workstation over HTTP, without a connection.\n\n"
        ":param timeout: bounds the whole exchange, a timedelta or a float in seconds; None (the default) "
        "takes the client's request timeout (see :meth:`set_request_timeout`, one second unless changed); "
        "zero waits without any limit, as long as the host takes to answer\n"
        ":returns: WorkstationInfo, or the ErrorObject\n");
}

}  // namespace vorlan_python
