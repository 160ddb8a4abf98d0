#pragma once
// The live-data part of every impedance job (and of the calibration jobs built on the impedance
// job template): while the job runs it receives the workstation's impedance live-data events from
// the client session and hands them to the job's own handlers as AcLiveDataMessage values. It
// keeps the last header, so every row and wave message comes with the header that names its
// impedances, paths and potentiostats.

#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <vector>

#include "jobs/ac/jobs/ac_live_data_message.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"

class SessionEventRegistry;

class AcMeasurementJobFeatures {
public:
    using LiveDataHandler = std::function<void(const AcLiveDataMessage&)>;
    using LiveDataHandlerList = std::vector<LiveDataHandler>;
    // The session's raw event callback (SessionEventRegistry::EventCallback).
    using SessionHandler = std::shared_ptr<std::function<void(const boost::json::object&)>>;

    explicit AcMeasurementJobFeatures(const LiveDataHandlerList& handlers);
    // The caller's list is left empty.
    explicit AcMeasurementJobFeatures(LiveDataHandlerList&& handlers);

    // A copy has its own header and handler list but shares the session handlers, which still
    // call the object copied from, until its own setEventHandlers replaces them.
    AcMeasurementJobFeatures(const AcMeasurementJobFeatures&) = default;
    AcMeasurementJobFeatures& operator=(const AcMeasurementJobFeatures&) = default;
    ~AcMeasurementJobFeatures();

    // Appended unchecked: an empty function fails only when live data arrive. The caller's
    // function is left empty. Not while the job is lent to a session.
    void addLivedataEventHandler(LiveDataHandler&& handler);

    // Makes four new session handlers bound to this object and registers them for
    // LIVE_DATA_HEADER_EIS, LIVE_DATA_ROW_EIS, LIVE_DATA_WAVES and LIVE_DATA_FINISHED. Once per run,
    // paired with removeEventHandlers; this object must stay put and alive while they are
    // registered.
    void setEventHandlers(SessionEventRegistry& session);
    // Unregisters them; the header and the handler pointers stay.
    void removeEventHandlers(SessionEventRegistry& session);

    // The event handlers, given the event object. They run on the session's worker thread and let
    // every failure out: a missing "header" (out_of_range), malformed numbers inside a header, row
    // or wave chunk (the readers' system_error), an empty user handler (std::bad_function_call)
    // and whatever a user handler throws. Incomplete rows and chunks are not errors: they arrive
    // empty.
    void headerEventHandler(const boost::json::object& event);
    void rowEisEventHandler(const boost::json::object& event);
    void wavesEventHandler(const boost::json::object& event);
    void finishedEventHandler(const boost::json::object& event);

    const LiveDataHeaderEis& getLiveDataHeader() const { return liveDataHeader; }
    const LiveDataHandlerList& getLiveDataHandlers() const { return liveDataHandlers; }
    const SessionHandler& getHeaderHandler() const { return headerHandler; }
    const SessionHandler& getRowEisHandler() const { return rowEisHandler; }
    const SessionHandler& getWavesHandler() const { return wavesHandler; }
    const SessionHandler& getFinishedHandler() const { return finishedHandler; }

private:
    void deliver(AcLiveDataMessage::Type type, const LiveDataRowEis& row, const LiveDataWavesEis& waves) const;

    LiveDataHeaderEis liveDataHeader;
    LiveDataHandlerList liveDataHandlers;
    SessionHandler headerHandler;
    SessionHandler rowEisHandler;
    SessionHandler wavesHandler;
    SessionHandler finishedHandler;
};
