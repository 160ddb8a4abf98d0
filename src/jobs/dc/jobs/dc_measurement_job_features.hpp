#pragma once
// The live-data part of every DC job: while the job runs it receives the workstation's DC
// live-data events from the client session and hands them to the job's own handlers as
// DcLiveDataMessage values. It keeps the last header, so every row message comes with the header
// that names its columns.

#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <vector>

#include "jobs/dc/jobs/dc_live_data_message.hpp"
#include "json_common/protocol/livedataheader_json.hpp"

class SessionEventRegistry;

class DcMeasurementJobFeatures {
public:
    using LiveDataHandler = std::function<void(const DcLiveDataMessage&)>;
    using LiveDataHandlerList = std::vector<LiveDataHandler>;
    // The session's raw event callback (SessionEventRegistry::EventCallback).
    using SessionHandler = std::shared_ptr<std::function<void(const boost::json::object&)>>;

    explicit DcMeasurementJobFeatures(const LiveDataHandlerList& handlers);
    // The caller's list is left empty.
    explicit DcMeasurementJobFeatures(LiveDataHandlerList&& handlers);

    // A copy has its own header and handler list but shares the session handlers, which still
    // call the object copied from, until its own setEventHandlers replaces them.
    DcMeasurementJobFeatures(const DcMeasurementJobFeatures&) = default;
    DcMeasurementJobFeatures& operator=(const DcMeasurementJobFeatures&) = default;
    ~DcMeasurementJobFeatures() = default;

    // Appended unchecked: an empty function fails only when live data arrive. The caller's
    // function is left empty. Not while the job is lent to a session.
    void addLivedataEventHandler(LiveDataHandler&& handler);

    // Makes three new session handlers bound to this object and registers them for
    // LIVE_DATA_HEADER, LIVE_DATA_ROWS and LIVE_DATA_FINISHED. Once per run, paired with
    // removeEventHandlers; this object must stay put and alive while they are registered.
    void setEventHandlers(SessionEventRegistry& session);
    // Unregisters them; the header and the handler pointers stay.
    void removeEventHandlers(SessionEventRegistry& session);

    // The event handlers, given the event object. They run on the session's worker thread and let
    // every failure out: a missing "header" or "data" (out_of_range), rows that are not arrays of
    // numbers (not_array, not_number), an empty user handler (std::bad_function_call) and whatever
    // a user handler throws.
    void headerEventHandler(const boost::json::object& event);
    void rowEventHandler(const boost::json::object& event);
    void finishedEventHandler(const boost::json::object& event);

    const LiveDataHeader& getLiveDataHeader() const { return liveDataHeader; }
    const LiveDataHandlerList& getLiveDataHandlers() const { return liveDataHandlers; }
    const SessionHandler& getHeaderHandler() const { return headerHandler; }
    const SessionHandler& getRowsHandler() const { return rowsHandler; }
    const SessionHandler& getFinishedHandler() const { return finishedHandler; }

private:
    void deliver(std::int32_t type, std::vector<std::vector<double>>& rows);

    LiveDataHeader liveDataHeader;
    LiveDataHandlerList liveDataHandlers;
    SessionHandler headerHandler;
    SessionHandler rowsHandler;
    SessionHandler finishedHandler;
};
