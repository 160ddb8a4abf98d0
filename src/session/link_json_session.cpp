#include "session/link_json_session.hpp"

#include <arpa/inet.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/serialize_options.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_to.hpp>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "jobs/model/jobinfo_json.hpp"
#include "json_common/detail/enum_names.hpp"
#include "json_common/json_members.hpp"
#include "json_common/logging/diagnostic_line.hpp"
#include "json_common/logging/error_factory_json.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "json_common/memory/message_arena.hpp"
#include "session/detail/oversized_reply_scan.hpp"
#include "session/detail/request_texts.hpp"
#include "session/detail/session_faults.hpp"
#include "session/detail/session_parts.hpp"
#include "threads/thread_failure.hpp"
#include "threads/wait_interruption.hpp"

namespace json = boost::json;

namespace {

using JsonMembers::stringMember;
using JsonMembers::view;

json::string detailName(JobStatusDetailEnum detail) {
    const auto name = jobStatusDetailName(detail);
    return json::string(name ? *name : std::string_view{});
}

// The reader waits for the callback thread to work the event queue down. Meanwhile it reads
// nothing, and what the workstation answered waits unread behind the client's own backlog: that
// time is the client's, so no time limit on an answer counts it.
void waitForRoom(SessionParts& parts) {
    const ReadingTime::Hold held(parts.readingTime);
    parts.callbacks.queue().waitForRoom();
}

// The worker's routing of one parsed message: replies and job ends where they arrive, events (and
// the job ends all clients hear of) to the callback thread.
void dispatchParsed(SessionParts& parts, json::value&& message, std::size_t bytes) {
    boost::system::error_code ec;
    const json::value* type = message.find_pointer("/type", ec);
    if (ec || type == nullptr || !type->is_string()) {
        DiagnosticLine::standardError() << "missing property 'type'" << std::endl;
        return;
    }
    const std::string_view name = view(type->get_string());
    if (name == "EVENT") {
        // Events are user business: handled whole on the callback thread, in arrival order. While
        // the queue is full this worker reads no further.
        auto call = [&events = parts.events, event = std::move(message.get_object())] { events.handleEvent(event); };
        // The tree and the closure that holds it, a heap block of its own.
        const std::size_t held = bytes + MessageArena::heapBlock(sizeof(call));
        if (parts.callbacks.deliverEvent(std::move(call), held)) waitForRoom(parts);
    } else if (name == "REPLY") {
        parts.requests.handleReply(message.get_object());
    } else if (name == "JOB_DONE") {
        const json::value* id = message.get_object().if_contains("request_id");
        if (id == nullptr || !id->is_string()) return;
        parts.jobs.resolveDone(id->get_string(), message.get_object());
        // Queued after the job's own completion, as handleJobDone calls them. The workstation
        // tells every client of every job's end, so ends of other clients' jobs can come in a run
        // with no event between them: they hold the reader back as events do.
        auto call = [&events = parts.events, done = std::move(message.get_object())] {
            events.call(EventTypeEnum::JOB_DONE, done);
        };
        const std::size_t held = bytes + MessageArena::heapBlock(sizeof(call));
        if (parts.callbacks.deliverEvent(std::move(call), held)) waitForRoom(parts);
    } else {
        DiagnosticLine::standardOutput() << "received unknown type" << json::serialize(*type) << std::endl;
    }
}

}  // namespace

const json::string LinkJsonSession::JOB_STATUS_FAILED{"FAILED"};
const json::string LinkJsonSession::JOB_STATUS_DETAIL_CONNECTION_LOSS =
    detailName(JobStatusDetailEnum::CONNECTION_LOSS);
const json::string LinkJsonSession::JOB_STATUS_DETAIL_STOPPED_BY_USER =
    detailName(JobStatusDetailEnum::STOPPED_BY_USER);
const json::string LinkJsonSession::JOB_STATUS_DETAIL_FAILED_TO_CREATE =
    detailName(JobStatusDetailEnum::FAILED_TO_CREATE);

// ---- construction and the callback thread ------------------------------------------------------

LinkJsonSession::LinkJsonSession(std::string_view host, std::string_view port, unsigned flags, std::string_view user,
                                 std::string_view password)
    : LinkJsonSession(makeLinkLlSessionFactory(host, port, flags, user, password).release()) {}

LinkJsonSession::LinkJsonSession(LinkLlSessionAbstractFactory* factory)
    : parts(std::make_unique<SessionParts>(*this, factory)) {}

LinkJsonSession::~LinkJsonSession() {
    // First: what the close below completes may start the next operation, and each would fail at
    // once and queue its own completion, so that the queue never ran empty.
    parts->lifecycle.refuseOperations();
    // Also when a caller's handler throws out of the low-level session's shutdown: a destructor
    // has nowhere to report it.
    try {
        disconnect();
    } catch (...) {
        SessionFaults::report("exception while closing the session", std::current_exception());
    }
    // Whatever is still queued may refer to this session: it runs before the members go.
    parts->callbacks.queue().drain();
}

bool LinkJsonSession::runsOnCallbackThread() const {
    return parts->callbacks.runsOnThisThread();
}

ErrorObject LinkJsonSession::blockingCallInCallbackError() {
    return ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                       "blocking call from a callback of the same connection; use the asynchronous form or "
                       "another thread");
}

void LinkJsonSession::setEventQueueByteLimit(std::size_t bytes) {
    parts->callbacks.queue().setEventByteLimit(bytes);
}

std::size_t LinkJsonSession::getEventQueueByteLimit() const {
    return parts->callbacks.queue().eventByteLimit();
}

// ---- connection --------------------------------------------------------------------------------

std::future<ErrorObject> LinkJsonSession::asyncConnect() {
    return parts->lifecycle.asyncConnect();
}

ErrorObject LinkJsonSession::connectEndedByDisconnectError() {
    return ErrorObject(ErrorCodeEnum::CONNECTION_WAS_CLOSED,
                       "the connect attempt was ended by a disconnect before it completed");
}

ErrorObject LinkJsonSession::connect() {
    std::future<ErrorObject> outcome = asyncConnect();
    return awaitConnect(outcome);
}

ErrorObject LinkJsonSession::awaitConnect(std::future<ErrorObject>& outcome) {
    if (WaitInterruption::wait(outcome) == WaitInterruption::Outcome::INTERRUPTED) {
        // Given up as a failed attempt: nothing of it stays.
        disconnect();
        return cancellationError(CancellationReason::MANUALLY_STOPPED);
    }
    return outcome.get();
}

void LinkJsonSession::disconnect() {
    // The dropped events may hold the last other shares of this session.
    const std::shared_ptr<LinkJsonSession> keepAlive = weak_from_this().lock();
    closeConnection();
    // From another thread the callbacks this caused (and the one running now) have run when
    // disconnect returns; what those start afterwards runs later. A callback thread, this
    // session's or another's, never waits for one: there they follow.
    if (!SessionCallbackQueue::runsOnAnyCallbackThread()) parts->callbacks.queue().drain();
}

void LinkJsonSession::closeConnection() {
    parts->lifecycle.closeConnection();
}

void LinkJsonSession::beginClose() {
    parts->lifecycle.beginClose();
}

VorlanLinkConnectionStatusEnum LinkJsonSession::getConnectionStatus() const {
    return parts->link.status();
}

void LinkJsonSession::setConnectionStatusCallback(const std::function<void(VorlanLinkConnectionStatusEnum)>& callback) {
    parts->status.setCallback(callback);
}

void LinkJsonSession::setRequestTimeout(std::chrono::milliseconds timeout) {
    parts->requests.setTimeout(timeout);
}

std::chrono::milliseconds LinkJsonSession::getRequestTimeout() const {
    return parts->requests.timeout();
}

void LinkJsonSession::setConnectionTimeout(std::chrono::milliseconds timeout) {
    parts->lifecycle.setConnectionTimeout(timeout);
}

void LinkJsonSession::setLocalInterface(std::string_view interfaceName) {
    parts->lifecycle.setLocalInterface(std::string(interfaceName));
}

bool LinkJsonSession::isIpAddress(const std::string& text) {
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

void LinkJsonSession::updateConnectionStatus(VorlanLinkConnectionStatusEnum status) {
    if (status == VorlanLinkConnectionStatusEnum::DISCONNECTED) {
        parts->canceller.cancelAll(CancellationReason::CONNECTION_CLOSED);
    }
    parts->status.report(status);
}

std::optional<std::uint64_t> LinkJsonSession::cachedProtocolVersion() {
    return parts->lifecycle.cachedProtocolVersion();
}

void LinkJsonSession::cacheProtocolVersion(std::uint64_t version) {
    parts->lifecycle.cacheProtocolVersion(version);
}

// ---- requests and replies ----------------------------------------------------------------------

json::parse_options LinkJsonSession::incomingParseOptions() {
    json::parse_options options;
    options.max_depth = 32;
    options.numbers = json::number_precision::precise;
    options.allow_comments = true;
    options.allow_trailing_commas = true;
    options.allow_invalid_utf8 = false;
    options.allow_infinity_and_nan = true;
    return options;
}

std::expected<std::string, ErrorObject> LinkJsonSession::serializeRequest(const json::object& request) {
    // Every request passes here, whoever built it: a text that is not UTF-8 would make the
    // workstation end the connection and every call and job on it, so the request is refused
    // before anything of it leaves.
    if (std::optional<ErrorObject> refused = RequestTexts::refuseIllFormed(request)) {
        return std::unexpected(std::move(*refused));
    }
    json::serialize_options options;
    options.allow_infinity_and_nan = true;
    return json::serialize(request, options);
}

json::object LinkJsonSession::makeFailedReply(const json::string& requestId, json::object error) {
    json::object reply;
    reply.reserve(4);
    reply.emplace("type", "REPLY");
    reply.emplace("request_id", requestId);
    reply.emplace("status", "FAILED");
    reply.emplace("error", std::move(error));
    return reply;
}

bool LinkJsonSession::wasSuccessful(const json::object& reply) {
    const json::string* status = stringMember(reply, "status");
    return status != nullptr && view(*status) == "SUCCESS";
}

ErrorObject LinkJsonSession::getError(const json::object& reply) {
    const json::value* error = reply.if_contains("error");
    if (error == nullptr || !error->is_object())
        return ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured");
    return json::value_to<ErrorObject>(*error);
}

json::string LinkJsonSession::newRequestId() {
    return parts->requests.newRequestId();
}

void LinkJsonSession::sendRequest(json::object request, const CompletionHandlerType& handler, int timeoutMs) {
    parts->requests.send(std::move(request), handler, timeoutMs);
}

json::object LinkJsonSession::sendRequest(const json::object& request, int timeoutMs) {
    bool handedOver = false;
    return parts->requests.sendBlocking(request, timeoutMs, handedOver);
}

json::object LinkJsonSession::sendRequestReporting(const json::object& request, int timeoutMs, bool& handedOver) {
    return parts->requests.sendBlocking(request, timeoutMs, handedOver);
}

void LinkJsonSession::sendRawRequest(const json::string& requestId, const std::string& text,
                                     CompletionHandlerType handler, int timeoutMs) {
    parts->requests.sendRaw(requestId, text, std::move(handler), timeoutMs);
}

void LinkJsonSession::addPendingRequest(const json::string& requestId, CompletionHandlerType handler, int timeoutMs) {
    parts->requests.add(requestId, SessionRequests::Entry{std::move(handler), false}, timeoutMs);
}

void LinkJsonSession::addRequestTimeout(json::string requestId, int timeoutMs) {
    parts->requests.armTimer(std::move(requestId), timeoutMs);
}

void LinkJsonSession::resolvePendingRequest(const json::string& requestId, const json::object& message) {
    parts->requests.resolve(requestId, message);
}

void LinkJsonSession::handleReply(const json::object& message) {
    parts->requests.handleReply(message);
}

void LinkJsonSession::dispatchIncommingJson(const std::string& text) {
    boost::system::error_code ec;
    // The storage counts what the tree takes from the heap on this thread: its growth over the
    // parse is what the message holds while it waits for the callback thread (some 16 times the
    // text of a one-row event, whose arena is sized for a typical tree).
    const std::size_t before = MessageArena::takenOnThisThread();
    std::optional<json::value> parsed;
    try {
        parsed.emplace(json::parse(text, ec, MessageArena::forMessage(text.size()), incomingParseOptions()));
    } catch (const std::bad_alloc&) {
        // Dropped unread, the reply's call would wait out its time limit, and a job's end, which no
        // time limit bounds, for ever: what it answers ends now, for want of memory.
        try {
            OversizedReplyScan::endUnparsed(*parts, text, ThreadFailure::outOfMemory());
        } catch (...) {
            SessionFaults::report("exception while ending what an unread message answers", std::current_exception());
        }
        return;
    }
    json::value& message = *parsed;
    if (ec) {
        DiagnosticLine::standardError() << "issue parsing incomming json " << ec.what() << std::endl;
        return;
    }
    const std::size_t held = MessageArena::takenOnThisThread() - before;
    try {
        dispatchParsed(*parts, std::move(message), held);
    } catch (...) {
        SessionFaults::report("exception while handling an incomming message, message dropped",
                              std::current_exception());
    }
}

LinkJsonSession::PendingOperation LinkJsonSession::makeWaitOperation(
    std::shared_ptr<std::promise<ErrorObject>> promise) {
    return std::make_shared<std::function<void(CancellationReason)>>([promise](CancellationReason reason) {
        try {
            promise->set_value(cancellationError(reason));
        } catch (const std::future_error& e) {
            // The wait completed just before the cancellation: its result stays.
            if (e.code() != std::future_errc::promise_already_satisfied) throw;
        }
    });
}

ErrorObject LinkJsonSession::cancellationError(CancellationReason reason) {
    return reason == CancellationReason::MANUALLY_STOPPED
               ? ErrorFactory::makeError<ErrorCodeEnum::STOPPED_MANUALLY>()
               : ErrorFactory::makeError<ErrorCodeEnum::CONNECTION_WAS_CLOSED>();
}

json::object LinkJsonSession::cancellationJsonError(CancellationReason reason) {
    return reason == CancellationReason::MANUALLY_STOPPED
               ? ErrorFactory::makeJsonError<ErrorCodeEnum::STOPPED_MANUALLY>()
               : ErrorFactory::makeJsonError<ErrorCodeEnum::CONNECTION_WAS_CLOSED>();
}

const json::string& LinkJsonSession::cancellationStatusDetail(CancellationReason reason) {
    return reason == CancellationReason::MANUALLY_STOPPED ? JOB_STATUS_DETAIL_STOPPED_BY_USER
                                                          : JOB_STATUS_DETAIL_CONNECTION_LOSS;
}

// ---- pending jobs and job runs -----------------------------------------------------------------

void LinkJsonSession::addPendingJob(const json::string& requestId, CompletionHandlerType handler,
                                    AbstractMeasurementJob* job, std::shared_ptr<SessionJobRun> run,
                                    CompletionHandlerType wake) {
    parts->jobs.add(requestId, std::move(handler), job, std::move(run), std::move(wake));
}

void LinkJsonSession::updatePendingJob(const json::string& requestId, const json::object& jobInfo) {
    parts->jobs.update(requestId, jobInfo);
}

void LinkJsonSession::resolvePendingJob(const json::string& requestId, const json::object& message) {
    parts->jobs.resolve(requestId, message);
}

void LinkJsonSession::handleJobDone(const json::object& message) {
    parts->jobs.handleJobDone(message);
}

ErrorObject LinkJsonSession::doJob(AbstractMeasurementJob& job) {
    const SessionCancellations::Call call(parts->canceller.calls());
    return parts->jobs.doJob(job);
}

void LinkJsonSession::doJobAsync(AbstractMeasurementJob& job, const CompletionHandlerType& handler) {
    const SessionCancellations::Call call(parts->canceller.calls());
    parts->jobs.doJobAsync(job, handler);
}

json::object LinkJsonSession::doControlJob(AbstractMeasurementJob& job) {
    const SessionCancellations::Call call(parts->canceller.calls());
    return parts->jobs.doControlJob(job);
}

void LinkJsonSession::doControlJob(AbstractMeasurementJob& job, const CompletionHandlerType& handler,
                                   const json::object& jobMeta) {
    const SessionCancellations::Call call(parts->canceller.calls());
    parts->jobs.doControlJob(job, handler, jobMeta);
}

json::object LinkJsonSession::doControlJob(const std::string& name, const json::object& parameters,
                                           const json::array& stopConditions, const json::object& jobMeta,
                                           const JobOptions& options, AbstractMeasurementJob* job) {
    const SessionCancellations::Call call(parts->canceller.calls());
    return parts->jobs.doControlJob(name, parameters, stopConditions, jobMeta, options, job);
}

void LinkJsonSession::doControlJob(const std::string& name, const json::object& parameters,
                                   const CompletionHandlerType& handler, const json::array& stopConditions,
                                   const json::object& jobMeta, const JobOptions& options,
                                   AbstractMeasurementJob* job) {
    const SessionCancellations::Call call(parts->canceller.calls());
    parts->jobs.doControlJob(name, parameters, handler, stopConditions, jobMeta, options, job);
}

void LinkJsonSession::controlJobReplyHandler(const json::string& requestId, const json::object& reply) {
    parts->jobs.startReplied(requestId, reply);
}

void LinkJsonSession::sendStop(QueueStopModeEnum mode) {
    parts->jobs.sendStop(mode);
}

// ---- events ------------------------------------------------------------------------------------

void LinkJsonSession::setEventHandler(EventTypeEnum type, const EventCallback& callback) {
    parts->events.set(type, callback);
}

void LinkJsonSession::clearEventHandler(EventTypeEnum type, const EventCallback& callback) {
    parts->events.clear(type, callback);
}

void LinkJsonSession::setEventHandler(const std::shared_ptr<VorlanLinkEventHandler>& handler) {
    parts->events.set(handler);
}

void LinkJsonSession::clearEventHandler(const std::shared_ptr<VorlanLinkEventHandler>& handler) {
    parts->events.clear(handler);
}

void LinkJsonSession::handleEvent(const json::object& message) {
    parts->events.handleEvent(message);
}

// ---- the download ------------------------------------------------------------------------------

bool LinkJsonSession::setPendingDownload(PendingDownloadHandler& handler) {
    return parts->download.install(handler, 0);
}

bool LinkJsonSession::setPendingDownload(PendingDownloadHandler& handler, std::uint64_t expectedSize) {
    return parts->download.install(handler, expectedSize);
}

void LinkJsonSession::setDownloadSizeLimit(std::uint64_t limit) {
    parts->download.setSizeLimit(limit);
}

void LinkJsonSession::deletePendingDownload(const PendingDownloadHandler& handler) {
    parts->download.remove(handler);
}

void LinkJsonSession::abandonPendingDownload(const PendingDownloadHandler& handler) {
    parts->download.abandon(handler);
}

void LinkJsonSession::refuseIncommingBinary() {
    parts->download.refuse();
}

void LinkJsonSession::dispatchIncommingBinary(std::string&& message) {
    parts->download.deliver(std::move(message));
}

// ---- pending operations and cancellation -------------------------------------------------------

void LinkJsonSession::addPendingOperation(PendingOperation& operation) {
    parts->canceller.addWait(operation);
}

void LinkJsonSession::deletePendingOperation(PendingOperation& operation) {
    parts->canceller.removeWait(operation);
}

void LinkJsonSession::cancelAllPendingOperations(CancellationReason reason) {
    parts->canceller.cancelAll(reason);
}

void LinkJsonSession::cancelPendingOperations() {
    parts->canceller.cancelAll(CancellationReason::MANUALLY_STOPPED);
}

json::object LinkJsonSession::giveUpJob(const json::string& requestId) {
    return parts->canceller.giveUpJob(requestId);
}
