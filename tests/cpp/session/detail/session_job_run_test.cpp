#include "session/detail/session_job_run.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/naming/case_name.hpp"
#include "support/session/fake_job.hpp"

namespace json = boost::json;

namespace {

// A session that only records registrations and lets a test play events to them.
class RecordingRegistry : public SessionEventRegistry {
public:
    void setEventHandler(EventTypeEnum type, const EventCallback& callback) override {
        callbacks[type].push_back(callback);
    }
    void clearEventHandler(EventTypeEnum type, const EventCallback& callback) override {
        std::erase(callbacks[type], callback);
    }
    void play(EventTypeEnum type, const json::object& event) {
        for (const EventCallback& callback : std::vector(callbacks[type])) (*callback)(event);
    }
    std::size_t registered() const {
        std::size_t n = 0;
        for (const auto& [type, list] : callbacks) n += list.size();
        return n;
    }
    std::map<EventTypeEnum, std::vector<EventCallback>> callbacks;
};

// A job that listens to rows only and counts them.
class RowsJob : public FakeJob {
public:
    void setEventHandlers(SessionEventRegistry& session) override {
        session.setEventHandler(EventTypeEnum::LIVE_DATA_ROWS, rows);
    }
    void removeEventHandlers(SessionEventRegistry& session) override {
        session.clearEventHandler(EventTypeEnum::LIVE_DATA_ROWS, rows);
    }
    int received = 0;
    SessionEventRegistry::EventCallback rows =
        std::make_shared<SessionEventRegistry::EventHandler>([this](const json::object&) { ++received; });
};

struct Step {
    EventTypeEnum type;
    // The job the event names; empty: none.
    std::string names;
};

json::object eventOf(const Step& step) {
    json::object event{{"type", "x"}};
    if (!step.names.empty()) event["job_info"] = json::object{{"job_id", step.names}};
    return event;
}

struct StreamCase {
    std::string name;
    std::vector<Step> steps;
    int rowsTaken;
};

class JobRunStream : public ::testing::TestWithParam<StreamCase> {};

const Step HEADER_OWN{EventTypeEnum::LIVE_DATA_HEADER, "job-own"};
const Step HEADER_OTHER{EventTypeEnum::LIVE_DATA_HEADER, "job-other"};
const Step HEADER_EIS_OTHER{EventTypeEnum::LIVE_DATA_HEADER_EIS, "job-other"};
const Step HEADER_UNNAMED{EventTypeEnum::LIVE_DATA_HEADER, ""};
const Step ROW{EventTypeEnum::LIVE_DATA_ROWS, ""};
const Step ROW_OTHER{EventTypeEnum::LIVE_DATA_ROWS, "job-other"};
const Step FINISHED{EventTypeEnum::LIVE_DATA_FINISHED, ""};
const Step FINISHED_OTHER{EventTypeEnum::LIVE_DATA_FINISHED, "job-other"};

}  // namespace

TEST_P(JobRunStream, TakesRowsOnlyWithinItsOwnStream) {
    RecordingRegistry session;
    RowsJob job;
    auto run = SessionJobRun::claim(session, job);
    ASSERT_NE(run, nullptr);
    run->registerLiveData();
    run->started("job-own");
    for (const Step& step : GetParam().steps) session.play(step.type, eventOf(step));
    EXPECT_EQ(job.received, GetParam().rowsTaken);
    run->end();
    EXPECT_EQ(session.registered(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    All, JobRunStream,
    ::testing::Values(
        StreamCase{"RowsBeforeAnyHeader", {ROW, ROW}, 0}, StreamCase{"OwnHeaderThenRows", {HEADER_OWN, ROW, ROW}, 2},
        StreamCase{"AnotherJobsStream", {HEADER_OTHER, ROW, ROW}, 0},
        StreamCase{"UnnamedHeaderIsTakenAsOwn", {HEADER_UNNAMED, ROW}, 1},
        StreamCase{"RowsAfterFinishedAreNotTaken", {HEADER_OWN, ROW, FINISHED, ROW}, 1},
        StreamCase{"AnotherStreamAfterOursEnds", {HEADER_OWN, ROW, HEADER_OTHER, ROW}, 1},
        StreamCase{"AnImpedanceHeaderLeavesOursOpen", {HEADER_OWN, ROW, HEADER_EIS_OTHER, ROW}, 2},
        StreamCase{"OwnStreamAfterAnother", {HEADER_OTHER, ROW, FINISHED, HEADER_OWN, ROW, ROW}, 2},
        StreamCase{"AnotherJobsEndLeavesOursOpen", {HEADER_OWN, ROW, FINISHED_OTHER, ROW}, 2},
        StreamCase{
            "OursGoesOnAfterTheEndOfTheStreamThatCutIn", {HEADER_OWN, ROW, HEADER_OTHER, ROW, FINISHED_OTHER, ROW}, 2},
        StreamCase{"AnUnnamedEndEndsTheStreamThatCutIn", {HEADER_OWN, ROW, HEADER_OTHER, ROW, FINISHED, ROW}, 2},
        StreamCase{"RowsThatNameAnotherJobAreNotOurs", {HEADER_OWN, ROW, ROW_OTHER, ROW}, 2}),
    ByRowName());

struct EarlyCase {
    std::string name;
    // Played before the start reply names the job `named`, then after it.
    std::vector<Step> before;
    std::string named;
    std::vector<Step> after;
    int rowsTaken;
};

class JobRunStreamBeforeTheStartReply : public ::testing::TestWithParam<EarlyCase> {};

TEST_P(JobRunStreamBeforeTheStartReply, HoldsWhatNamesAJobUntilTheReplyTellsWhose) {
    RecordingRegistry session;
    RowsJob job;
    auto run = SessionJobRun::claim(session, job);
    ASSERT_NE(run, nullptr);
    run->registerLiveData();
    for (const Step& step : GetParam().before) session.play(step.type, eventOf(step));
    EXPECT_EQ(job.received, 0);
    run->started(GetParam().named);
    for (const Step& step : GetParam().after) session.play(step.type, eventOf(step));
    EXPECT_EQ(job.received, GetParam().rowsTaken);
    run->end();
}

INSTANTIATE_TEST_SUITE_P(
    All, JobRunStreamBeforeTheStartReply,
    ::testing::Values(EarlyCase{"OursGoOnInTheirOrder", {HEADER_OWN, ROW, ROW}, "job-own", {ROW}, 3},
                      EarlyCase{"AnotherJobsAreDropped", {HEADER_OTHER, ROW, ROW}, "job-own", {ROW}, 0},
                      EarlyCase{"AnotherJobsAndThenOurs", {HEADER_OTHER, ROW, HEADER_OWN, ROW}, "job-own", {ROW}, 2},
                      EarlyCase{"AReplyThatNamesNoJobTakesNoneOfThem", {HEADER_OWN, ROW}, "", {ROW}, 0}),
    ByRowName());

// The live data held before the start reply are bounded: what comes beyond the bound is dropped,
// the rest goes on in order, and the drop is told.
TEST(JobRunStreamBeforeTheStartReply, HoldsABoundedAmountAndTellsOfTheDrop) {
    RecordingRegistry session;
    RowsJob job;
    auto run = SessionJobRun::claim(session, job);
    ASSERT_NE(run, nullptr);
    run->registerLiveData();
    const json::object header = eventOf(HEADER_OWN);
    const json::object row{{"type", "LIVE_DATA_ROWS"}, {"data", json::array{json::array(64, json::value(1.5))}}};
    session.play(EventTypeEnum::LIVE_DATA_HEADER, header);
    constexpr int PLAYED = 20000;
    for (int i = 0; i < PLAYED; ++i) session.play(EventTypeEnum::LIVE_DATA_ROWS, row);
    testing::internal::CaptureStderr();
    run->started("job-own");
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_GT(job.received, 0);
    EXPECT_LT(job.received, PLAYED);
    EXPECT_NE(told.find("were dropped"), std::string::npos) << told;
    // What comes after the reply is taken again.
    const int held = job.received;
    session.play(EventTypeEnum::LIVE_DATA_ROWS, row);
    EXPECT_EQ(job.received, held + 1);
    run->end();
}

TEST(JobRun, AJobObjectIsClaimedOnceUntilItsRunEnds) {
    RecordingRegistry first;
    RecordingRegistry second;
    RowsJob job;
    RowsJob copy;
    auto run = SessionJobRun::claim(first, job);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(SessionJobRun::claim(second, job), nullptr);
    EXPECT_EQ(SessionJobRun::claim(first, job), nullptr);
    EXPECT_NE(SessionJobRun::claim(second, copy), nullptr);
    run->registerLiveData();
    run.reset();  // ended by its owner going, with what it registered
    EXPECT_EQ(first.registered(), 0u);
    EXPECT_NE(SessionJobRun::claim(second, job), nullptr);
}

// A process forked while another thread claims and releases job objects: the child runs jobs of its
// own, whatever that thread was doing at the moment of the copy. Each child has ten seconds; one
// that waits for a lock nobody in it will ever release is ended by its alarm and fails the test.
TEST(JobRun, AForkedChildClaimsJobsWhateverTheParentWasDoing) {
    std::atomic<bool> stop{false};
    std::thread claiming([&stop] {
        RecordingRegistry registry;
        RowsJob job;
        while (!stop.load(std::memory_order_relaxed)) {
            auto run = SessionJobRun::claim(registry, job);
            if (run) run->end();
        }
    });
    int stuck = 0;
    for (int i = 0; i < 200; ++i) {
        // The child says so through a pipe rather than its exit status, which a memory checker
        // running the test may change.
        int told[2];
        ASSERT_EQ(::pipe(told), 0);
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            ::close(told[0]);
            ::alarm(10);
            RecordingRegistry registry;
            RowsJob job;
            const char claimed = SessionJobRun::claim(registry, job) != nullptr ? '1' : '0';
            (void)!::write(told[1], &claimed, 1);
            ::_exit(0);
        }
        ::close(told[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        char claimed = 0;
        if (::read(told[0], &claimed, 1) != 1 || claimed != '1') ++stuck;
        ::close(told[0]);
    }
    stop = true;
    claiming.join();
    EXPECT_EQ(stuck, 0);
}
