// What a job does with the session's event registry over a run, against a registry that only
// records: each family registers its live-data callbacks for exactly its event types and clears
// exactly those again, and the callbacks it registered reach its own handlers.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "events/session_event_registry.hpp"
#include "jobs/ac/jobs/impedance_jobs.hpp"
#include "jobs/control/jobs/device_utility/device_utility_jobs.hpp"
#include "jobs/dc/jobs/cv_job.hpp"
#include "support/naming/case_name.hpp"

namespace {

namespace json = boost::json;

// Stores callbacks per event type and calls none of them itself, so a test decides when an event
// arrives. A type has an entry only while at least one callback is registered for it, which lets
// whole maps be compared for equality.
class RecordingRegistry : public SessionEventRegistry {
public:
    void setEventHandler(EventTypeEnum type, const EventCallback& callback) override {
        // Callbacks are shared pointers, so the set tells them apart by identity and not by what
        // they do. Registering the same pointer twice for a type leaves one entry.
        registered[type].insert(callback);
    }
    void clearEventHandler(EventTypeEnum type, const EventCallback& callback) override {
        auto found = registered.find(type);
        // Clearing a type that nobody registered is a no-op here, so it shows up only as an
        // unchanged map.
        if (found == registered.end()) return;
        found->second.erase(callback);
        // Without this, a cleared type would stay behind with an empty set, and types() and the
        // map comparisons would still report it.
        if (found->second.empty()) registered.erase(found);
    }

    std::set<EventTypeEnum> types() const {
        std::set<EventTypeEnum> out;
        for (const auto& [type, callbacks] : registered) out.insert(type);
        return out;
    }

    std::map<EventTypeEnum, std::set<EventCallback>> registered;
};

// One job of a family, with a count of the live-data messages its own handlers received.
struct JobCase {
    std::string name;
    // The handlers of the dc and ac jobs keep a reference to the counter, so the counter has to
    // outlive the job. Both tests declare it before the job for that reason.
    std::function<std::unique_ptr<AbstractMeasurementJob>(int& delivered)> make;
    std::set<EventTypeEnum> types;
};

void PrintTo(const JobCase& c, std::ostream* os) {
    *os << c.name;
}

const CvParameters CV{0.0, 1.0, -1.0, 0.0, 0.1, 25.0, 2.5, true, 0.01, false, 0.01, -0.01, 0.0, 0.0};
const EisParametersGenerate EIS{0.0, 1.0, 1e4, 1e4, 5, 5, 0.0, 1, 0.0, 2, 0.01, std::nullopt};

const std::vector<JobCase> JOBS{
    {"dc",
     [](int& delivered) -> std::unique_ptr<AbstractMeasurementJob> {
         return std::make_unique<CvJob>(
             CV, CvJob::LiveDataHandlerList{[&delivered](const DcLiveDataMessage&) { ++delivered; }});
     },
     {EventTypeEnum::LIVE_DATA_HEADER, EventTypeEnum::LIVE_DATA_ROWS, EventTypeEnum::LIVE_DATA_FINISHED}},
    {"ac",
     [](int& delivered) -> std::unique_ptr<AbstractMeasurementJob> {
         return std::make_unique<EisGenerateJob>(
             EIS, EisGenerateJob::LiveDataHandlerList{[&delivered](const AcLiveDataMessage&) { ++delivered; }});
     },
     {EventTypeEnum::LIVE_DATA_HEADER_EIS, EventTypeEnum::LIVE_DATA_ROW_EIS, EventTypeEnum::LIVE_DATA_WAVES,
      EventTypeEnum::LIVE_DATA_FINISHED}},
    {"control",
     [](int&) -> std::unique_ptr<AbstractMeasurementJob> {
         // The control job has no live-data handlers: it ignores the counter and is expected to
         // register for no type at all.
         return std::make_unique<BeepJob>(BeepParameters{1e3, 0.1}, JobOptions{});
     },
     {}},
};

class JobEventRegistry : public ::testing::TestWithParam<JobCase> {};

TEST_P(JobEventRegistry, ARunRegistersItsLiveDataTypesAndClearsExactlyThem) {
    int delivered = 0;
    std::unique_ptr<AbstractMeasurementJob> job = GetParam().make(delivered);
    RecordingRegistry registry;
    // Someone else's callback on a shared type stays put.
    const auto foreign = std::make_shared<SessionEventRegistry::EventHandler>([](const json::object&) {});
    registry.setEventHandler(EventTypeEnum::LIVE_DATA_FINISHED, foreign);

    job->setEventHandlers(registry);
    std::set<EventTypeEnum> expected = GetParam().types;
    // The foreign callback already occupies this type. For dc and ac the insert changes nothing,
    // while for control it turns the empty set into this single type.
    expected.insert(EventTypeEnum::LIVE_DATA_FINISHED);
    EXPECT_EQ(registry.types(), expected);

    // The end of a measurement reaches the job's own handlers through what it registered.
    if (GetParam().types.contains(EventTypeEnum::LIVE_DATA_FINISHED)) {
        // Only the job's own callbacks are invoked. A count of 1 then means that the finished
        // event passed through the registered callback into the handler list exactly once.
        for (const auto& callback : registry.registered.at(EventTypeEnum::LIVE_DATA_FINISHED)) {
            if (callback != foreign) (*callback)(json::object{{"type", "LIVE_DATA_FINISHED"}});
        }
        EXPECT_EQ(delivered, 1);
    }

    job->removeEventHandlers(registry);
    // Comparing the whole map catches both mistakes at once: a callback the job left behind, and a
    // foreign callback it removed with its own.
    const std::map<EventTypeEnum, std::set<SessionEventRegistry::EventCallback>> onlyForeign{
        {EventTypeEnum::LIVE_DATA_FINISHED, {foreign}}};
    EXPECT_EQ(registry.registered, onlyForeign);
}

TEST_P(JobEventRegistry, RemovingBeforeAnyRunClearsNothing) {
    int delivered = 0;
    std::unique_ptr<AbstractMeasurementJob> job = GetParam().make(delivered);
    RecordingRegistry registry;
    const auto foreign = std::make_shared<SessionEventRegistry::EventHandler>([](const json::object&) {});
    // The foreign callback sits on each type the job would use, so a removal that cleared by type
    // instead of by callback would show. For control there are no types and both maps are empty.
    for (EventTypeEnum type : GetParam().types) registry.setEventHandler(type, foreign);
    const auto before = registry.registered;

    job->removeEventHandlers(registry);
    EXPECT_EQ(registry.registered, before);
}

INSTANTIATE_TEST_SUITE_P(Families, JobEventRegistry, ::testing::ValuesIn(JOBS), ByRowName{});

}  // namespace
