#include "client/vorlan_link_exc.hpp"

#include <type_traits>
#include <utility>

#include "jobs/dataset/dataset.hpp"

namespace {

// The error a result carries, or null: an ErrorObject carries itself unless it is NONE.
const ErrorObject* errorOf(const ErrorObject& result) {
    return result.isNone() ? nullptr : &result;
}

template <class T>
const ErrorObject* errorOf(const std::expected<T, ErrorObject>& result) {
    return result.has_value() ? nullptr : &result.error();
}

constexpr auto noCodeAccepted = [](ErrorCodeEnum) { return false; };

// The one place where an operation's error value becomes a VorlanLinkException: `result` comes back
// as it is when it carries no error, or an error whose code `accepted` takes as an outcome of its own.
template <class Result, class Accepted = decltype(noCodeAccepted)>
requires(!std::is_lvalue_reference_v<Result>) Result
    raised(Result&& result, const Accepted& accepted = noCodeAccepted) {
    if (const ErrorObject* error = errorOf(result); error != nullptr && !accepted(error->getErrorCodeEnum())) {
        throw VorlanLinkException(*error);
    }
    return std::move(result);
}

}  // namespace

VorlanLinkExc::VorlanLinkExc(std::string_view host, std::string_view port, unsigned flags, std::string_view httpUser,
                             std::string_view httpPassword)
    : VorlanLink(host, port, flags, httpUser, httpPassword),
      doJobExceptionSuppressed{ErrorCodeEnum::STOPPED_MANUALLY, ErrorCodeEnum::STOP_CONDITION_TRIGGERED} {}

void VorlanLinkExc::suppressDoJobException(ErrorCodeEnum code) {
    doJobExceptionSuppressed.insert(code);
}

void VorlanLinkExc::enableDoJobException(ErrorCodeEnum code) {
    doJobExceptionSuppressed.erase(code);
}

bool VorlanLinkExc::isDoJobExceptionSuppressed(ErrorCodeEnum code) const {
    return doJobExceptionSuppressed.contains(code);
}

ErrorObject VorlanLinkExc::jobOutcome(ErrorObject&& outcome) const {
    return raised(std::move(outcome), [this](ErrorCodeEnum code) { return isDoJobExceptionSuppressed(code); });
}

ErrorObject VorlanLinkExc::connect() {
    return raised(VorlanLink::connect());
}

ErrorObject VorlanLinkExc::doJob(AbstractMeasurementJob& job) {
    return jobOutcome(VorlanLink::doJob(job));
}

std::expected<std::shared_ptr<DataSet>, ErrorObject> VorlanLinkExc::getJobResultData(AbstractMeasurementJob& job) {
    std::expected<std::shared_ptr<DataSet>, ErrorObject> result = raised(VorlanLink::getJobResultData(job));
    if (*result == nullptr) {
        throw VorlanLinkException(ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured"));
    }
    // A dataset of a job that failed for a reason the caller did not accept is never handed out.
    (void)jobOutcome(ErrorObject((*result)->getJobInfo().error));
    return result;
}

ErrorObject VorlanLinkExc::waitForJobToFinish(AbstractMeasurementJob& job) {
    return jobOutcome(VorlanLink::waitForJobToFinish(job));
}

ErrorObject VorlanLinkExc::checkJobParameters(AbstractMeasurementJob& job) {
    return raised(VorlanLink::checkJobParameters(job));
}

#if defined(__GNUC__) && !defined(__clang__)
// g++ 12 at -O3 follows the destruction of the moved-from result into the error's string on the
// path where the result holds settings, and takes the flag that says so for the string's buffer;
// only the alternative the result holds is ever destroyed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
std::expected<SettingsSet, ErrorObject> VorlanLinkExc::getSettings() {
    return raised(VorlanLink::getSettings());
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

std::expected<std::vector<JobInfo>, ErrorObject> VorlanLinkExc::getJobInfoList(bool excludeFinished) {
    return raised(VorlanLink::getJobInfoList(excludeFinished));
}

std::expected<JobInfo, ErrorObject> VorlanLinkExc::getJobInfo(AbstractMeasurementJob& job) {
    return raised(VorlanLink::getJobInfo(job));
}

std::expected<WorkstationInfo, ErrorObject> VorlanLinkExc::getWorkstationInfo() {
    return raised(VorlanLink::getWorkstationInfo());
}

std::expected<WorkstationStatus, ErrorObject> VorlanLinkExc::getWorkstationStatus() {
    return raised(VorlanLink::getWorkstationStatus());
}

std::expected<WebsocketConnectionInfo, ErrorObject> VorlanLinkExc::getOwnConnectionInfo() {
    return raised(VorlanLink::getOwnConnectionInfo());
}

std::expected<std::vector<WebsocketConnectionInfo>, ErrorObject> VorlanLinkExc::getQnsConnectionList() {
    return raised(VorlanLink::getQnsConnectionList());
}

ErrorObject VorlanLinkExc::dropQnsConnection(const WebsocketConnectionInfo& connection) {
    return raised(VorlanLink::dropQnsConnection(connection));
}

std::expected<Resource, ErrorObject> VorlanLinkExc::createResource(ResourceTypeEnum type, std::string_view name) {
    return raised(VorlanLink::createResource(type, name));
}

std::expected<Resource, ErrorObject> VorlanLinkExc::createResourceFromFile(ResourceTypeEnum type,
                                                                           const std::filesystem::path& path,
                                                                           std::string_view name) {
    return raised(VorlanLink::createResourceFromFile(type, path, name));
}

ErrorObject VorlanLinkExc::appendToResource(const Resource& resource, const std::vector<char>& data) {
    return raised(VorlanLink::appendToResource(resource, data));
}

ErrorObject VorlanLinkExc::retrieveResource(const Resource& resource, std::vector<char>& out, std::size_t limit,
                                            std::size_t offset) {
    return raised(VorlanLink::retrieveResource(resource, out, limit, offset));
}

ErrorObject VorlanLinkExc::downloadResourceToFile(const Resource& resource, const std::filesystem::path& path) {
    return raised(VorlanLink::downloadResourceToFile(resource, path));
}

ErrorObject VorlanLinkExc::deleteResource(const Resource& resource) {
    return raised(VorlanLink::deleteResource(resource));
}

std::expected<std::vector<Resource>, ErrorObject> VorlanLinkExc::getAvailableResources(ResourceTypeEnum type) {
    return raised(VorlanLink::getAvailableResources(type));
}

ErrorObject VorlanLinkExc::getUpdatedResourceInfo(Resource& resource) {
    return raised(VorlanLink::getUpdatedResourceInfo(resource));
}
