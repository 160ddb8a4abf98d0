#include "jobs/dc/jobs/dc_measurement_job_features.hpp"

#include <boost/json/value_to.hpp>
#include <utility>

#include "events/event_type_enum.hpp"
#include "events/session_event_registry.hpp"
#include "jobs/model/live_data/number_arrays_json.hpp"
#include "threads/user_code.hpp"

namespace json = boost::json;

DcMeasurementJobFeatures::DcMeasurementJobFeatures(const LiveDataHandlerList& handlers) : liveDataHandlers(handlers) {}

DcMeasurementJobFeatures::DcMeasurementJobFeatures(LiveDataHandlerList&& handlers)
    : liveDataHandlers(std::move(handlers)) {}

void DcMeasurementJobFeatures::addLivedataEventHandler(LiveDataHandler&& handler) {
    liveDataHandlers.push_back(std::move(handler));
    handler = nullptr;
}

void DcMeasurementJobFeatures::setEventHandlers(SessionEventRegistry& session) {
    // The session keeps its own references while they are registered; the previous run's
    // handlers are released here.
    headerHandler = std::make_shared<std::function<void(const json::object&)>>(
        [this](const json::object& event) { headerEventHandler(event); });
    rowsHandler = std::make_shared<std::function<void(const json::object&)>>(
        [this](const json::object& event) { rowEventHandler(event); });
    finishedHandler = std::make_shared<std::function<void(const json::object&)>>(
        [this](const json::object& event) { finishedEventHandler(event); });
    session.setEventHandler(EventTypeEnum::LIVE_DATA_HEADER, headerHandler);
    session.setEventHandler(EventTypeEnum::LIVE_DATA_ROWS, rowsHandler);
    session.setEventHandler(EventTypeEnum::LIVE_DATA_FINISHED, finishedHandler);
}

void DcMeasurementJobFeatures::removeEventHandlers(SessionEventRegistry& session) {
    // Before the first run there is nothing to unregister.
    if (headerHandler) session.clearEventHandler(EventTypeEnum::LIVE_DATA_HEADER, headerHandler);
    if (rowsHandler) session.clearEventHandler(EventTypeEnum::LIVE_DATA_ROWS, rowsHandler);
    if (finishedHandler) session.clearEventHandler(EventTypeEnum::LIVE_DATA_FINISHED, finishedHandler);
}

void DcMeasurementJobFeatures::headerEventHandler(const json::object& event) {
    // A header that is not a well-formed object reads as the empty header and is still stored.
    liveDataHeader = json::value_to<LiveDataHeader>(event.at("header"));
    // Each message has a row list of its own: a handler given a writable list cannot leave rows
    // behind for other jobs' messages.
    std::vector<std::vector<double>> noRows;
    deliver(DcLiveDataMessage::HEADER, noRows);
}

void DcMeasurementJobFeatures::rowEventHandler(const json::object& event) {
    // Decoded completely before any handler runs, so a bad row delivers nothing.
    std::vector<std::vector<double>> rows = LiveDataJson::toDoubleTable(event.at("data"));
    deliver(DcLiveDataMessage::ROWS, rows);
}

void DcMeasurementJobFeatures::finishedEventHandler(const json::object&) {
    // The header stays: it describes the finished measurement until the next header arrives.
    std::vector<std::vector<double>> noRows;
    deliver(DcLiveDataMessage::FINISHED, noRows);
}

void DcMeasurementJobFeatures::deliver(std::int32_t type, std::vector<std::vector<double>>& rows) {
    const DcLiveDataMessage message{type, liveDataHeader, rows};
    // Each handler on its own: one that throws (an empty one throws std::bad_function_call) does
    // not hide the message from the handlers after it.
    for (const LiveDataHandler& handler : liveDataHandlers) callUserCode([&] { handler(message); });
}
