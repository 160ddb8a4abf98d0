/*
 * Turns the JSON events of a session into calls of typed script callbacks. Every factory ends in
 * make, which stores a lambda holding a copy of the script's callback behind a shared pointer and
 * pairs it with the event type it is meant for. When an event arrives, the lambda looks up the
 * members it needs, returns silently if one is absent or of the wrong JSON type, converts the rest
 * and calls the callback once. Nothing is caught here, so an exception from a conversion or from
 * the script's callback leaves the raw callback. The lambdas keep no state between events.
 */
#include "events/vorlanlinkeventhandler.hpp"

#include <boost/json/value_to.hpp>
#include <string_view>

#include "jobs/dataset/ac/live_data/livedataroweis_json.hpp"
#include "jobs/dataset/ac/live_data/livedatawaveseis_json.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "jobs/model/live_data/number_arrays_json.hpp"
#include "json_common/detail/enum_names.hpp"

namespace json = boost::json;

namespace {

using Handler = std::shared_ptr<VorlanLinkEventHandler>;

// Allocates a new function object on each call, so two handlers made from the same script callback
// are separate registrations; clearing one needs the pointer of that very handler.
template <class F>
Handler make(EventTypeEnum type, F&& raw) {
    auto callback = std::make_shared<VorlanLinkEventHandler::RawCallback>(std::forward<F>(raw));
    return std::make_shared<VorlanLinkEventHandler>(type, std::move(callback));
}

// Null stands for both an absent key and a value of another type, so callers need a single check.
// The pointer refers into the event and must not outlive it.
const json::object* objectAt(const json::object& event, std::string_view key) {
    const json::value* found = event.if_contains(key);
    return found == nullptr ? nullptr : found->if_object();
}

const json::string* stringAt(const json::object& event, std::string_view key) {
    const json::value* found = event.if_contains(key);
    return found == nullptr ? nullptr : found->if_string();
}

// The pointer must not be null. Copying by length keeps any zero bytes inside the string.
std::string text(const json::string* s) {
    return std::string(s->data(), s->size());
}

// Also needs a non-null name. A name that matches no severity becomes DEBUG, so the message is
// still delivered instead of dropped.
LogSeverityEnum severityOf(const json::string* name) {
    return EnumNames::fromName<LogSeverityEnum>(std::string_view(name->data(), name->size()))
        .value_or(LogSeverityEnum::DEBUG);
}

// JOB_DONE and LIVE_DATA_FINISHED callbacks read nothing but "job_info".
Handler makeJobInfoHandler(EventTypeEnum type, const std::function<void(const JobInfo&)>& callback) {
    // Captured by value because the lambda runs long after the factory's reference parameter may
    // have gone.
    return make(type, [callback](const json::object& event) {
        const json::object* info = objectAt(event, "job_info");
        if (info == nullptr) return;
        callback(jobInfoFromJson(*info));
    });
}

template <class Header>
Handler makeHeaderHandler(EventTypeEnum type, const std::function<void(const Header&, const JobInfo&)>& callback) {
    return make(type, [callback](const json::object& event) {
        // Kept as a json::value, not fetched through objectAt, because value_to below converts
        // from a value.
        const json::value* header = event.if_contains("header");
        const json::object* info = objectAt(event, "job_info");
        if (header == nullptr || !header->is_object() || info == nullptr) return;
        const Header read = json::value_to<Header>(*header);
        callback(read, jobInfoFromJson(*info));
    });
}

}  // namespace

Handler VorlanLinkEventHandler::makeJobStatusUpdateEventHandler(const JobStatusUpdateEventHandler& callback) {
    return make(EventTypeEnum::JOB_STATUS_UPDATE, [callback](const json::object& event) {
        const json::string* status = stringAt(event, "new_status");
        const json::object* info = objectAt(event, "job_info");
        if (status == nullptr || info == nullptr) return;
        // An unrecognised status name still reaches the callback, as UNKNOWN; only a missing or
        // non-string status drops the event.
        const JobStatusEnum value =
            jobStatusFromName(std::string_view(status->data(), status->size())).value_or(JobStatusEnum::UNKNOWN);
        callback(value, jobInfoFromJson(*info));
    });
}

Handler VorlanLinkEventHandler::makeJobLogMessageEventHandler(const JobLogMessageEventHandler& callback) {
    return make(EventTypeEnum::MESSAGE_FROM_JOB, [callback](const json::object& event) {
        // The fields sit one level down, and the text is again called "message": {"message":
        // {"severity": "WARNING", "message": "low", "job_id": "7", "date_time": "t"}} gives
        // callback("7", WARNING, "t", "low").
        const json::object* message = objectAt(event, "message");
        if (message == nullptr) return;
        const json::string* severity = stringAt(*message, "severity");
        const json::string* body = stringAt(*message, "message");
        const json::string* jobId = stringAt(*message, "job_id");
        const json::string* dateTime = stringAt(*message, "date_time");
        // Must precede the call below, since text and severityOf dereference their argument
        // unchecked.
        if (severity == nullptr || body == nullptr || jobId == nullptr || dateTime == nullptr) return;
        callback(text(jobId), severityOf(severity), text(dateTime), text(body));
    });
}

Handler VorlanLinkEventHandler::makeLogMessageEventHandler(const LogMessageEventHandler& callback) {
    return make(EventTypeEnum::MESSAGE_FROM_SERVER, [callback](const json::object& event) {
        const json::object* message = objectAt(event, "message");
        if (message == nullptr) return;
        const json::string* severity = stringAt(*message, "severity");
        const json::string* body = stringAt(*message, "message");
        const json::string* dateTime = stringAt(*message, "date_time");
        // No job_id is required here, unlike for job messages.
        if (severity == nullptr || body == nullptr || dateTime == nullptr) return;
        callback(severityOf(severity), text(dateTime), text(body));
    });
}

Handler VorlanLinkEventHandler::makeJobDoneEventHandler(const std::function<void(const JobInfo&)>& callback) {
    return makeJobInfoHandler(EventTypeEnum::JOB_DONE, callback);
}

Handler VorlanLinkEventHandler::makeLiveDataFinishedEventHandler(const std::function<void(const JobInfo&)>& callback) {
    return makeJobInfoHandler(EventTypeEnum::LIVE_DATA_FINISHED, callback);
}

Handler VorlanLinkEventHandler::makeLiveDataHeaderEventHandler(
    const std::function<void(const LiveDataHeader&, const JobInfo&)>& callback) {
    return makeHeaderHandler<LiveDataHeader>(EventTypeEnum::LIVE_DATA_HEADER, callback);
}

Handler VorlanLinkEventHandler::makeLiveDataHeaderEisEventHandler(
    const std::function<void(const LiveDataHeaderEis&, const JobInfo&)>& callback) {
    return makeHeaderHandler<LiveDataHeaderEis>(EventTypeEnum::LIVE_DATA_HEADER_EIS, callback);
}

Handler VorlanLinkEventHandler::makeLiveDataRowsEventHandler(
    const std::function<void(const std::vector<std::vector<double>>&)>& callback) {
    return make(EventTypeEnum::LIVE_DATA_ROWS, [callback](const json::object& event) {
        const json::value* data = event.if_contains("data");
        // An empty array is dropped before conversion. A filled one is passed on as a whole: [[1,
        // 2], [3, 4]] makes one call with two rows, not two calls.
        if (data == nullptr || !data->is_array() || data->get_array().empty()) return;
        callback(LiveDataJson::toDoubleTable(*data));
    });
}

Handler VorlanLinkEventHandler::makeLiveDataRowEisEventHandler(
    const std::function<void(const LiveDataRowEis&)>& callback) {
    return make(EventTypeEnum::LIVE_DATA_ROW_EIS, [callback](const json::object& event) {
        const LiveDataRowEis row = liveDataRowEisFromEvent(event);
        // A row without meta values is what the reader gives for an event it cannot read.
        if (row.getMeta().empty()) return;
        callback(row);
    });
}

Handler VorlanLinkEventHandler::makeLiveDataWaveEventHandler(
    const std::function<void(const LiveDataWavesEis&)>& callback) {
    return make(EventTypeEnum::LIVE_DATA_WAVES, [callback](const json::object& event) {
        // The reader gets the whole event, so missing members can only be noticed by testing its
        // result for emptiness afterwards.
        const LiveDataWavesEis waves = liveDataWavesEisFromEvent(event);
        if (waves.getWaves().empty()) return;
        callback(waves);
    });
}
