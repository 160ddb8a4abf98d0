// A workstation that stops answering in the middle of a job, over the real WebSocket transport
// against the loopback stand-in: once nothing at all has arrived for the silence limit (shortened
// here through the low-level session's test limits), the client gives the connection up as it
// gives up a reset one, and the same client object connects again and runs the next job.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "jobs/dc/jobs/cv_job.hpp"
#include "session/link_json_session.hpp"
#include "support/session/fake_job.hpp"
#include "support/session/session_fixture.hpp"
#include "support/transport/limited_session_factory.hpp"
#include "support/transport/loopback_workstation.hpp"
#include "support/workstation/dc_live_data_json.hpp"
#include "support/workstation/scripted_workstation.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using Status = VorlanLinkConnectionStatusEnum;
using Row = std::vector<double>;

constexpr auto LIMIT = std::chrono::seconds(20);
constexpr const char* JOB_ID = "job-silent-0001";

const CvParameters CV{0.0, 0.8, -0.4, 0.0, 0.05, 10.0, 1.5, false, 1e-3, true, 5e-4, -5e-4, 1e-3, 0.0};
const LiveDataHeader HEADER{
    "Cyclic Voltammetry",
    "CV",
    {{"Time", "s", "urn:vorlan:time"}, {"Potential", "V", "urn:vorlan:pot1:e"}, {"Current", "A", "urn:vorlan:pot1:i"}}};
const std::vector<Row> ROWS{{0.0, 0.0, 1.5e-6}, {0.1, 0.005, 2.5e-6}, {0.2, 0.01, 3.75e-6}};
const ErrorObject CLOSED(ErrorCodeEnum::CONNECTION_WAS_CLOSED, "network connection closed by remote peer");

// A ping after 300 ms without traffic, and the connection lost after 1.5 s in which nothing
// arrived.
LinkLlTimeLimits silenceLimits() {
    LinkLlTimeLimits limits;
    limits.heartbeatTick = 50ms;
    limits.silenceLimit = 1500ms;
    return limits;
}

enum class FallsSilent { STOPS_READING, SWALLOWS_EVERYTHING };

// The first job it starts pushes its header and rows, then the workstation falls silent without
// closing; every later job runs to its end.
class Workstation {
public:
    explicit Workstation(FallsSilent how) {
        script.on("/job/start", [this, how](PeerConnection& peer, const json::object& request) {
            const json::object& job = request.at("job").as_object();
            ScriptedWorkstation::reply(
                peer, request,
                {{"job_info", ScriptedWorkstation::jobInfoJson(job, JOB_ID, "RUNNING", "NOT_FINISHED")}});
            ScriptedWorkstation::event(
                peer, {{"type", "LIVE_DATA_HEADER"}, {"header", workstation_forms::dcHeaderJson(HEADER)}});
            ScriptedWorkstation::event(
                peer, {{"type", "LIVE_DATA_ROWS"}, {"data", workstation_forms::rowsJson(ROWS, 0, ROWS.size())}});
            if (starts++ == 0) {
                if (how == FallsSilent::STOPS_READING) {
                    peer.stopReading();
                } else {
                    peer.goSilent();
                }
                return;
            }
            ScriptedWorkstation::event(peer, {{"type", "LIVE_DATA_FINISHED"}});
            ScriptedWorkstation::jobDone(
                peer, request,
                {{"job_info", ScriptedWorkstation::jobInfoJson(job, JOB_ID, "FINISHED", "RUN_TO_COMPLETION")}});
        });
    }

private:
    // Read and written on the stand-in's I/O thread only.
    int starts = 0;

public:
    // Last, so that its I/O thread stops before the script's state goes.
    ScriptedWorkstation script;
};

CvJob jobCollecting(Inbox<Row>& rows) {
    return CvJob(CV, CvJob::LiveDataHandlerList{[&rows](const DcLiveDataMessage& m) {
                     if (m.type != DcLiveDataMessage::ROWS) return;
                     for (const Row& row : m.rows) rows.put(row);
                 }});
}

// A call of the session on a thread of its own. One still waiting when the test leaves (a failed
// assertion, the fault itself) is ended by cancelling the session's pending operations, so that
// the test ends by itself.
class Background {
public:
    template <class Call>
    Background(LinkJsonSession& session, Call call)
        : session_(session), result_(std::async(std::launch::async, std::move(call))) {}
    ~Background() {
        if (result_.valid() && result_.wait_for(0s) != std::future_status::ready) session_.cancelPendingOperations();
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // The call's outcome, once it has returned within `limit`.
    std::optional<ErrorObject> within(std::chrono::milliseconds limit) {
        if (result_.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return result_.get();
    }

private:
    LinkJsonSession& session_;
    std::future<ErrorObject> result_;
};

class SilentWorkstation : public testing::TestWithParam<FallsSilent> {};

TEST_P(SilentWorkstation, EndsTheJobAsALostConnectionAndTheClientConnectsAgain) {
    Workstation workstation(GetParam());
    // Before the session, which reports into it until it is gone.
    Inbox<Status> statuses;
    LinkJsonSession session(
        new LimitedSessionFactory<>(workstation.script.address(), workstation.script.port(), 0, silenceLimits()));
    session.setConnectionStatusCallback([&statuses](Status s) { statuses.put(s); });
    // Longer than the silence: a request the silent workstation never answers ends with the
    // connection, not by its own limit.
    session.setRequestTimeout(LIMIT);
    ASSERT_EQ(session.connect(), ErrorObject{});

    Inbox<Row> rows;
    CvJob job = jobCollecting(rows);
    const auto before = std::chrono::steady_clock::now();
    Background run(session, [&] { return session.doJob(job); });
    ASSERT_TRUE(rows.waitFor(ROWS.size(), LIMIT));
    // Another caller waits for the same job; the workstation never answers its list request.
    FakeJob sameJob;
    sameJob.info.job_id = JOB_ID;
    Background wait(session, [&] { return session.waitForJobToFinish(sameJob); });

    const std::optional<ErrorObject> ended = run.within(silenceLimits().silenceLimit + LIMIT);
    const auto heldFor = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(ended) << "the job still waits for the silent workstation";
    EXPECT_EQ(*ended, CLOSED);
    const std::optional<ErrorObject> waited = wait.within(LIMIT);
    ASSERT_TRUE(waited) << "the wait for the job still waits for the silent workstation";
    EXPECT_EQ(*waited, CLOSED);
    // Not before the limit: the start reply arrived after `before`.
    EXPECT_GE(heldFor, silenceLimits().silenceLimit);
    EXPECT_EQ(job.getLastJobInfo().status, JobStatusEnum::FAILED);
    EXPECT_EQ(job.getLastJobInfo().status_detail, JobStatusDetailEnum::CONNECTION_LOSS);
    EXPECT_EQ(rows.all(), ROWS);
    ASSERT_TRUE(statuses.waitFor(2, LIMIT));
    EXPECT_EQ(session.getConnectionStatus(), Status::DISCONNECTED);

    // The same client object connects again and runs the next job to its end.
    ASSERT_EQ(session.connect(), ErrorObject{});
    Inbox<Row> nextRows;
    CvJob next = jobCollecting(nextRows);
    Background second(session, [&] { return session.doJob(next); });
    const std::optional<ErrorObject> finished = second.within(LIMIT);
    ASSERT_TRUE(finished);
    EXPECT_EQ(*finished, ErrorObject{});
    EXPECT_EQ(next.getLastJobInfo().status, JobStatusEnum::FINISHED);
    EXPECT_EQ(nextRows.all(), ROWS);
    session.disconnect();
    // Told once of the lost connection, and once of the one the test closed.
    EXPECT_EQ(statuses.all(),
              (std::vector{Status::CONNECTED, Status::DISCONNECTED, Status::CONNECTED, Status::DISCONNECTED}));
}

INSTANTIATE_TEST_SUITE_P(Ways, SilentWorkstation,
                         testing::Values(FallsSilent::STOPS_READING, FallsSilent::SWALLOWS_EVERYTHING),
                         [](const auto& row) {
                             return row.param == FallsSilent::STOPS_READING ? "StopsReading" : "SwallowsEverything";
                         });

}  // namespace
