#pragma once
// Every DC technique is one instance of this template over its parameter structure and the address
// of its job-name constant. It adds to the job template the DC live-data features, the
// constructors that take live-data handlers, metadata and stop conditions (DC jobs are the only
// jobs that take stop conditions at construction), and the job kind DC.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "jobs/dc/jobs/dc_live_data_message.hpp"
#include "jobs/dc/jobs/dc_measurement_job_features.hpp"
#include "jobs/model/measurement_job_template.hpp"
#include "jobs/model/stopcondition.hpp"
#include "json_common/jobs/joboptions_json.hpp"

template <class P, const char* N>
class DcMeasurementJob : public MeasurementJobTemplate<P, N> {
    using Base = MeasurementJobTemplate<P, N>;

public:
    using LiveDataHandler = DcMeasurementJobFeatures::LiveDataHandler;
    using LiveDataHandlerList = DcMeasurementJobFeatures::LiveDataHandlerList;
    using MetaData = std::map<std::string, std::string>;

    // Every constructor: default job options; the metadata copied where given, else empty; the
    // parameters copied; the handler list moved in (rvalue), copied (const) or made of the one
    // handler given; the stop conditions moved in (rvalue, the caller's list is left empty) or
    // copied (const, the job and the caller then share the stop-condition objects). A handler taken
    // as rvalue leaves the caller's function empty. Handlers are stored unchecked.

    explicit DcMeasurementJob(const P& parameters) : DcMeasurementJob(Build{}, parameters, MetaData{}, {}, {}) {}

    DcMeasurementJob(const P& parameters, LiveDataHandlerList&& handlers)
        : DcMeasurementJob(Build{}, parameters, MetaData{}, std::move(handlers), {}) {}
    DcMeasurementJob(const P& parameters, const LiveDataHandlerList& handlers)
        : DcMeasurementJob(Build{}, parameters, MetaData{}, LiveDataHandlerList(handlers), {}) {}

    DcMeasurementJob(const P& parameters, LiveDataHandlerList&& handlers, StopConditionList&& stops)
        : DcMeasurementJob(Build{}, parameters, MetaData{}, std::move(handlers), std::move(stops)) {}
    DcMeasurementJob(const P& parameters, const LiveDataHandlerList& handlers, StopConditionList&& stops)
        : DcMeasurementJob(Build{}, parameters, MetaData{}, LiveDataHandlerList(handlers), std::move(stops)) {}
    DcMeasurementJob(const P& parameters, const LiveDataHandlerList& handlers, const StopConditionList& stops)
        : DcMeasurementJob(Build{}, parameters, MetaData{}, LiveDataHandlerList(handlers), StopConditionList(stops)) {}

    DcMeasurementJob(const P& parameters, LiveDataHandlerList&& handlers, const MetaData& metadata)
        : DcMeasurementJob(Build{}, parameters, metadata, std::move(handlers), {}) {}
    DcMeasurementJob(const P& parameters, const LiveDataHandlerList& handlers, const MetaData& metadata)
        : DcMeasurementJob(Build{}, parameters, metadata, LiveDataHandlerList(handlers), {}) {}

    DcMeasurementJob(const P& parameters, LiveDataHandlerList&& handlers, const MetaData& metadata,
                     StopConditionList&& stops)
        : DcMeasurementJob(Build{}, parameters, metadata, std::move(handlers), std::move(stops)) {}
    DcMeasurementJob(const P& parameters, const LiveDataHandlerList& handlers, const MetaData& metadata,
                     StopConditionList&& stops)
        : DcMeasurementJob(Build{}, parameters, metadata, LiveDataHandlerList(handlers), std::move(stops)) {}
    DcMeasurementJob(const P& parameters, LiveDataHandlerList&& handlers, const MetaData& metadata,
                     const StopConditionList& stops)
        : DcMeasurementJob(Build{}, parameters, metadata, std::move(handlers), StopConditionList(stops)) {}
    DcMeasurementJob(const P& parameters, const LiveDataHandlerList& handlers, const MetaData& metadata,
                     const StopConditionList& stops)
        : DcMeasurementJob(Build{}, parameters, metadata, LiveDataHandlerList(handlers), StopConditionList(stops)) {}

    DcMeasurementJob(const P& parameters, const StopConditionList& stops)
        : DcMeasurementJob(Build{}, parameters, MetaData{}, {}, StopConditionList(stops)) {}
    DcMeasurementJob(const P& parameters, StopConditionList&& stops)
        : DcMeasurementJob(Build{}, parameters, MetaData{}, {}, std::move(stops)) {}

    DcMeasurementJob(const P& parameters, LiveDataHandler&& handler, const StopConditionList& stops)
        : DcMeasurementJob(Build{}, parameters, MetaData{}, takeHandler(std::move(handler)), StopConditionList(stops)) {
    }
    DcMeasurementJob(const P& parameters, const LiveDataHandler& handler, const StopConditionList& stops)
        : DcMeasurementJob(Build{}, parameters, MetaData{}, LiveDataHandlerList{handler}, StopConditionList(stops)) {}

    DcMeasurementJob(const P& parameters, const MetaData& metadata)
        : DcMeasurementJob(Build{}, parameters, metadata, {}, {}) {}
    DcMeasurementJob(const P& parameters, const MetaData& metadata, const StopConditionList& stops)
        : DcMeasurementJob(Build{}, parameters, metadata, {}, StopConditionList(stops)) {}
    DcMeasurementJob(const P& parameters, const MetaData& metadata, StopConditionList&& stops)
        : DcMeasurementJob(Build{}, parameters, metadata, {}, std::move(stops)) {}

    DcMeasurementJob(const P& parameters, LiveDataHandler&& handler, const MetaData& metadata,
                     const StopConditionList& stops)
        : DcMeasurementJob(Build{}, parameters, metadata, takeHandler(std::move(handler)), StopConditionList(stops)) {}
    DcMeasurementJob(const P& parameters, LiveDataHandler&& handler, const MetaData& metadata,
                     StopConditionList&& stops)
        : DcMeasurementJob(Build{}, parameters, metadata, takeHandler(std::move(handler)), std::move(stops)) {}
    DcMeasurementJob(const P& parameters, const LiveDataHandler& handler, const MetaData& metadata,
                     const StopConditionList& stops)
        : DcMeasurementJob(Build{}, parameters, metadata, LiveDataHandlerList{handler}, StopConditionList(stops)) {}
    DcMeasurementJob(const P& parameters, const LiveDataHandler& handler, const MetaData& metadata,
                     StopConditionList&& stops)
        : DcMeasurementJob(Build{}, parameters, metadata, LiveDataHandlerList{handler}, std::move(stops)) {}

    // The copy has its own base state (sharing the stop-condition objects), its own parameters and
    // a copy of the features.
    DcMeasurementJob(const DcMeasurementJob&) = default;
    DcMeasurementJob& operator=(const DcMeasurementJob&) = default;
    // Must not be destroyed while its handlers are registered with a session: they call the
    // features of this object.
    ~DcMeasurementJob() override = default;

    void setEventHandlers(SessionEventRegistry& session) override { features.setEventHandlers(session); }
    void removeEventHandlers(SessionEventRegistry& session) override { features.removeEventHandlers(session); }
    JobTypeEnum getType() const override { return JobTypeEnum::DC_MEASUREMENT; }

    // Before the run only: the handler list is read by the session's worker thread during a run.
    void addLivedataEventHandler(LiveDataHandler&& handler) { features.addLivedataEventHandler(std::move(handler)); }

    const DcMeasurementJobFeatures& getFeatures() const { return features; }

private:
    struct Build {};

    DcMeasurementJob(Build, const P& parameters, const MetaData& metadata, LiveDataHandlerList&& handlers,
                     StopConditionList&& stops)
        : Base(parameters, metadata, JobOptions{}), features(std::move(handlers)) {
        this->stopConditions() = std::move(stops);
        stops.clear();
    }

    static LiveDataHandlerList takeHandler(LiveDataHandler&& handler) {
        LiveDataHandlerList list;
        list.push_back(std::move(handler));
        handler = nullptr;
        return list;
    }

    DcMeasurementJobFeatures features;
};
