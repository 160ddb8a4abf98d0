#pragma once

#include <atomic>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/string.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "events/event_type_enum.hpp"
#include "events/session_event_registry.hpp"
#include "jobs/model/jobinfo.hpp"
#include "json_common/configuration/device/workstation_info_json.hpp"
#include "json_common/configuration/device/workstation_status_json.hpp"
#include "json_common/connection/connection_defaults.hpp"
#include "json_common/connection/websocket_connection_info_json.hpp"
#include "json_common/jobs/joboptions_json.hpp"
#include "json_common/logging/error_object.hpp"
#include "json_common/settings/settings_set.hpp"
#include "session/event_queue_limit.hpp"
#include "session/queue_stop_mode_enum.hpp"
#include "session/resource.hpp"
#include "transport/abstract_link_ll_session.hpp"
#include "transport/link_ll_session_factory.hpp"
#include "transport/tls_configuration.hpp"
#include "transport/tls_verification_result.hpp"
#include "transport/vorlan_link_connection_status_enum.hpp"

class AbstractMeasurementJob;
class DataSet;
class SessionJobRun;
struct SessionParts;
class VorlanLinkEventHandler;

// The client side of the workstation's JSON protocol over one low-level WebSocket session:
// requests with ids and time limits, replies matched to them, job ends, events dispatched to
// registered handlers, one binary download at a time, and the cancellation of all of it.
//
// Threads: callers send from any thread. Incoming messages are read on the low-level session's
// worker thread and time limits run on the session's watchdog thread, but neither ever calls user
// code: every completion of an asynchronous request or job, every event and live-data callback
// and every status change runs on the session's callback thread, one at a time, in the order the
// session learnt of them, with no lock of the session held and never inside the call that
// started the operation. A callback may call anything on the session, disconnect included; the
// blocking operations refuse at once there (blockingCallInCallbackError), because what they would
// wait for is delivered on the very thread they would block. Disconnect and handler removal
// called from the callback thread of any session never wait for a callback thread: sessions may
// stop each other from their callbacks without deadlock. A blocking job call made from a callback
// on another session waits for that session's callback thread, which delivers the job's end behind
// its live data; two sessions whose callbacks each wait in a job of the other wait for each other
// until a cancellation or the end of a connection releases them, which wakes a blocked job call
// directly, or the caller gives one up (WaitInterruption).
//
// Events wait for the callback thread in a queue bounded in bytes (SessionCallbackQueue): while
// it is full the worker stops reading, and the workstation is held back by TCP. Nothing is
// dropped for being late; disconnect drops the events not yet started.
//
// Held by a shared pointer, the session stays alive while a callback of it runs. connect and
// disconnect are serialised (also several disconnects at once); destruction must not overlap them.
class LinkJsonSession : public SessionEventRegistry, public std::enable_shared_from_this<LinkJsonSession> {
public:
    using CompletionHandlerType = std::function<void(const boost::json::object&)>;
    using EventCallback = SessionEventRegistry::EventCallback;
    // Called once: with the content and no error, or with an empty string and the error.
    using PendingDownloadHandler = std::shared_ptr<std::function<void(std::string&&, std::optional<ErrorObject>)>>;

    // Why everything pending is released at once.
    enum class CancellationReason : std::int32_t {
        CONNECTION_CLOSED = 0,  // CONNECTION_WAS_CLOSED, job detail "CONNECTION_LOSS"
        MANUALLY_STOPPED = 1,   // STOPPED_MANUALLY, job detail "STOPPED_BY_USER"
    };
    using PendingOperation = std::shared_ptr<std::function<void(CancellationReason)>>;

    // Texts of the job results the session makes up itself.
    static const boost::json::string JOB_STATUS_FAILED;
    static const boost::json::string JOB_STATUS_DETAIL_CONNECTION_LOSS;
    static const boost::json::string JOB_STATUS_DETAIL_STOPPED_BY_USER;
    static const boost::json::string JOB_STATUS_DETAIL_FAILED_TO_CREATE;

    // Over TLS sessions when `flags` holds USE_SSL, over plain TCP ones otherwise. Connects nothing.
    LinkJsonSession(std::string_view host, std::string_view port, unsigned flags, std::string_view user,
                    std::string_view password);
    // Takes ownership of the factory.
    explicit LinkJsonSession(LinkLlSessionAbstractFactory* factory);
    // Disconnects first. The completions still queued run before it returns (on the callback
    // thread itself they run right here); the callback thread is joined, or, when the last
    // reference went on that thread, left to end by itself. From its start, connects and the
    // asynchronous requests and jobs are refused at once and queue nothing, so completions that
    // start the next operation cannot keep it from ending.
    ~LinkJsonSession() override;

    LinkJsonSession(const LinkJsonSession&) = delete;
    LinkJsonSession& operator=(const LinkJsonSession&) = delete;

    // ---- connection -----------------------------------------------------------------------

    // Starts connecting on a thread of its own, which the session owns and joins; the future
    // always receives the outcome as an error value, whatever goes wrong, a thread that cannot
    // start included (then nothing of the attempt is left, and the next connect starts afresh).
    std::future<ErrorObject> asyncConnect();
    // Waits for the outcome of asyncConnect; a caller that gives the wait up (WaitInterruption)
    // ends the attempt and gets STOPPED_MANUALLY. connect() is the two in a row.
    ErrorObject awaitConnect(std::future<ErrorObject>& outcome);
    ErrorObject connect();
    // What a connect attempt that a disconnect ended before it completed reports.
    static ErrorObject connectEndedByDisconnectError();
    // Ends a connect attempt, drops the queued events (live data, status events) that have not
    // started, stops the timers, closes and disposes of the low-level session, fails everything
    // pending with CONNECTION_WAS_CLOSED, reports DISCONNECTED once and forgets the cached protocol
    // version. Harmless when not connected. From a thread that is no callback thread it returns
    // once the callback running now and the callbacks this caused have run, however long the
    // dropped backlog was, but not the callbacks of what those start (a poller that asks again
    // from its reply, a job started again from its end): those run after it returns. From the
    // callback thread of any session the callbacks this caused run after it returns.
    void disconnect();
    // The same end, without waiting for the callbacks it causes or for the one running now: they
    // run later on the callback thread, and a disconnect afterwards waits for them. For a caller
    // that must end several sessions before it may wait for any of them.
    void closeConnection();
    // Starts closeConnection's end without waiting for any of it: from here the connection's own
    // worker ends the connection or the attempt within its close grace, and no more events are
    // queued. A closeConnection or disconnect afterwards finishes the end and waits only for what
    // is left of the grace. For a caller that ends several sessions, so that the graces of
    // workstations that stopped answering run at the same time rather than one after another.
    void beginClose();
    VorlanLinkConnectionStatusEnum getConnectionStatus() const;
    // Takes effect at once, also for a connected session and for changes already queued: the
    // callback is looked up when a change is delivered. It runs on the callback thread.
    void setConnectionStatusCallback(const std::function<void(VorlanLinkConnectionStatusEnum)>& callback);
    // Every time limit on the workstation's answers (a request's, a job start's, a download's)
    // counts only time in which the session could read them: while a full event queue holds its
    // reader, what the workstation answered waits unread, and the limits stand still.
    void setRequestTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds getRequestTimeout() const;
    // Applies at the next connect.
    void setConnectionTimeout(std::chrono::milliseconds timeout);
    // The local interface the next connect leaves through (a discovered workstation's
    // DiscoveredDevice::interface_name); empty: where the routes lead.
    void setLocalInterface(std::string_view interfaceName);
    // The most memory that queued events may hold (their parsed trees, closures and queue entries)
    // before the worker stops reading (SessionEventQueue::DEFAULT_BYTE_LIMIT unless changed).
    // Takes effect at once.
    void setEventQueueByteLimit(std::size_t bytes);
    std::size_t getEventQueueByteLimit() const;
    static bool isIpAddress(const std::string& text);
    // The low-level session's status callback: on DISCONNECTED everything pending is failed
    // before the user's callback learns of it (the failures are queued first).
    void updateConnectionStatus(VorlanLinkConnectionStatusEnum status);

    // The workstation's protocol version as learnt since the last disconnect, if it was learnt.
    std::optional<std::uint64_t> cachedProtocolVersion();
    // Remembers a version learnt from the workstation until the next disconnect. 0 means the
    // lookup failed and is not remembered, so the next caller asks again.
    void cacheProtocolVersion(std::uint64_t version);

    // ---- requests and replies ---------------------------------------------------------------

    // `handler` is called exactly once, on the callback thread, with the reply or a reply the
    // session makes up (no session, send refused, time-out, cancellation). timeoutMs < 1 means the
    // request timeout. While the session is being destroyed (a completion that its destruction
    // runs asks again) nothing is sent and `handler` is not called: so a poller that asks again
    // from its reply lets the destruction end.
    void sendRequest(boost::json::object request, const CompletionHandlerType& handler, int timeoutMs);
    // Blocks until the reply or the made-up reply; the caller's object is not changed. The reply
    // wakes the caller straight from the thread that read it, and the caller keeps the time limit
    // itself (no timer is armed). From a callback: a FAILED reply with blockingCallInCallbackError
    // at once.
    boost::json::object sendRequest(const boost::json::object& request, int timeoutMs);
    // The blocking sendRequest; `handedOver` tells whether the request left at all (a download's
    // content can come only for a request that did).
    boost::json::object sendRequestReporting(const boost::json::object& request, int timeoutMs, bool& handedOver);
    // For text already serialised with "request_id" set to `requestId`; timeoutMs as given.
    void sendRawRequest(const boost::json::string& requestId, const std::string& text, CompletionHandlerType handler,
                        int timeoutMs);
    // A fresh id: a random version-4 UUID, 36 lowercase characters.
    boost::json::string newRequestId();
    void addPendingRequest(const boost::json::string& requestId, CompletionHandlerType handler, int timeoutMs);
    void addRequestTimeout(boost::json::string requestId, int timeoutMs);
    void resolvePendingRequest(const boost::json::string& requestId, const boost::json::object& message);
    void handleReply(const boost::json::object& message);
    // The text-frame handler: parses and routes one incoming message. Never throws: whatever a
    // handler raises is reported on standard error and the message is dropped.
    void dispatchIncommingJson(const std::string& text);

    static bool wasSuccessful(const boost::json::object& reply);
    static ErrorObject getError(const boost::json::object& reply);
    // {"type": "REPLY", "request_id", "status": "FAILED", "error"}.
    static boost::json::object makeFailedReply(const boost::json::string& requestId, boost::json::object error);
    // Compact, with non-finite numbers written as Infinity, -Infinity and NaN. A request with a key
    // or text that is not well-formed UTF-8 is refused with INVALID_PARAMETER naming the member,
    // since the workstation would end the connection at such a text message.
    static std::expected<std::string, ErrorObject> serializeRequest(const boost::json::object& request);
    // Depth 32, precise numbers, comments, trailing commas, Infinity and NaN.
    static boost::json::parse_options incomingParseOptions();

    // ---- pending jobs -----------------------------------------------------------------------

    // `run` (may be null) is the run of `job` that learns the job's id from the start reply.
    // `wake` (may be empty) hears of the end at once, on the thread that ends the job.
    void addPendingJob(const boost::json::string& requestId, CompletionHandlerType handler, AbstractMeasurementJob* job,
                       std::shared_ptr<SessionJobRun> run = nullptr, CompletionHandlerType wake = {});
    void updatePendingJob(const boost::json::string& requestId, const boost::json::object& jobInfo);
    void resolvePendingJob(const boost::json::string& requestId, const boost::json::object& message);
    void handleJobDone(const boost::json::object& message);

    // ---- events -----------------------------------------------------------------------------

    // Raw callbacks, as SessionEventRegistry promises: known by the address of the shared function
    // object, run on the callback thread with no lock of the session held, and never called again
    // once clearEventHandler has returned. A clear from a thread that is no callback thread also
    // waits for a call running on the callback thread; from the callback thread of any session it
    // does not wait, since that thread may be the one the call waits for.
    void setEventHandler(EventTypeEnum type, const EventCallback& callback) override;
    void clearEventHandler(EventTypeEnum type, const EventCallback& callback) override;
    // Handler objects registered whole; a second registration of the same object is refused with
    // "event handler already set" on standard error.
    void setEventHandler(const std::shared_ptr<VorlanLinkEventHandler>& handler);
    void clearEventHandler(const std::shared_ptr<VorlanLinkEventHandler>& handler);
    // Dispatches one EVENT message to the callbacks on the calling thread; needs no connection.
    // Incoming events are handed to it on the callback thread.
    void handleEvent(const boost::json::object& message);

    // ---- the download -----------------------------------------------------------------------

    // Makes `handler` the one pending download. The handler runs on whatever thread ends the
    // download (it only hands the content over); it is never a user callback. While another download is pending this
    // waits for it to end (at most the download time limit); a download is never displaced. Returns false when the
    // handler could not be installed: it has then already been called with the reason (OPERATION_TIMED_OUT, or the
    // error of a cancellation that came while waiting), and the caller must not ask the workstation for the content.
    [[nodiscard]] bool setPendingDownload(PendingDownloadHandler& handler);
    // The same for content of `expectedSize` bytes (0: unknown): a longer binary message is not
    // taken in at all but ends the download with RESOURCE_CONTENT_INVALID. Either way no message
    // beyond the download size limit is accepted.
    [[nodiscard]] bool setPendingDownload(PendingDownloadHandler& handler, std::uint64_t expectedSize);
    // The largest content one download may bring; 2147483647 bytes unless changed.
    void setDownloadSizeLimit(std::uint64_t limit);
    // Empties the slot without calling the handler, but only while it still holds `handler`,
    // so a finished caller cannot take the slot from the next one. A binary message still owed to
    // `handler` (see abandonPendingDownload) is no longer waited for.
    void deletePendingDownload(const PendingDownloadHandler& handler);
    // The download's request was sent, but `handler` will not take its content: its binary
    // message may still come, and is then dropped instead of going to the next download, which
    // waits for it (at most its own download time limit; then it fails with OPERATION_TIMED_OUT
    // and the message is no longer waited for). A download that times out or is cancelled by
    // cancelPendingOperations is abandoned so by itself.
    void abandonPendingDownload(const PendingDownloadHandler& handler);
    // The binary-frame handler: the whole message goes to the pending download, if any; a message
    // owed to an abandoned download is dropped.
    void dispatchIncommingBinary(std::string&& message);
    // A binary message over the limit was skipped by the transport: the pending download fails.
    void refuseIncommingBinary();

    // ---- pending operations and cancellation ----------------------------------------------

    void addPendingOperation(PendingOperation& operation);
    void deletePendingOperation(PendingOperation& operation);
    // A pending operation for a blocking wait: it sets `promise` to the reason's error unless the
    // promise holds a value already. The operation shares the promise, because a cancellation may
    // still call it after the waiter has returned.
    static PendingOperation makeWaitOperation(std::shared_ptr<std::promise<ErrorObject>> promise);
    // Fails, in this order, every pending request, job, wait and the download with the reason's
    // error. Nothing is sent to the workstation; the connection stays as it is. The user's
    // completions are queued for the callback thread, never called here; a caller blocked in a job
    // is woken here, without waiting for the callback thread.
    void cancelAllPendingOperations(CancellationReason reason);
    void cancelPendingOperations();
    // Gives up the job started under `requestId` as a cancellation would end it (its late JOB_DONE
    // and live data then find no job) and returns the made-up JOB_DONE its handler was given.
    boost::json::object giveUpJob(const boost::json::string& requestId);

    // ---- the callback thread ----

    // True while the current thread runs one of this session's callbacks.
    bool runsOnCallbackThread() const;
    // What a blocking operation answers when it is called from a callback of its own session:
    // it would wait for something that only this very thread can deliver.
    static ErrorObject blockingCallInCallbackError();

    static ErrorObject cancellationError(CancellationReason reason);
    static boost::json::object cancellationJsonError(CancellationReason reason);
    static const boost::json::string& cancellationStatusDetail(CancellationReason reason);

    // ---- resources ----
    // Files held by the workstation. Every operation blocks until its requests are answered; a
    // type without a wire name sends nothing and fails with TYPE_NAME_UNKNOWN.

    // The workstation's error when it refuses the creation; never a Resource without an id.
    std::expected<Resource, ErrorObject> createResource(ResourceTypeEnum type, std::string_view name);
    // Named after the file when `name` is empty (a file name that is not UTF-8 is read as Latin-1
    // throughout). When an upload fails after the creation, the partial resource is deleted
    // again and the upload's error returned; when it cannot be deleted, the error keeps its code
    // and names the resource that remains ("{0}; the partly uploaded resource '{1}' remains ...",
    // the failure's text and the id).
    std::expected<Resource, ErrorObject> createResourceFromFile(ResourceTypeEnum type,
                                                                const std::filesystem::path& path,
                                                                std::string_view name);
    // In pieces of Resource::DATA_CHUNK_SIZE_LIMIT; the first refused piece ends it.
    ErrorObject appendToResource(const Resource& resource, const std::vector<char>& data);
    // Appends up to `limit` bytes (0: all) from `offset` on to `out`, in "/get" pieces. Note the
    // order: limit before offset. Pieces taken before an error stay in `out`. A resource whose size
    // changes between two pieces (replaced, perhaps under the same id, or grown) fails the read
    // with RESOURCE_CONTENT_INVALID before anything of the changed one is taken.
    ErrorObject retrieveResource(const Resource& resource, std::vector<char>& out, std::size_t limit,
                                 std::size_t offset);
    // The whole content as one binary message, replacing `out`. Refuses a resource larger than
    // `limit` (0: no limit); a resource of unknown size is refreshed first. A resource that grew
    // since its handle was read comes whole, as long as it stays within `limit` and the download
    // size limit.
    ErrorObject retrieveFullResource(Resource& resource, std::string& out, std::size_t limit);
    // Fetches the whole content first and only then replaces the file at `path` (through a
    // temporary file beside it), creating missing directories; on failure the file is untouched.
    ErrorObject downloadResourceToFile(const Resource& resource, const std::filesystem::path& path);
    ErrorObject deleteResource(const Resource& resource);
    std::expected<std::vector<Resource>, ErrorObject> getResourceList(ResourceTypeEnum type);
    // Replaces `resource.info` as a whole on success; unchanged on any failure.
    ErrorObject getUpdatedResourceInfo(Resource& resource);

    // ---- jobs ----
    // A job is lent by reference for its whole run and must outlive it; for the non-blocking
    // forms that is until its completion handler has been called.

    // Runs the job to its end with its live-data handlers registered for exactly that time, and
    // returns the error of the job's last JobInfo. Never throws for what comes from the
    // workstation: a job information or result that cannot be read marks the job failed
    // (JSON_MALFORMED with the reader's text) and is returned as that error.
    ErrorObject doJob(AbstractMeasurementJob& job);
    // Starts the job with an empty "job_meta" and returns at once. Its live-data handlers stay
    // registered until its JOB_DONE (real or made up) arrives; then they are removed and
    // `handler` receives the message. Nothing calls processJobResult for it. While the session is
    // being destroyed nothing is started and `handler` is not called.
    void doJobAsync(AbstractMeasurementJob& job, const CompletionHandlerType& handler);
    // Blocks until JOB_DONE, lets the job read it (processJobResult) and returns the message.
    boost::json::object doControlJob(AbstractMeasurementJob& job);
    // Starts the job with `jobMeta` in place of its own metadata; `handler` gets the JOB_DONE.
    void doControlJob(AbstractMeasurementJob& job, const CompletionHandlerType& handler,
                      const boost::json::object& jobMeta);
    // Blocks until the JOB_DONE (the workstation's, or one the session makes up for a refused,
    // failed, timed-out or cancelled start or run) and returns it. `job` may be null.
    boost::json::object doControlJob(const std::string& name, const boost::json::object& parameters,
                                     const boost::json::array& stopConditions, const boost::json::object& jobMeta,
                                     const JobOptions& options, AbstractMeasurementJob* job);
    // The non-blocking start: the job is registered as pending before its request leaves and the
    // call returns at once; `handler` is called once with the JOB_DONE. `job` may be null.
    void doControlJob(const std::string& name, const boost::json::object& parameters,
                      const CompletionHandlerType& handler, const boost::json::array& stopConditions,
                      const boost::json::object& jobMeta, const JobOptions& options, AbstractMeasurementJob* job);
    // The handler of a start reply: success hands "job_info" to the pending job; anything else
    // (a refusal, a made-up failure, a reply without a string "status") ends the job at once
    // with a made-up JOB_DONE carrying the error.
    void controlJobReplyHandler(const boost::json::string& requestId, const boost::json::object& reply);
    // Asks the workstation to check the job's parameters without running it.
    ErrorObject checkJobParameters(AbstractMeasurementJob& job);
    // Waits for a job started earlier (also by another client) to end and returns its error.
    ErrorObject waitForJobToFinish(AbstractMeasurementJob& job);
    // The workstation's current information on the job; the job's own JobInfo is not changed.
    std::expected<JobInfo, ErrorObject> getJobInfo(AbstractMeasurementJob& job);
    std::expected<std::vector<JobInfo>, ErrorObject> getJobInfoList(bool excludeFinished);
    // Fire and forget: nothing is awaited and nothing returned; without a session nothing is sent.
    // A text the send queue refuses is reported on standard error ("stop not sent: ..."). It waits
    // behind what is queued before it, a large request being written included.
    void sendStop(QueueStopModeEnum mode);

    // ---- job results ----
    // The finished job's result resource, downloaded whole and decoded into a DcDataset or an
    // EisDataset by its sub-type. Malformed headers and payloads leave as the readers' exceptions.
    std::expected<std::shared_ptr<DataSet>, ErrorObject> getJobResultData(AbstractMeasurementJob& job);

    // ---- workstation ----
    // Identity, status, settings and WebSocket connections of the workstation. Every request
    // blocks for at most the request timeout.

    std::expected<WorkstationInfo, ErrorObject> getWorkstationInfo();
    // Asked once per connection and then answered from the cache; 0 when it cannot be learnt.
    std::uint64_t getDeviceProtocolVersion();
    // A "workstation_status" that lacks a member or holds one of another kind throws the JSON
    // library's conversion error.
    std::expected<WorkstationStatus, ErrorObject> getWorkstationStatus();
    // A snapshot of the device settings. Integers within the 32-bit range become INT settings;
    // larger ones are kept as DOUBLE settings rather than cut down.
    std::expected<SettingsSet, ErrorObject> getAllSettings();
    // Sends the settings and writes the outcome of each into `settings`; returns the reply.
    boost::json::object updateSettings(SettingsSet& settings);
    static void updateSettingsVector(const boost::json::object& reply, SettingsSet& settings);
    // The identity over plain HTTP, without a session, leaving through `localInterface` when it
    // is not empty.
    static std::expected<WorkstationInfo, ErrorObject> id(std::string_view host, std::string_view port,
                                                          std::chrono::milliseconds timeout,
                                                          std::string_view localInterface = {});
    // A connection record that lacks a key or holds a value of another kind throws the JSON
    // library's conversion error (for the list: whatever element does).
    std::expected<WebsocketConnectionInfo, ErrorObject> getOwnConnectionInfo();
    std::expected<std::vector<WebsocketConnectionInfo>, ErrorObject> getQnsConnectionList();
    // Asks the server to drop the connection of that id (only the id is sent; it may be our own).
    ErrorObject dropQnsConnection(const WebsocketConnectionInfo& connection);

    // Written by the facade before connect; handed to the TLS policy at connect.
    TlsConfiguration tlsConfiguration;
    // True when whoever wrote tlsConfiguration has reported its unusable entries already, when it
    // was set (LinkLlSslImpl::checkTlsConfiguration): a connect then applies it without saying so
    // again. Otherwise each connect reports them.
    bool tlsConfigurationChecked = false;
    // The TLS policy's last verification result, copied after every connect attempt (also a
    // failed one, so the caller can see why a peer was refused). Until then nothing was verified.
    TlsVerificationResult tlsVerificationResult;

private:
    friend struct LinkJsonSessionTestAccess;
    // The session's state, split by what each part owns (session/detail/), so that its includers
    // compile none of it. Declared last: released first, after the destructor has stopped its
    // threads.
    std::unique_ptr<SessionParts> parts;
};
