#include "client/vorlan_link_exc.hpp"

#include <utility>

#include "jobs/dataset/dataset.hpp"

namespace {

ErrorObject throwUnlessNone(ErrorObject&& result) {
    if (!result.isNone()) throw VorlanLinkException(result);
    return std::move(result);
}

template <class T>
std::expected<T, ErrorObject> throwUnlessValue(std::expected<T, ErrorObject>&& result) {
    if (!result.has_value()) throw VorlanLinkException(result.error());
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
    if (!outcome.isNone() && !isDoJobExceptionSuppressed(outcome.getErrorCodeEnum())) {
        throw VorlanLinkException(outcome);
    }
    return std::move(outcome);
}

ErrorObject VorlanLinkExc::connect() {
    return throwUnlessNone(VorlanLink::connect());
}

ErrorObject VorlanLinkExc::doJob(AbstractMeasurementJob& job) {
    return jobOutcome(VorlanLink::doJob(job));
}

std::expected<std::shared_ptr<DataSet>, ErrorObject> VorlanLinkExc::getJobResultData(AbstractMeasurementJob& job) {
    std::expected<std::shared_ptr<DataSet>, ErrorObject> result = throwUnlessValue(VorlanLink::getJobResultData(job));
    if (*result == nullptr) {
        throw VorlanLinkException(ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured"));
    }
    // A dataset of a job that failed for a reason the caller did not accept is never handed out.
    const ErrorObject& jobError = (*result)->getJobInfo().error;
    if (!jobError.isNone() && !isDoJobExceptionSuppressed(jobError.getErrorCodeEnum())) {
        throw VorlanLinkException(jobError);
    }
    return result;
}

ErrorObject VorlanLinkExc::waitForJobToFinish(AbstractMeasurementJob& job) {
    return jobOutcome(VorlanLink::waitForJobToFinish(job));
}

ErrorObject VorlanLinkExc::checkJobParameters(AbstractMeasurementJob& job) {
    return throwUnlessNone(VorlanLink::checkJobParameters(job));
}

std::expected<SettingsSet, ErrorObject> VorlanLinkExc::getSettings() {
    return throwUnlessValue(VorlanLink::getSettings());
}

std::expected<std::vector<JobInfo>, ErrorObject> VorlanLinkExc::getJobInfoList(bool excludeFinished) {
    return throwUnlessValue(VorlanLink::getJobInfoList(excludeFinished));
}

std::expected<JobInfo, ErrorObject> VorlanLinkExc::getJobInfo(AbstractMeasurementJob& job) {
    return throwUnlessValue(VorlanLink::getJobInfo(job));
}

std::expected<WorkstationInfo, ErrorObject> VorlanLinkExc::getWorkstationInfo() {
    return throwUnlessValue(VorlanLink::getWorkstationInfo());
}

std::expected<WorkstationStatus, ErrorObject> VorlanLinkExc::getWorkstationStatus() {
    return throwUnlessValue(VorlanLink::getWorkstationStatus());
}

std::expected<WebsocketConnectionInfo, ErrorObject> VorlanLinkExc::getOwnConnectionInfo() {
    return throwUnlessValue(VorlanLink::getOwnConnectionInfo());
}

std::expected<std::vector<WebsocketConnectionInfo>, ErrorObject> VorlanLinkExc::getQnsConnectionList() {
    return throwUnlessValue(VorlanLink::getQnsConnectionList());
}

ErrorObject VorlanLinkExc::dropQnsConnection(const WebsocketConnectionInfo& connection) {
    return throwUnlessNone(VorlanLink::dropQnsConnection(connection));
}

std::expected<Resource, ErrorObject> VorlanLinkExc::createResource(ResourceTypeEnum type, std::string_view name) {
    return throwUnlessValue(VorlanLink::createResource(type, name));
}

std::expected<Resource, ErrorObject> VorlanLinkExc::createResourceFromFile(ResourceTypeEnum type,
                                                                           const std::filesystem::path& path,
                                                                           std::string_view name) {
    return throwUnlessValue(VorlanLink::createResourceFromFile(type, path, name));
}

ErrorObject VorlanLinkExc::appendToResource(const Resource& resource, const std::vector<char>& data) {
    return throwUnlessNone(VorlanLink::appendToResource(resource, data));
}

ErrorObject VorlanLinkExc::retrieveResource(const Resource& resource, std::vector<char>& out, std::size_t limit,
                                            std::size_t offset) {
    return throwUnlessNone(VorlanLink::retrieveResource(resource, out, limit, offset));
}

ErrorObject VorlanLinkExc::downloadResourceToFile(const Resource& resource, const std::filesystem::path& path) {
    return throwUnlessNone(VorlanLink::downloadResourceToFile(resource, path));
}

ErrorObject VorlanLinkExc::deleteResource(const Resource& resource) {
    return throwUnlessNone(VorlanLink::deleteResource(resource));
}

std::expected<std::vector<Resource>, ErrorObject> VorlanLinkExc::getAvailableResources(ResourceTypeEnum type) {
    return throwUnlessValue(VorlanLink::getAvailableResources(type));
}

ErrorObject VorlanLinkExc::getUpdatedResourceInfo(Resource& resource) {
    return throwUnlessNone(VorlanLink::getUpdatedResourceInfo(resource));
}
