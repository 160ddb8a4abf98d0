#pragma once

#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/event_type_enum.hpp"
#include "events/log_severity_enum.hpp"
#include "jobs/dataset/ac/live_data/livedataroweis.hpp"
#include "jobs/dataset/ac/live_data/livedatawaveseis.hpp"
#include "jobs/model/jobinfo.hpp"
#include "json_common/protocol/livedataheader_json.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"

// A script's typed event callback, wrapped in the raw JSON callback the session's registry calls.
// The registry knows a raw callback by the address of its shared function object, so the handler
// hands out copies of one pointer and never a new function.
class VorlanLinkEventHandler {
public:
    using RawCallback = std::function<void(const boost::json::object&)>;
    using RawCallbackPtr = std::shared_ptr<RawCallback>;

    using JobStatusUpdateEventHandler = std::function<void(JobStatusEnum, const JobInfo&)>;
    using JobLogMessageEventHandler = std::function<void(const std::string& jobId, LogSeverityEnum severity,
                                                         const std::string& dateTime, const std::string& message)>;
    using LogMessageEventHandler =
        std::function<void(LogSeverityEnum severity, const std::string& dateTime, const std::string& message)>;

    // Takes the pointer over; the argument is left empty.
    VorlanLinkEventHandler(EventTypeEnum type, RawCallbackPtr&& rawCallback)
        : type_(type), rawCallback_(std::move(rawCallback)) {}

    RawCallbackPtr getRawCallback() const { return rawCallback_; }
    EventTypeEnum getType() const { return type_; }

    // Each factory copies the callback into a new raw callback and registers nothing. A raw
    // callback calls the script's callback at most once per event, and not at all when the event
    // lacks what the callback needs.
    static std::shared_ptr<VorlanLinkEventHandler> makeJobStatusUpdateEventHandler(
        const JobStatusUpdateEventHandler& callback);
    static std::shared_ptr<VorlanLinkEventHandler> makeJobLogMessageEventHandler(
        const JobLogMessageEventHandler& callback);
    static std::shared_ptr<VorlanLinkEventHandler> makeLogMessageEventHandler(const LogMessageEventHandler& callback);
    static std::shared_ptr<VorlanLinkEventHandler> makeJobDoneEventHandler(
        const std::function<void(const JobInfo&)>& callback);
    static std::shared_ptr<VorlanLinkEventHandler> makeLiveDataHeaderEventHandler(
        const std::function<void(const LiveDataHeader&, const JobInfo&)>& callback);
    static std::shared_ptr<VorlanLinkEventHandler> makeLiveDataHeaderEisEventHandler(
        const std::function<void(const LiveDataHeaderEis&, const JobInfo&)>& callback);
    // A "data" member that does not convert raises the JSON library's conversion error.
    static std::shared_ptr<VorlanLinkEventHandler> makeLiveDataRowsEventHandler(
        const std::function<void(const std::vector<std::vector<double>>&)>& callback);
    static std::shared_ptr<VorlanLinkEventHandler> makeLiveDataRowEisEventHandler(
        const std::function<void(const LiveDataRowEis&)>& callback);
    static std::shared_ptr<VorlanLinkEventHandler> makeLiveDataWaveEventHandler(
        const std::function<void(const LiveDataWavesEis&)>& callback);
    static std::shared_ptr<VorlanLinkEventHandler> makeLiveDataFinishedEventHandler(
        const std::function<void(const JobInfo&)>& callback);

private:
    EventTypeEnum type_;
    RawCallbackPtr rawCallback_;
};
