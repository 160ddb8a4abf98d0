#include "client/vorlan_link.hpp"

#include <functional>
#include <type_traits>
#include <utility>

#include "client/library_version.hpp"
#include "events/vorlanlinkeventhandler.hpp"
#include "jobs/dataset/dataset.hpp"
#include "jobs/model/abstract_measurement_job.hpp"
#include "session/link_json_session.hpp"
#include "transport/link_ll_ssl_impl.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

// What every forwarding operation answers while there is no session; nothing touches the network.
ErrorObject notEstablished() {
    return ErrorObject(ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED, "no network connection has been established yet");
}

template <class T>
inline constexpr bool isExpected = false;
template <class T>
inline constexpr bool isExpected<std::expected<T, ErrorObject>> = true;

// An operation's answer without a session: its error where it has one to give, DISCONNECTED for the
// status, and nothing at all where it returns nothing.
template <class Result>
Result withoutSession() {
    if constexpr (std::is_void_v<Result>) {
        return;
    } else if constexpr (std::is_same_v<Result, ErrorObject>) {
        return notEstablished();
    } else if constexpr (std::is_same_v<Result, VorlanLinkConnectionStatusEnum>) {
        return VorlanLinkConnectionStatusEnum::DISCONNECTED;
    } else {
        static_assert(isExpected<Result>, "an operation without a session answer of its own");
        return std::unexpected(notEstablished());
    }
}

// Every operation that the session does itself: on the session it was given, which this call keeps
// alive until the operation returns, whatever a disconnect on another thread does meanwhile.
template <class Operation, class... Args, class Result = std::invoke_result_t<Operation, LinkJsonSession&, Args...>>
Result forward(std::shared_ptr<LinkJsonSession> session, Operation operation, Args&&... args) {
    if (session == nullptr) return withoutSession<Result>();
    return std::invoke(operation, *session, std::forward<Args>(args)...);
}

}  // namespace

VorlanLink::VorlanLink(std::string_view host, std::string_view port, unsigned flags, std::string_view httpUser,
                       std::string_view httpPassword)
    : flags(flags), host(host), port(port), httpUser(httpUser), httpPassword(httpPassword) {}

// The session's own disconnect, not the virtual one: a derived class is already gone here.
VorlanLink::~VorlanLink() {
    endSession();
}

std::shared_ptr<LinkJsonSession> VorlanLink::currentSession() const {
    std::lock_guard lock(sessionMutex);
    return session;
}

std::shared_ptr<LinkJsonSession> VorlanLink::replaceSession(std::shared_ptr<LinkJsonSession> next) {
    std::lock_guard lock(sessionMutex);
    return std::exchange(session, std::move(next));
}

// ---- connection --------------------------------------------------------------------------------

VorlanLink::ConnectAttempt::ConnectAttempt(std::shared_ptr<LinkJsonSession> session, std::future<ErrorObject> outcome,
                                           std::uint64_t endsBefore)
    : session(std::move(session)), outcome(std::move(outcome)), endsBefore(endsBefore) {}

ErrorObject VorlanLink::connect() {
    std::expected<ConnectAttempt, ErrorObject> attempt = startConnect();
    if (!attempt) return std::move(attempt.error());
    return finishConnect(std::move(*attempt));
}

std::expected<VorlanLink::ConnectAttempt, ErrorObject> VorlanLink::startConnect() {
    std::shared_ptr<LinkJsonSession> previous;
    std::uint64_t endsBefore = 0;
    {
        std::lock_guard lock(sessionMutex);
        previous = session;
        endsBefore = sessionEnds;
    }
    if (previous != nullptr && previous->getConnectionStatus() == VorlanLinkConnectionStatusEnum::CONNECTED) {
        return std::unexpected(ErrorObject(ErrorCodeEnum::ALREADY_CONNECTED, "already connected"));
    }
    if (previous != nullptr) previous->disconnect();

    // The new session takes the place first; the lost one is deleted only then.
    auto fresh = std::make_shared<LinkJsonSession>(host, port, flags, httpUser, httpPassword);
    if (testFlag(VorlanLinkConnectionFlags::USE_SSL)) {
        fresh->tlsConfiguration = tlsConfiguration;
        // Its unusable entries were reported when they were set.
        fresh->tlsConfigurationChecked = true;
    }
    fresh->setRequestTimeout(requestTimeout.load());
    fresh->setConnectionTimeout(connectionTimeout);
    fresh->setLocalInterface(localInterface);
    fresh->setEventQueueByteLimit(eventQueueByteLimit);
    for (const auto& handler : eventHandlers) fresh->setEventHandler(handler);
    fresh->setConnectionStatusCallback(connectionStatusCallback);
    std::shared_ptr<LinkJsonSession> lost = replaceSession(fresh);
    lost.reset();
    previous.reset();

    // In place before it starts, so that a disconnect from now on finds the attempt and ends it.
    std::future<ErrorObject> outcome = fresh->asyncConnect();
    return ConnectAttempt(std::move(fresh), std::move(outcome), endsBefore);
}

ErrorObject VorlanLink::finishConnect(ConnectAttempt attempt) {
    const auto endedMeanwhile = [&] {
        std::lock_guard lock(sessionMutex);
        return sessionEnds != attempt.endsBefore;
    };
    // A disconnect that came before the attempt was in place could not end it: it is ended here.
    if (endedMeanwhile()) attempt.session->disconnect();
    ErrorObject outcome = attempt.session->awaitConnect(attempt.outcome);
    bool ended = false;
    {
        std::lock_guard lock(sessionMutex);
        // Kept also after a failure, so a refused certificate can be inspected. The attempt's thread
        // has set it before its outcome, or been joined by the end of a given-up wait.
        lastVerificationResult = attempt.session->tlsVerificationResult;
        ended = sessionEnds != attempt.endsBefore;
    }
    // A disconnect that came while the attempt ran ends the connect, also when the workstation
    // answered just before it.
    if (ended && outcome.isNone()) outcome = LinkJsonSession::connectEndedByDisconnectError();
    if (!outcome.isNone()) dropSession(attempt.session);
    return outcome;
}

void VorlanLink::dropSession(const std::shared_ptr<LinkJsonSession>& attempted) {
    {
        std::lock_guard lock(sessionMutex);
        // Another connect may have put its own session in place meanwhile: that one stays.
        if (session == attempted) {
            session = nullptr;
            closing = attempted;
        }
    }
    attempted->disconnect();
}

void VorlanLink::disconnect() {
    endSession();
}

void VorlanLink::endSession() {
    std::shared_ptr<LinkJsonSession> ending;
    {
        std::lock_guard lock(sessionMutex);
        ++sessionEnds;
        ending = std::exchange(session, nullptr);
        // A disconnect that finds the session taken already by another one still under way waits
        // for the same end: the session's own disconnect serialises the close and lets every
        // caller wait for the callback running now.
        if (ending != nullptr) {
            closing = ending;
        } else {
            ending = closing.lock();
        }
    }
    if (ending == nullptr) return;
    ending->disconnect();
    // Operations still running on it (or a callback of it) hold their own share; the last one
    // destroys it.
}

void VorlanLink::closeConnection() {
    endConnectionWithoutCallbacks(&LinkJsonSession::closeConnection);
}

void VorlanLink::beginCloseConnection() {
    endConnectionWithoutCallbacks(&LinkJsonSession::beginClose);
}

void VorlanLink::endConnectionWithoutCallbacks(void (LinkJsonSession::*close)()) {
    std::shared_ptr<LinkJsonSession> current;
    {
        std::lock_guard lock(sessionMutex);
        // A connect under way learns of this end now.
        ++sessionEnds;
        current = session;
    }
    if (current == nullptr) return;
    // Before the worker can report the end: the session's own callback only, so the status
    // callback is not told; the client's stays as it was set.
    current->setConnectionStatusCallback({});
    ((*current).*close)();
}

VorlanLinkConnectionStatusEnum VorlanLink::getConnectionStatus() const {
    return forward(currentSession(), &LinkJsonSession::getConnectionStatus);
}

bool VorlanLink::isConnected() const {
    return getConnectionStatus() == VorlanLinkConnectionStatusEnum::CONNECTED;
}

void VorlanLink::cancelPendingOperations() {
    forward(currentSession(), &LinkJsonSession::cancelPendingOperations);
}

// ---- jobs --------------------------------------------------------------------------------------

ErrorObject VorlanLink::doJob(AbstractMeasurementJob& job) {
    const std::shared_ptr<LinkJsonSession> session = currentSession();
    if (session == nullptr) {
        failJobWhileDisconnected(job);
        return notEstablished();
    }
    return session->doJob(job);
}

std::expected<std::shared_ptr<DataSet>, ErrorObject> VorlanLink::getJobResultData(AbstractMeasurementJob& job) {
    return forward(currentSession(), &LinkJsonSession::getJobResultData, job);
}

ErrorObject VorlanLink::waitForJobToFinish(AbstractMeasurementJob& job) {
    return forward(currentSession(), &LinkJsonSession::waitForJobToFinish, job);
}

ErrorObject VorlanLink::checkJobParameters(AbstractMeasurementJob& job) {
    return forward(currentSession(), &LinkJsonSession::checkJobParameters, job);
}

void VorlanLink::sendStop(QueueStopModeEnum mode) {
    forward(currentSession(), &LinkJsonSession::sendStop, mode);
}

std::expected<std::vector<JobInfo>, ErrorObject> VorlanLink::getJobInfoList(bool excludeFinished) {
    return forward(currentSession(), &LinkJsonSession::getJobInfoList, excludeFinished);
}

std::expected<JobInfo, ErrorObject> VorlanLink::getJobInfo(AbstractMeasurementJob& job) {
    return forward(currentSession(), &LinkJsonSession::getJobInfo, job);
}

void VorlanLink::failJobWhileDisconnected(AbstractMeasurementJob& job) {
    job.setFailed(notEstablished(), JobStatusDetailEnum::NOT_CONNECTED);
}

// ---- workstation -------------------------------------------------------------------------------

void VorlanLink::updateSettings(SettingsSet& settings) {
    // The reply itself is of no use here: the outcome per setting is already in `settings`.
    if (const std::shared_ptr<LinkJsonSession> session = currentSession()) session->updateSettings(settings);
}

std::expected<SettingsSet, ErrorObject> VorlanLink::getSettings() {
    return forward(currentSession(), &LinkJsonSession::getAllSettings);
}

std::expected<WorkstationInfo, ErrorObject> VorlanLink::getWorkstationInfo() {
    return forward(currentSession(), &LinkJsonSession::getWorkstationInfo);
}

std::expected<WorkstationStatus, ErrorObject> VorlanLink::getWorkstationStatus() {
    return forward(currentSession(), &LinkJsonSession::getWorkstationStatus);
}

std::expected<WebsocketConnectionInfo, ErrorObject> VorlanLink::getOwnConnectionInfo() {
    return forward(currentSession(), &LinkJsonSession::getOwnConnectionInfo);
}

std::expected<std::vector<WebsocketConnectionInfo>, ErrorObject> VorlanLink::getQnsConnectionList() {
    return forward(currentSession(), &LinkJsonSession::getQnsConnectionList);
}

ErrorObject VorlanLink::dropQnsConnection(const WebsocketConnectionInfo& connection) {
    return forward(currentSession(), &LinkJsonSession::dropQnsConnection, connection);
}

std::expected<WorkstationInfo, ErrorObject> VorlanLink::id(std::chrono::milliseconds timeout) {
    return id(host, port, timeout, localInterface);
}

std::expected<WorkstationInfo, ErrorObject> VorlanLink::id(std::string_view host, std::string_view port,
                                                           std::chrono::milliseconds timeout,
                                                           std::string_view localInterface) {
    return LinkJsonSession::id(host, port, timeout, localInterface);
}

// ---- resources ---------------------------------------------------------------------------------

std::expected<Resource, ErrorObject> VorlanLink::createResource(ResourceTypeEnum type, std::string_view name) {
    return forward(currentSession(), &LinkJsonSession::createResource, type, name);
}

std::expected<Resource, ErrorObject> VorlanLink::createResourceFromFile(ResourceTypeEnum type,
                                                                        const std::filesystem::path& path,
                                                                        std::string_view name) {
    return forward(currentSession(), &LinkJsonSession::createResourceFromFile, type, path, name);
}

ErrorObject VorlanLink::appendToResource(const Resource& resource, const std::vector<char>& data) {
    return forward(currentSession(), &LinkJsonSession::appendToResource, resource, data);
}

ErrorObject VorlanLink::retrieveResource(const Resource& resource, std::vector<char>& out, std::size_t limit,
                                         std::size_t offset) {
    return forward(currentSession(), &LinkJsonSession::retrieveResource, resource, out, limit, offset);
}

ErrorObject VorlanLink::retrieveFullResource(Resource& resource, std::string& out, std::size_t limit) {
    return forward(currentSession(), &LinkJsonSession::retrieveFullResource, resource, out, limit);
}

ErrorObject VorlanLink::downloadResourceToFile(const Resource& resource, const std::filesystem::path& path) {
    return forward(currentSession(), &LinkJsonSession::downloadResourceToFile, resource, path);
}

ErrorObject VorlanLink::deleteResource(const Resource& resource) {
    return forward(currentSession(), &LinkJsonSession::deleteResource, resource);
}

std::expected<std::vector<Resource>, ErrorObject> VorlanLink::getAvailableResources(ResourceTypeEnum type) {
    return forward(currentSession(), &LinkJsonSession::getResourceList, type);
}

ErrorObject VorlanLink::getUpdatedResourceInfo(Resource& resource) {
    return forward(currentSession(), &LinkJsonSession::getUpdatedResourceInfo, resource);
}

// ---- settings ----------------------------------------------------------------------------------

void VorlanLink::setDestinationHost(std::string_view newHost, std::string_view newPort,
                                    std::string_view newLocalInterface) {
    host = newHost;
    port = newPort;
    localInterface = newLocalInterface;
}

void VorlanLink::setHttpAuthenticationInfo(std::string_view user, std::string_view password) {
    httpUser = user;
    httpPassword = password;
}

void VorlanLink::setRequestTimeout(std::chrono::milliseconds timeout) {
    requestTimeout.store(timeout);
    forward(currentSession(), &LinkJsonSession::setRequestTimeout, timeout);
}

void VorlanLink::setConnectionTimeout(std::chrono::milliseconds timeout) {
    connectionTimeout = timeout;
}

void VorlanLink::setEventQueueByteLimit(std::size_t bytes) {
    eventQueueByteLimit = bytes;
    forward(currentSession(), &LinkJsonSession::setEventQueueByteLimit, bytes);
}

void VorlanLink::setFlag(unsigned bits) {
    flags |= bits;
}

void VorlanLink::clearFlag(unsigned bits) {
    flags &= ~bits;
}

bool VorlanLink::testFlag(unsigned bits) const {
    return (flags & bits) == bits;
}

// Each setter reports the entries it was given that a connect could not use, once, now: a connect
// applies them without saying so again.

void VorlanLink::sslSetTrustedCertFingerprintList(const std::vector<std::string>& list) {
    tlsConfiguration.trusted_cert_fingerprints = list;
    TlsConfiguration given;
    given.trusted_cert_fingerprints = list;
    LinkLlSslImpl::checkTlsConfiguration(given);
}

void VorlanLink::sslSetTrustedCaFileList(const std::vector<std::string>& list) {
    tlsConfiguration.trusted_ca_files = list;
    TlsConfiguration given;
    given.trusted_ca_files = list;
    LinkLlSslImpl::checkTlsConfiguration(given);
}

void VorlanLink::sslSetTlsConfiguration(const TlsConfiguration& configuration) {
    tlsConfiguration = configuration;
    LinkLlSslImpl::checkTlsConfiguration(configuration);
}

const TlsVerificationResult& VorlanLink::sslGetlastVerificationResult() const {
    return lastVerificationResult;
}

TlsVerificationResult VorlanLink::sslCopyLastVerificationResult() const {
    std::lock_guard lock(sessionMutex);
    return lastVerificationResult;
}

void VorlanLink::setConnectionStatusCallback(const ConnectionStatusCallback& callback) {
    connectionStatusCallback = callback;
    forward(currentSession(), &LinkJsonSession::setConnectionStatusCallback, connectionStatusCallback);
}

// A null handler stands for nothing: storing it would only break every later connect.
void VorlanLink::setEventHandler(const std::shared_ptr<VorlanLinkEventHandler>& handler) {
    if (handler == nullptr) return;
    eventHandlers.insert(handler);
    if (const std::shared_ptr<LinkJsonSession> session = currentSession()) session->setEventHandler(handler);
}

void VorlanLink::clearEventHandler(const std::shared_ptr<VorlanLinkEventHandler>& handler) {
    if (handler == nullptr) return;
    eventHandlers.erase(handler);
    if (const std::shared_ptr<LinkJsonSession> session = currentSession()) session->clearEventHandler(handler);
}

// ---- queries -----------------------------------------------------------------------------------

bool VorlanLink::isIpAddress(const std::string& text) {
    return LinkJsonSession::isIpAddress(text);
}

std::string VorlanLink::getLibraryVersion() {
    return LibraryVersion::getVersion();
}

int VorlanLink::getSupportedProtocolVersion() {
    return LibraryVersion::getProtocolVersion();
}

ErrorObject VorlanLink::datasetCastError() {
    return ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                       "dataset type cast failed");
}
