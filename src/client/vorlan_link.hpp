#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/dataset/dataset.hpp"
#include "jobs/model/jobinfo.hpp"
#include "json_common/configuration/device/workstation_info_json.hpp"
#include "json_common/configuration/device/workstation_status_json.hpp"
#include "json_common/connection/connection_defaults.hpp"
#include "json_common/connection/websocket_connection_info_json.hpp"
#include "json_common/logging/error_object.hpp"
#include "json_common/resources/resourceinfo_json.hpp"
#include "json_common/settings/settings_set.hpp"
#include "session/event_queue_limit.hpp"
#include "session/queue_stop_mode_enum.hpp"
#include "session/resource.hpp"
#include "transport/tls_configuration.hpp"
#include "transport/tls_verification_result.hpp"
#include "transport/vorlan_link_connection_flags.hpp"
#include "transport/vorlan_link_connection_status_enum.hpp"

class AbstractMeasurementJob;
class LinkJsonSession;
class VorlanLinkEventHandler;

// The client that scripts use: it keeps the connection settings, the event handlers and the
// status callback whether or not it is connected, builds a fresh session from them at every
// connect, and forwards every network operation to that session. Errors are values; the raising
// variant is VorlanLinkExc, which overrides the virtual operations below in the same order.
//
// The session pointer is read and replaced under a lock held only for that moment, and every
// operation keeps the session it started on alive until it returns; so disconnect and
// cancelPendingOperations may come from any thread, also from a callback, while other operations
// run, a connect included: a disconnect ends a connect under way, which then reports
// LinkJsonSession::connectEndedByDisconnectError. The setters must not overlap each other or the
// start of a connect (startConnect); the wait for the workstation reads no setting.
//
// Callbacks (status, events, live data, asynchronous completions) run on the session's callback
// thread, one at a time. From there any operation may be called: disconnect and the destructor
// then finish without waiting for that thread, and the blocking operations answer at once with
// LinkJsonSession::blockingCallInCallbackError instead of waiting for what only that thread could
// deliver.
//
// The HTTP user and password are kept only to build sessions: they are never logged, printed or
// returned.
class VorlanLink {
public:
    using ConnectionStatusCallback = std::function<void(VorlanLinkConnectionStatusEnum)>;

    // A connect under way, between startConnect and finishConnect.
    class ConnectAttempt {
    public:
        ConnectAttempt(ConnectAttempt&&) = default;
        ConnectAttempt& operator=(ConnectAttempt&&) = default;

    private:
        friend class VorlanLink;
        ConnectAttempt(std::shared_ptr<LinkJsonSession> session, std::future<ErrorObject> outcome,
                       std::uint64_t endsBefore);
        std::shared_ptr<LinkJsonSession> session;
        std::future<ErrorObject> outcome;
        // The count of session ends when the connect began: a disconnect since then ends it.
        std::uint64_t endsBefore;
    };

    // Copies the settings; no session, no validation, no connection.
    VorlanLink(std::string_view host, std::string_view port, unsigned flags, std::string_view httpUser,
               std::string_view httpPassword);
    // Disconnects a live session first; from another thread than the callback thread it returns
    // once the session's callbacks have run.
    virtual ~VorlanLink();

    VorlanLink(const VorlanLink&) = delete;
    VorlanLink& operator=(const VorlanLink&) = delete;

    // ---- virtual operations, in the order of the virtual table ------------------------------

    // ALREADY_CONNECTED when a session is connected; otherwise a new session replaces any lost
    // one and connects. On failure the new session is dropped again and its error returned.
    virtual ErrorObject connect();
    // Ends and drops the session, failing what is pending with CONNECTION_WAS_CLOSED; settings,
    // handlers and the last verification result stay. From a thread that is no callback thread it
    // returns once the callback running at that moment has returned, also when another disconnect
    // took the session away just before. A workstation that stopped answering holds it for a short
    // grace at most (LinkLlTimeLimits::closeGrace).
    virtual void disconnect();
    // Without a session the job is first marked failed with NOT_CONNECTED.
    virtual ErrorObject doJob(AbstractMeasurementJob& job);
    virtual std::expected<std::shared_ptr<DataSet>, ErrorObject> getJobResultData(AbstractMeasurementJob& job);
    virtual ErrorObject waitForJobToFinish(AbstractMeasurementJob& job);
    virtual ErrorObject checkJobParameters(AbstractMeasurementJob& job);
    // Nothing happens without a session.
    virtual void sendStop(QueueStopModeEnum mode);
    // The outcome per setting is written into `settings`; without a session it stays untouched.
    virtual void updateSettings(SettingsSet& settings);
    virtual std::expected<SettingsSet, ErrorObject> getSettings();
    virtual std::expected<std::vector<JobInfo>, ErrorObject> getJobInfoList(bool excludeFinished);
    virtual std::expected<JobInfo, ErrorObject> getJobInfo(AbstractMeasurementJob& job);
    virtual std::expected<WorkstationInfo, ErrorObject> getWorkstationInfo();
    virtual std::expected<WorkstationStatus, ErrorObject> getWorkstationStatus();
    virtual std::expected<WebsocketConnectionInfo, ErrorObject> getOwnConnectionInfo();
    virtual std::expected<std::vector<WebsocketConnectionInfo>, ErrorObject> getQnsConnectionList();
    virtual ErrorObject dropQnsConnection(const WebsocketConnectionInfo& connection);
    // The created Resource, or the error the workstation gave when it refused the creation
    // (CONNECTION_NOT_ESTABLISHED without a session).
    virtual std::expected<Resource, ErrorObject> createResource(ResourceTypeEnum type, std::string_view name);
    virtual std::expected<Resource, ErrorObject> createResourceFromFile(ResourceTypeEnum type,
                                                                        const std::filesystem::path& path,
                                                                        std::string_view name);
    virtual ErrorObject appendToResource(const Resource& resource, const std::vector<char>& data);
    // Appends to `out`; without a session `out` stays untouched.
    virtual ErrorObject retrieveResource(const Resource& resource, std::vector<char>& out, std::size_t limit,
                                         std::size_t offset);
    // Replaces `out`; without a session `out` stays untouched.
    virtual ErrorObject retrieveFullResource(Resource& resource, std::string& out, std::size_t limit);
    virtual ErrorObject downloadResourceToFile(const Resource& resource, const std::filesystem::path& path);
    virtual ErrorObject deleteResource(const Resource& resource);
    virtual std::expected<std::vector<Resource>, ErrorObject> getAvailableResources(ResourceTypeEnum type);
    virtual ErrorObject getUpdatedResourceInfo(Resource& resource);
    // DISCONNECTED without a session.
    virtual VorlanLinkConnectionStatusEnum getConnectionStatus() const;
    virtual bool isConnected() const;

    // ---- without the virtual table ----------------------------------------------------------

    // connect in its two steps, for a caller that guards the settings with a lock of its own and
    // must not hold it while the workstation answers: startConnect reads the settings, puts the new
    // session in place and starts its attempt (ALREADY_CONNECTED, or why the attempt could not
    // start, as the error); finishConnect waits for the attempt and reads no setting.
    std::expected<ConnectAttempt, ErrorObject> startConnect();
    ErrorObject finishConnect(ConnectAttempt attempt);

    // Ends the live session's connection at once: a connect under way (which then reports
    // LinkJsonSession::connectEndedByDisconnectError), the connection and every pending operation
    // (CONNECTION_WAS_CLOSED), without telling the status callback and without waiting for the
    // callbacks running or queued; the session stays until a disconnect, which waits for them. For a
    // caller that must end several clients before it may wait for any of them (a process's exit):
    // one client's callback may wait in a call on another.
    void closeConnection();
    // Starts closeConnection's end and returns at once (LinkJsonSession::beginClose): a
    // closeConnection afterwards finishes it and waits only for what is left of the connection's
    // close grace. Ending several clients, start each one's end first, then close each.
    void beginCloseConnection();

    // Ends the blocking calls under way on the live session (STOPPED_MANUALLY); callable from any
    // thread while they run. Nothing happens without a session.
    void cancelPendingOperations();

    // The workstation's identity over plain HTTP; needs no session. The static form leaves through
    // `localInterface` when it is not empty, as setDestinationHost says.
    std::expected<WorkstationInfo, ErrorObject> id(std::chrono::milliseconds timeout);
    static std::expected<WorkstationInfo, ErrorObject> id(std::string_view host, std::string_view port,
                                                          std::chrono::milliseconds timeout,
                                                          std::string_view localInterface = {});
    // Records in the job why it did not run: FAILED, NOT_CONNECTED, CONNECTION_NOT_ESTABLISHED.
    static void failJobWhileDisconnected(AbstractMeasurementJob& job);

    // ---- settings: none validates, none contacts the workstation -----------------------------

    // Used by the next connect and by id(timeout). `localInterface`, when not empty, is the local
    // network interface both leave through, whatever the routes prefer: a discovered workstation's
    // DiscoveredDevice::interface_name, which reaches it also behind the second of two adapters on
    // networks numbered alike (link-local 169.254/16 on each). Each call sets all three, so a
    // destination given without an interface goes where the routes lead.
    void setDestinationHost(std::string_view host, std::string_view port, std::string_view localInterface = {});
    // Used by the next connect. Both empty: no basic authorisation at all.
    void setHttpAuthenticationInfo(std::string_view user, std::string_view password);
    // Also applies to a live session at once.
    void setRequestTimeout(std::chrono::milliseconds timeout);
    // May be read while another thread sets it.
    std::chrono::milliseconds getRequestTimeout() const { return requestTimeout.load(); }
    // Used by the next connect.
    void setConnectionTimeout(std::chrono::milliseconds timeout);
    // The most memory that events waiting for the callbacks may hold (their parsed messages and
    // what queues them) before the client stops reading from the workstation (4 MiB unless
    // changed). Also applies to a live session at once.
    void setEventQueueByteLimit(std::size_t bytes);
    // Bits of VorlanLinkConnectionFlags; used by the next connect.
    void setFlag(unsigned bits);
    void clearFlag(unsigned bits);
    // True when every bit of `bits` is set, so testFlag(0) is true.
    bool testFlag(unsigned bits) const;
    // Each of the three reports the entries it is given that a connect could not use (a fingerprint
    // that is no SHA-256 fingerprint, a CA file that cannot be read or holds no certificate, a PEM
    // text that is no certificate) on standard error, once, when it is called; a connect does not
    // report them again.
    void sslSetTrustedCertFingerprintList(const std::vector<std::string>& list);
    void sslSetTrustedCaFileList(const std::vector<std::string>& list);
    // Handed to the next session only when USE_SSL is set at that connect.
    void sslSetTlsConfiguration(const TlsConfiguration& configuration);
    // What the last connect attempt learnt of the peer's certificate, also after a failure. The
    // reference changes with the next connect; the copy may be taken while one runs.
    const TlsVerificationResult& sslGetlastVerificationResult() const;
    TlsVerificationResult sslCopyLastVerificationResult() const;
    // An empty function removes the callback. Reaches a live session at once.
    void setConnectionStatusCallback(const ConnectionStatusCallback& callback);

    // Handler objects, kept once each (by address) and registered in every new session. A live
    // session is told of every call, also of a repeated registration, which it refuses itself.
    // A null pointer is ignored.
    void setEventHandler(const std::shared_ptr<VorlanLinkEventHandler>& handler);
    void clearEventHandler(const std::shared_ptr<VorlanLinkEventHandler>& handler);

    // ---- queries that need no session -------------------------------------------------------

    // A dotted IPv4 address or an IPv6 address, by the system's parser.
    static bool isIpAddress(const std::string& text);
    static std::string getLibraryVersion();
    static int getSupportedProtocolVersion();
    // For callers whose returned DataSet is not of the concrete type they expected.
    static ErrorObject datasetCastError();

private:
    // The live session, or null; held only while reading or replacing `session`.
    std::shared_ptr<LinkJsonSession> currentSession() const;
    std::shared_ptr<LinkJsonSession> replaceSession(std::shared_ptr<LinkJsonSession> next);
    // disconnect, and the destructor's end of the session, which must not go through the virtual
    // table.
    void endSession();
    // Ends `attempted` and takes it away when it is still the live session.
    void dropSession(const std::shared_ptr<LinkJsonSession>& attempted);
    // Counts the end, silences the session's status callback and closes it as `close` does.
    void endConnectionWithoutCallbacks(void (LinkJsonSession::*close)());

    // Released in reverse order, so the session goes last: it keeps its own copies of the
    // callback and the handlers, and nothing it may still call refers to a released member.
    mutable std::mutex sessionMutex;
    std::shared_ptr<LinkJsonSession> session;
    // The session the last disconnect took away, while anything still holds it.
    std::weak_ptr<LinkJsonSession> closing;
    // How often a disconnect (or closeConnection) has ended the session, so that a connect learns
    // of one that came while it ran.
    std::uint64_t sessionEnds = 0;
    std::set<std::shared_ptr<VorlanLinkEventHandler>> eventHandlers;
    ConnectionStatusCallback connectionStatusCallback;
    unsigned flags;
    std::string host;
    std::string port;
    std::string localInterface;
    std::string httpUser;
    std::string httpPassword;
    std::atomic<std::chrono::milliseconds> requestTimeout{ConnectionDefaults::REQUEST_TIMEOUT};
    std::chrono::milliseconds connectionTimeout = ConnectionDefaults::CONNECTION_TIMEOUT;
    std::size_t eventQueueByteLimit = SessionEventQueue::DEFAULT_BYTE_LIMIT;
    TlsConfiguration tlsConfiguration;
    // Written by finishConnect under sessionMutex.
    TlsVerificationResult lastVerificationResult;
};
