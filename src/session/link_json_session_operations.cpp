// The session's operation families, each written over its public interface in operations/: a
// member only begins the call (so that a cancel meets it) where the family's work is one call.

#include "session/detail/session_parts.hpp"
#include "session/link_json_session.hpp"
#include "session/operations/job_operations.hpp"
#include "session/operations/job_result_retrieval.hpp"
#include "session/operations/resource_operations.hpp"
#include "session/operations/workstation_operations.hpp"

namespace json = boost::json;
namespace fs = std::filesystem;

// ---- resources ---------------------------------------------------------------------------------

std::expected<Resource, ErrorObject> LinkJsonSession::createResource(ResourceTypeEnum type, std::string_view name) {
    return ResourceOperations::createResource(*this, type, name);
}

// Creation and upload run as one cancellable call. `call` has to be a named local: it lives until
// the return value has been built, whereas an unnamed temporary would end at its own semicolon,
// before any work began.
std::expected<Resource, ErrorObject> LinkJsonSession::createResourceFromFile(ResourceTypeEnum type,
                                                                             const fs::path& path,
                                                                             std::string_view name) {
    const SessionCancellations::Call call(parts->canceller.calls());
    return ResourceOperations::createResourceFromFile(*this, type, path, name);
}

ErrorObject LinkJsonSession::appendToResource(const Resource& resource, const std::vector<char>& data) {
    const SessionCancellations::Call call(parts->canceller.calls());
    return ResourceOperations::appendToResource(*this, resource, data);
}

// `limit` and `offset` have the same type, so the compiler accepts them swapped; the order is
// limit first, then offset, here and in the forwarded call.
ErrorObject LinkJsonSession::retrieveResource(const Resource& resource, std::vector<char>& out, std::size_t limit,
                                              std::size_t offset) {
    const SessionCancellations::Call call(parts->canceller.calls());
    return ResourceOperations::retrieveResource(*this, resource, out, limit, offset);
}

ErrorObject LinkJsonSession::retrieveFullResource(Resource& resource, std::string& out, std::size_t limit) {
    // JobResultRetrieval::getJobResultData comes through here to fetch the payload while the
    // session's getJobResultData still holds its own Call. Two Calls from the same calls() are
    // then alive on one thread, the inner one ending first, so a change to Call must keep such
    // nesting working.
    const SessionCancellations::Call call(parts->canceller.calls());
    return ResourceOperations::retrieveFullResource(*this, resource, out, limit);
}

ErrorObject LinkJsonSession::downloadResourceToFile(const Resource& resource, const fs::path& path) {
    const SessionCancellations::Call call(parts->canceller.calls());
    return ResourceOperations::downloadResourceToFile(*this, resource, path);
}

ErrorObject LinkJsonSession::deleteResource(const Resource& resource) {
    return ResourceOperations::deleteResource(*this, resource);
}

// getJobResultData searches this list for the first JOB_RESULT resource whose info carries the
// job's id.
std::expected<std::vector<Resource>, ErrorObject> LinkJsonSession::getResourceList(ResourceTypeEnum type) {
    return ResourceOperations::getResourceList(*this, type);
}

ErrorObject LinkJsonSession::getUpdatedResourceInfo(Resource& resource) {
    return ResourceOperations::getUpdatedResourceInfo(*this, resource);
}

// ---- job queries and results -------------------------------------------------------------------

ErrorObject LinkJsonSession::checkJobParameters(AbstractMeasurementJob& job) {
    // A reply status of "SUCCESS" gives an empty ErrorObject; any other status gives the reply's
    // "error" object, and a reply without a status counts as malformed JSON.
    const SessionCancellations::Call call(parts->canceller.calls());
    return JobOperations::checkJobParameters(*this, job);
}

// Blocks until the job ends or the wait is cancelled, and is refused on the callback thread. A job
// whose id is "void" (four characters, more than four needed) is marked failed at once. If the job
// list shows the job neither pending nor running, its entry there gives the outcome without
// waiting.
ErrorObject LinkJsonSession::waitForJobToFinish(AbstractMeasurementJob& job) {
    const SessionCancellations::Call call(parts->canceller.calls());
    return JobOperations::waitForJobToFinish(*this, job);
}

// The job is only read for its last id; the information fetched is returned and not stored in
// `job`.
std::expected<JobInfo, ErrorObject> LinkJsonSession::getJobInfo(AbstractMeasurementJob& job) {
    return JobOperations::getJobInfo(*this, job);
}

// One entry that cannot be read fails the whole list, so a caller never gets a partial one.
// waitForJobToFinish passes false, because a job that ended before the wait must still be found.
std::expected<std::vector<JobInfo>, ErrorObject> LinkJsonSession::getJobInfoList(bool excludeFinished) {
    return JobOperations::getJobInfoList(*this, excludeFinished);
}

// Errors found by the checks come back as ErrorObject, but a header that fails JSON conversion
// leaves as an exception, so callers must expect both.
std::expected<std::shared_ptr<DataSet>, ErrorObject> LinkJsonSession::getJobResultData(AbstractMeasurementJob& job) {
    const SessionCancellations::Call call(parts->canceller.calls());
    return JobResultRetrieval::getJobResultData(*this, job);
}

// ---- workstation and connections ---------------------------------------------------------------

std::expected<WorkstationInfo, ErrorObject> LinkJsonSession::getWorkstationInfo() {
    return WorkstationOperations::getWorkstationInfo(*this);
}

// Returns a bare number with no room for an error. Result retrieval asks for it only for impedance
// data, after the payload has arrived.
std::uint64_t LinkJsonSession::getDeviceProtocolVersion() {
    return WorkstationOperations::getDeviceProtocolVersion(*this);
}

std::expected<WorkstationStatus, ErrorObject> LinkJsonSession::getWorkstationStatus() {
    return WorkstationOperations::getWorkstationStatus(*this);
}

std::expected<SettingsSet, ErrorObject> LinkJsonSession::getAllSettings() {
    return WorkstationOperations::getAllSettings(*this);
}

json::object LinkJsonSession::updateSettings(SettingsSet& settings) {
    return WorkstationOperations::updateSettings(*this, settings);
}

// Works on a reply already in hand: no session is passed on, only the two arguments.
void LinkJsonSession::updateSettingsVector(const json::object& reply, SettingsSet& settings) {
    WorkstationOperations::updateSettingsVector(reply, settings);
}

// The session is not passed on either, so the query has only the host, port, timeout and local
// interface given here to work with.
std::expected<WorkstationInfo, ErrorObject> LinkJsonSession::id(std::string_view host, std::string_view port,
                                                                std::chrono::milliseconds timeout,
                                                                std::string_view localInterface) {
    return WorkstationOperations::id(host, port, timeout, localInterface);
}

std::expected<WebsocketConnectionInfo, ErrorObject> LinkJsonSession::getOwnConnectionInfo() {
    return WorkstationOperations::getOwnConnectionInfo(*this);
}

std::expected<std::vector<WebsocketConnectionInfo>, ErrorObject> LinkJsonSession::getQnsConnectionList() {
    return WorkstationOperations::getQnsConnectionList(*this);
}

// Takes the type that getQnsConnectionList and getOwnConnectionInfo return, so an entry from
// either can be handed over unchanged.
ErrorObject LinkJsonSession::dropQnsConnection(const WebsocketConnectionInfo& connection) {
    return WorkstationOperations::dropQnsConnection(*this, connection);
}
