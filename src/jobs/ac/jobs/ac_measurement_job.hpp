#pragma once
// Every impedance technique is one instance of this template over its parameter structure and the
// address of its job-name constant; so are the calibration jobs that stream impedance live data.
// It adds to the job template the impedance live-data features, the constructors that take
// live-data handlers and metadata, and the job kind AC. Impedance jobs never carry stop
// conditions and always run with the default job options.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "jobs/ac/jobs/ac_live_data_message.hpp"
#include "jobs/ac/jobs/ac_measurement_job_features.hpp"
#include "jobs/model/measurement_job_template.hpp"
#include "json_common/jobs/joboptions_json.hpp"

template <class P, const char* N>
class AcMeasurementJob : public MeasurementJobTemplate<P, N> {
    using Base = MeasurementJobTemplate<P, N>;

public:
    using LiveDataHandler = AcMeasurementJobFeatures::LiveDataHandler;
    using LiveDataHandlerList = AcMeasurementJobFeatures::LiveDataHandlerList;
    using MetaData = std::map<std::string, std::string>;

    // Every constructor: default job options, no stop conditions, the metadata copied where given
    // (else empty), the parameters copied, and the handlers taken over: a list is moved in and the
    // caller's list is left empty; a single handler becomes a list of exactly that one (an empty
    // function included, which then fails when live data arrive) and the caller's function is left
    // empty.

    explicit AcMeasurementJob(const P& parameters) : AcMeasurementJob(Build{}, parameters, MetaData{}, {}) {}
    AcMeasurementJob(const P& parameters, const MetaData& metadata)
        : AcMeasurementJob(Build{}, parameters, metadata, {}) {}
    AcMeasurementJob(const P& parameters, LiveDataHandler&& handler)
        : AcMeasurementJob(Build{}, parameters, MetaData{}, takeHandler(std::move(handler))) {}
    AcMeasurementJob(const P& parameters, LiveDataHandler&& handler, const MetaData& metadata)
        : AcMeasurementJob(Build{}, parameters, metadata, takeHandler(std::move(handler))) {}
    AcMeasurementJob(const P& parameters, LiveDataHandlerList&& handlers)
        : AcMeasurementJob(Build{}, parameters, MetaData{}, std::move(handlers)) {}
    AcMeasurementJob(const P& parameters, LiveDataHandlerList&& handlers, const MetaData& metadata)
        : AcMeasurementJob(Build{}, parameters, metadata, std::move(handlers)) {}

    // The copy has its own base state, parameters and features; its features share the session
    // handlers of the original until its own run registers new ones.
    AcMeasurementJob(const AcMeasurementJob&) = default;
    AcMeasurementJob& operator=(const AcMeasurementJob&) = default;
    // Must not be destroyed while its handlers are registered with a session: they call the
    // features of this object.
    ~AcMeasurementJob() override = default;

    void setEventHandlers(SessionEventRegistry& session) override { features.setEventHandlers(session); }
    void removeEventHandlers(SessionEventRegistry& session) override { features.removeEventHandlers(session); }
    JobTypeEnum getType() const override { return JobTypeEnum::AC_MEASUREMENT; }

    // Before the run only: the handler list is read by the session's worker thread during a run.
    void addLivedataEventHandler(LiveDataHandler&& handler) { features.addLivedataEventHandler(std::move(handler)); }

    const AcMeasurementJobFeatures& getFeatures() const { return features; }

private:
    struct Build {};

    AcMeasurementJob(Build, const P& parameters, const MetaData& metadata, LiveDataHandlerList&& handlers)
        : Base(parameters, metadata, JobOptions{}), features(std::move(handlers)) {}

    static LiveDataHandlerList takeHandler(LiveDataHandler&& handler) {
        LiveDataHandlerList list;
        list.push_back(std::move(handler));
        handler = nullptr;
        return list;
    }

    AcMeasurementJobFeatures features;
};
