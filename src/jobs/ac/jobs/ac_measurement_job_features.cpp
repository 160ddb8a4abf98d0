#include "jobs/ac/jobs/ac_measurement_job_features.hpp"

#include <boost/json/value_to.hpp>
#include <utility>

#include "events/event_type_enum.hpp"
#include "events/session_event_registry.hpp"
#include "jobs/dataset/ac/live_data/livedataroweis_json.hpp"
#include "jobs/dataset/ac/live_data/livedatawaveseis_json.hpp"
#include "threads/user_code.hpp"

namespace json = boost::json;

AcMeasurementJobFeatures::AcMeasurementJobFeatures(const LiveDataHandlerList& handlers) : liveDataHandlers(handlers) {}

AcMeasurementJobFeatures::AcMeasurementJobFeatures(LiveDataHandlerList&& handlers)
    : liveDataHandlers(std::move(handlers)) {
    handlers.clear();
}

AcMeasurementJobFeatures::~AcMeasurementJobFeatures() {
    // Released in the reverse order of their making.
    finishedHandler.reset();
    wavesHandler.reset();
    rowEisHandler.reset();
    headerHandler.reset();
}

void AcMeasurementJobFeatures::addLivedataEventHandler(LiveDataHandler&& handler) {
    liveDataHandlers.push_back(std::move(handler));
    handler = nullptr;
}

void AcMeasurementJobFeatures::setEventHandlers(SessionEventRegistry& session) {
    // The session keeps its own references while they are registered; the previous run's
    // handlers are released here.
    headerHandler = std::make_shared<std::function<void(const json::object&)>>(
        [this](const json::object& event) { headerEventHandler(event); });
    rowEisHandler = std::make_shared<std::function<void(const json::object&)>>(
        [this](const json::object& event) { rowEisEventHandler(event); });
    wavesHandler = std::make_shared<std::function<void(const json::object&)>>(
        [this](const json::object& event) { wavesEventHandler(event); });
    finishedHandler = std::make_shared<std::function<void(const json::object&)>>(
        [this](const json::object& event) { finishedEventHandler(event); });
    session.setEventHandler(EventTypeEnum::LIVE_DATA_HEADER_EIS, headerHandler);
    session.setEventHandler(EventTypeEnum::LIVE_DATA_ROW_EIS, rowEisHandler);
    session.setEventHandler(EventTypeEnum::LIVE_DATA_WAVES, wavesHandler);
    session.setEventHandler(EventTypeEnum::LIVE_DATA_FINISHED, finishedHandler);
}

void AcMeasurementJobFeatures::removeEventHandlers(SessionEventRegistry& session) {
    // Before the first run there is nothing to unregister.
    if (headerHandler) session.clearEventHandler(EventTypeEnum::LIVE_DATA_HEADER_EIS, headerHandler);
    if (rowEisHandler) session.clearEventHandler(EventTypeEnum::LIVE_DATA_ROW_EIS, rowEisHandler);
    if (wavesHandler) session.clearEventHandler(EventTypeEnum::LIVE_DATA_WAVES, wavesHandler);
    if (finishedHandler) session.clearEventHandler(EventTypeEnum::LIVE_DATA_FINISHED, finishedHandler);
}

void AcMeasurementJobFeatures::headerEventHandler(const json::object& event) {
    // A header that is not a complete object reads as the empty header and is still stored; a
    // missing "header" throws before anything changes.
    liveDataHeader = json::value_to<LiveDataHeaderEis>(event.at("header"));
    deliver(AcLiveDataMessage::HEADER, DUMMY_ROW, DUMMY_WAVES);
}

void AcMeasurementJobFeatures::rowEisEventHandler(const json::object& event) {
    // Decoded once, completely, before any handler runs: every handler sees the same row, and a
    // malformed row delivers nothing.
    const LiveDataRowEis row = liveDataRowEisFromEvent(event);
    deliver(AcLiveDataMessage::ROW, row, DUMMY_WAVES);
}

void AcMeasurementJobFeatures::wavesEventHandler(const json::object& event) {
    const LiveDataWavesEis waves = liveDataWavesEisFromEvent(event);
    deliver(AcLiveDataMessage::WAVES, DUMMY_ROW, waves);
}

void AcMeasurementJobFeatures::finishedEventHandler(const json::object&) {
    // The header stays: it describes the finished measurement until the next header arrives.
    deliver(AcLiveDataMessage::FINISHED, DUMMY_ROW, DUMMY_WAVES);
}

void AcMeasurementJobFeatures::deliver(AcLiveDataMessage::Type type, const LiveDataRowEis& row,
                                       const LiveDataWavesEis& waves) const {
    const AcLiveDataMessage message{type, liveDataHeader, row, waves};
    // Each handler on its own: one that throws (an empty one throws std::bad_function_call) does
    // not hide the message from the handlers after it.
    for (const LiveDataHandler& handler : liveDataHandlers) callUserCode([&] { handler(message); });
}
