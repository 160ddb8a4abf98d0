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
    // The job a header names; empty: none.
    std::string names;
};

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
const Step FINISHED{EventTypeEnum::LIVE_DATA_FINISHED, ""};

}  // namespace

TEST_P(JobRunStream, TakesRowsOnlyWithinItsOwnStream) {
    RecordingRegistry session;
    RowsJob job;
    auto run = SessionJobRun::claim(session, job);
    ASSERT_NE(run, nullptr);
    run->registerLiveData();
    run->started("job-own");
    for (const Step& step : GetParam().steps) {
        json::object event{{"type", "x"}};
        if (!step.names.empty()) event["job_info"] = json::object{{"job_id", step.names}};
        session.play(step.type, event);
    }
    EXPECT_EQ(job.received, GetParam().rowsTaken);
    run->end();
    EXPECT_EQ(session.registered(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    All, JobRunStream,
    ::testing::Values(StreamCase{"RowsBeforeAnyHeader", {ROW, ROW}, 0},
                      StreamCase{"OwnHeaderThenRows", {HEADER_OWN, ROW, ROW}, 2},
                      StreamCase{"AnotherJobsStream", {HEADER_OTHER, ROW, ROW}, 0},
                      StreamCase{"UnnamedHeaderIsTakenAsOwn", {HEADER_UNNAMED, ROW}, 1},
                      StreamCase{"RowsAfterFinishedAreNotTaken", {HEADER_OWN, ROW, FINISHED, ROW}, 1},
                      StreamCase{"AnotherStreamAfterOursEnds", {HEADER_OWN, ROW, HEADER_OTHER, ROW}, 1},
                      StreamCase{"AnImpedanceStreamClosesOurs", {HEADER_OWN, ROW, HEADER_EIS_OTHER, ROW}, 1},
                      StreamCase{"OwnStreamAfterAnother", {HEADER_OTHER, ROW, FINISHED, HEADER_OWN, ROW, ROW}, 2}),
    ByRowName());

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
