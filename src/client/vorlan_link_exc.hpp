#pragma once

#include <set>

#include "client/vorlan_link.hpp"
#include "client/vorlan_link_exception.hpp"
#include "json_common/logging/error_code_enum.hpp"

// The client for callers that want exceptions: every overridden operation throws a
// VorlanLinkException carrying the error the plain client would have returned. The three job
// operations that end with a job's outcome return instead of throwing for the codes in a set the
// caller controls, at first a manual stop and a stop condition: those are results, not failures.
//
// disconnect, sendStop, updateSettings, retrieveFullResource, the connection status and every
// operation outside the virtual table behave exactly as in VorlanLink. Exceptions that the
// session's readers throw themselves pass through unwrapped.
//
// The set has no lock: change it only while no doJob, waitForJobToFinish or getJobResultData
// runs on the same object.
class VorlanLinkExc : public VorlanLink {
public:
    VorlanLinkExc(std::string_view host, std::string_view port, unsigned flags, std::string_view httpUser,
                  std::string_view httpPassword);

    void suppressDoJobException(ErrorCodeEnum code);
    void enableDoJobException(ErrorCodeEnum code);
    bool isDoJobExceptionSuppressed(ErrorCodeEnum code) const;

    ErrorObject connect() override;
    ErrorObject doJob(AbstractMeasurementJob& job) override;
    // Also throws, unless suppressed, the error that the dataset's own job information carries,
    // and UNKNOWN_ERR for an empty dataset pointer.
    std::expected<std::shared_ptr<DataSet>, ErrorObject> getJobResultData(AbstractMeasurementJob& job) override;
    ErrorObject waitForJobToFinish(AbstractMeasurementJob& job) override;
    ErrorObject checkJobParameters(AbstractMeasurementJob& job) override;
    std::expected<SettingsSet, ErrorObject> getSettings() override;
    std::expected<std::vector<JobInfo>, ErrorObject> getJobInfoList(bool excludeFinished) override;
    std::expected<JobInfo, ErrorObject> getJobInfo(AbstractMeasurementJob& job) override;
    std::expected<WorkstationInfo, ErrorObject> getWorkstationInfo() override;
    std::expected<WorkstationStatus, ErrorObject> getWorkstationStatus() override;
    std::expected<WebsocketConnectionInfo, ErrorObject> getOwnConnectionInfo() override;
    std::expected<std::vector<WebsocketConnectionInfo>, ErrorObject> getQnsConnectionList() override;
    ErrorObject dropQnsConnection(const WebsocketConnectionInfo& connection) override;
    // The created Resource; a creation the workstation refuses, or no session, raises its error as a
    // VorlanLinkException.
    std::expected<Resource, ErrorObject> createResource(ResourceTypeEnum type, std::string_view name) override;
    std::expected<Resource, ErrorObject> createResourceFromFile(ResourceTypeEnum type,
                                                                const std::filesystem::path& path,
                                                                std::string_view name) override;
    ErrorObject appendToResource(const Resource& resource, const std::vector<char>& data) override;
    ErrorObject retrieveResource(const Resource& resource, std::vector<char>& out, std::size_t limit,
                                 std::size_t offset) override;
    ErrorObject downloadResourceToFile(const Resource& resource, const std::filesystem::path& path) override;
    ErrorObject deleteResource(const Resource& resource) override;
    std::expected<std::vector<Resource>, ErrorObject> getAvailableResources(ResourceTypeEnum type) override;
    ErrorObject getUpdatedResourceInfo(Resource& resource) override;

private:
    // Returns `outcome` when it is NONE or its code is suppressed, throws it otherwise.
    ErrorObject jobOutcome(ErrorObject&& outcome) const;

    std::set<ErrorCodeEnum> doJobExceptionSuppressed;
};
