// A job's live data and its end belong to it, over the real WebSocket transport against the
// scripted workstation: other jobs' streams on the same connection or sent to every client, live
// data before the start reply, a close by the workstation in the middle of a stream, ends that
// fail or cannot be read, and ends that the workstation only announces.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cpp/session/loopback_setup.hpp"
#include "events/vorlanlinkeventhandler.hpp"
#include "jobs/ac/jobs/impedance_jobs.hpp"
#include "jobs/dc/jobs/ocv_job.hpp"
#include "session/detail/session_jobs.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/link_json_session_test_access.hpp"
#include "support/workstation/dc_live_data_json.hpp"
#include "support/workstation/scripted_workstation.hpp"

namespace {

namespace json = boost::json;
using jobs_test::expectError;
using jobs_test::finish;

constexpr auto BOUND = std::chrono::seconds(10);
const std::string OURS = "job-ours";
const std::string OTHER = "job-other";

const LiveDataHeader HEADER{"Open circuit", "OCV", {{"Time", "s", "urn:t"}, {"Potential", "V", "urn:e"}}};

json::object named(std::string_view jobId) {
    return json::object{{"job_id", jobId}};
}

json::object dcHeader(std::string_view jobId) {
    return {
        {"type", "LIVE_DATA_HEADER"}, {"header", workstation_forms::dcHeaderJson(HEADER)}, {"job_info", named(jobId)}};
}

json::object dcRow(double time) {
    return {{"type", "LIVE_DATA_ROWS"}, {"data", json::array{json::array{time, 0.5}}}};
}

json::object eisHeader(std::string_view jobId) {
    return {{"type", "LIVE_DATA_HEADER_EIS"}, {"header", json::object{}}, {"job_info", named(jobId)}};
}

json::object eisRow(double frequency) {
    return {{"type", "LIVE_DATA_ROW_EIS"},   {"impedances", json::array{json::array{10.0, 0.5}}},
            {"paths", json::array{}},        {"paths_waves", json::array{}},
            {"async_paths", json::array{}},  {"potentiostats", json::array{}},
            {"meta", json::array{frequency}}};
}

json::object eisWaves() {
    return {{"type", "LIVE_DATA_WAVES"},
            {"paths_waves", json::array{json::array{1.0}}},
            {"offset", 0},
            {"full_wave_size", 1}};
}

json::object finished(std::string_view jobId) {
    return {{"type", "LIVE_DATA_FINISHED"}, {"job_info", named(jobId)}};
}

json::object serverLog() {
    return {{"type", "MESSAGE_FROM_SERVER"},
            {"message", json::object{{"severity", "MESSAGE"}, {"message", "calibrating"}, {"date_time", "now"}}}};
}

std::vector<json::object> dcRows(int count, double from = 0.0) {
    std::vector<json::object> rows;
    for (int i = 0; i < count; ++i) rows.push_back(dcRow(from + i));
    return rows;
}

std::vector<json::object> concat(std::initializer_list<std::vector<json::object>> parts) {
    std::vector<json::object> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What a job's live-data handler received: a letter per message (h header, r rows, w waves, e end)
// and the rows.
struct Heard {
    std::mutex mutex;
    std::string kinds;
    std::atomic<int> rows{0};

    void add(char kind) {
        std::lock_guard lock(mutex);
        kinds.push_back(kind);
    }
    std::string order() {
        std::lock_guard lock(mutex);
        return kinds;
    }
    int count(char kind) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind));
    }
};

OcvJob dcJob(Heard& heard, std::function<void()> onRow = {}) {
    return OcvJob(
        OcvParameters{1.0, 10.0}, OcvJob::LiveDataHandlerList{[&heard, onRow](const DcLiveDataMessage& m) {
            if (m.type == DcLiveDataMessage::ROWS) {
                if (onRow) onRow();
                heard.rows += static_cast<int>(m.rows.size());
            }
            heard.add(m.type == DcLiveDataMessage::HEADER ? 'h' : m.type == DcLiveDataMessage::ROWS ? 'r' : 'e');
        }});
}

EisGenerateJob eisJob(Heard& heard) {
    return EisGenerateJob(EisParametersGenerate{}, [&heard](const AcLiveDataMessage& m) {
        if (m.type == AcLiveDataMessage::ROW) ++heard.rows;
        heard.add(m.type == AcLiveDataMessage::HEADER  ? 'h'
                  : m.type == AcLiveDataMessage::ROW   ? 'r'
                  : m.type == AcLiveDataMessage::WAVES ? 'w'
                                                       : 'e');
    });
}

struct Client {
    explicit Client(const ScriptedWorkstation& workstation)
        : session(std::make_shared<LinkJsonSession>(workstation.address(), workstation.port(), 0, "", "")) {
        EXPECT_EQ(session->connect(), ErrorObject{});
    }
    ~Client() { session->disconnect(); }

    ErrorObject run(AbstractMeasurementJob& job) {
        std::future<ErrorObject> done = std::async(std::launch::async, [&] { return session->doJob(job); });
        return finish(done, *session);
    }

    std::shared_ptr<LinkJsonSession> session;
};

ScriptedWorkstation::JobRun runOf(std::string jobId, std::vector<json::object> events) {
    ScriptedWorkstation::JobRun run;
    run.jobId = std::move(jobId);
    run.events = std::move(events);
    return run;
}

// ---- another job's stream on the same connection --------------------------------------------

// The event as a workstation that names no job in it sends it.
json::object unnamed(json::object event) {
    event.erase("job_info");
    return event;
}

struct InterleavedCase {
    const char* name;
    std::vector<json::object> events;
    int rows;
};

class AnotherJobsStream : public ::testing::TestWithParam<InterleavedCase> {};

TEST_P(AnotherJobsStream, LeavesOurRowsAndOurEndToUs) {
    const InterleavedCase& c = GetParam();
    ScriptedWorkstation workstation;
    workstation.onJob("", [&c](const json::object&) { return runOf(OURS, c.events); });
    Client client(workstation);
    Heard heard;
    OcvJob job = dcJob(heard);
    EXPECT_EQ(client.run(job), ErrorObject{});
    EXPECT_EQ(heard.rows.load(), c.rows);
    EXPECT_EQ(heard.count('e'), 1) << heard.order();
    EXPECT_TRUE(heard.order().ends_with('e')) << heard.order();
}

INSTANTIATE_TEST_SUITE_P(
    Orders, AnotherJobsStream,
    ::testing::Values(InterleavedCase{"ItsEndBetweenOurRows",
                                      {dcHeader(OURS), dcRow(0), finished(OTHER), dcRow(1), finished(OURS)},
                                      2},
                      InterleavedCase{"ItsImpedanceHeaderBetweenOurRows",
                                      {dcHeader(OURS), dcRow(0), eisHeader(OTHER), dcRow(1), finished(OURS)},
                                      2},
                      InterleavedCase{"ItsWholeImpedanceStreamBetweenOurRows",
                                      {dcHeader(OURS), dcRow(0), eisHeader(OTHER), eisRow(1e3), eisWaves(),
                                       finished(OTHER), dcRow(1), finished(OURS)},
                                      2},
                      InterleavedCase{"ItsDcStreamThatEndsBetweenOurRows",
                                      {dcHeader(OURS), dcRow(0), dcHeader(OTHER), dcRow(9), finished(OTHER), dcRow(1),
                                       finished(OURS)},
                                      2},
                      // Without job information: an impedance header is never a DC job's, and the
                      // end that follows it ends its stream, not ours.
                      InterleavedCase{"ItsUnnamedImpedanceStreamBetweenOurUnnamedRows",
                                      {unnamed(dcHeader(OURS)), dcRow(0), unnamed(eisHeader(OTHER)), eisRow(1e3),
                                       unnamed(finished(OTHER)), dcRow(1), unnamed(finished(OURS))},
                                      2}),
    ByRowName{});

// ---- another client's job on the same workstation -------------------------------------------

enum class JobKind { DC, EIS };

std::unique_ptr<AbstractMeasurementJob> jobOf(JobKind kind, Heard& heard) {
    if (kind == JobKind::DC) return std::make_unique<OcvJob>(dcJob(heard));
    return std::make_unique<EisGenerateJob>(eisJob(heard));
}

const char* jobTypeOf(JobKind kind) {
    return kind == JobKind::DC ? "ocv" : "eis";
}

struct BesideCase {
    const char* name;
    JobKind ours;
    ScriptedWorkstation::JobRun ourRun;
    // Runs on another client once our start has reached the workstation, which tells our client of
    // all of it.
    JobKind theirs;
    ScriptedWorkstation::JobRun theirRun;
    std::string heard;
    std::string theirsHeard;
};

ScriptedWorkstation::JobRun interruptedRun(std::vector<json::object> events, std::vector<json::object> afterTheirs) {
    ScriptedWorkstation::JobRun run = runOf(OURS, std::move(events));
    run.eventsAfterNextJob = std::move(afterTheirs);
    return run;
}

ScriptedWorkstation::JobRun broadcastRun(std::vector<json::object> events, bool announceEnd) {
    ScriptedWorkstation::JobRun run = runOf(OTHER, std::move(events));
    run.broadcast = true;
    run.announceEnd = announceEnd;
    return run;
}

class AnotherClientsJob : public ::testing::TestWithParam<BesideCase> {};

TEST_P(AnotherClientsJob, LeavesOurRowsAndOurEndToUs) {
    const BesideCase& c = GetParam();
    ScriptedWorkstation workstation;
    workstation.onJob(jobTypeOf(c.ours), [&c](const json::object&) { return c.ourRun; });
    workstation.onJob(jobTypeOf(c.theirs), [&c](const json::object&) { return c.theirRun; });
    Client ours(workstation);
    Client theirs(workstation);
    Heard heard;
    const std::unique_ptr<AbstractMeasurementJob> job = jobOf(c.ours, heard);
    std::future<ErrorObject> run = std::async(std::launch::async, [&] { return ours.session->doJob(*job); });
    ASSERT_TRUE(workstation.waitForRequests(1, BOUND));
    Heard otherHeard;
    const std::unique_ptr<AbstractMeasurementJob> other = jobOf(c.theirs, otherHeard);
    EXPECT_EQ(theirs.run(*other), ErrorObject{});
    EXPECT_EQ(finish(run, *ours.session), ErrorObject{});
    EXPECT_EQ(heard.order(), c.heard);
    EXPECT_EQ(job->getLastJobInfo().job_id, OURS);
    EXPECT_EQ(otherHeard.order(), c.theirsHeard);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AnotherClientsJob,
    ::testing::Values(
        // The other client's impedance stream and its end reach our connection in the middle of our
        // rows.
        BesideCase{"ItsImpedanceStreamBetweenOurRows", JobKind::DC,
                   interruptedRun(concat({{dcHeader(OURS)}, dcRows(50)}), concat({dcRows(51, 50), {finished(OURS)}})),
                   JobKind::EIS, broadcastRun({eisHeader(OTHER), eisRow(1e3), eisWaves(), finished(OTHER)}, true),
                   "h" + std::string(101, 'r') + "e", "hrwe"},
        // The workstation names no job in its headers and ends.
        BesideCase{"ItsUnnamedDcStreamBetweenOurUnnamedImpedanceRows", JobKind::EIS,
                   interruptedRun({unnamed(eisHeader(OURS)), eisRow(1e3)},
                                  {eisRow(1e2), eisRow(1e1), unnamed(finished(OURS))}),
                   JobKind::DC,
                   broadcastRun(concat({{unnamed(dcHeader(OTHER))}, dcRows(3), {unnamed(finished(OTHER))}}), false),
                   "hrrre", "hrrre"}),
    ByRowName{});

json::object announcedFinished() {
    const json::object info{{"job_id", OURS}, {"status", "FINISHED"}, {"status_detail", "RUN_TO_COMPLETION"}};
    return {{"type", "JOB_STATUS_UPDATE"}, {"new_status", "FINISHED"}, {"job_info", info}};
}

json::object announcedDone() {
    const json::object info{{"job_id", OURS}, {"status", "FINISHED"}, {"status_detail", "RUN_TO_COMPLETION"}};
    return {{"type", "JOB_DONE"}, {"job_info", info}};
}

// ---- live data before the start reply --------------------------------------------------------

struct EarlyCase {
    const char* name;
    std::function<std::unique_ptr<AbstractMeasurementJob>(Heard&)> make;
    std::vector<json::object> beforeReply;
    std::vector<json::object> afterReply;
    std::string heard;
    // Without it, the end is what the live data before the reply announced.
    bool endMessage = true;
};

class LiveDataBeforeTheStartReply : public ::testing::TestWithParam<EarlyCase> {};

// The reply goes only once the client has handled everything before it: the log message that
// follows the live data reaches a handler of the session after them.
TEST_P(LiveDataBeforeTheStartReply, ReachTheJobTheReplyNamesInTheirOrder) {
    const EarlyCase& c = GetParam();
    ScriptedWorkstation workstation;
    auto handled = std::make_shared<std::promise<void>>();
    std::shared_future<void> logHandled = handled->get_future().share();
    workstation.onJob("", [&c, logHandled](const json::object&) {
        ScriptedWorkstation::JobRun run = runOf(OURS, c.afterReply);
        run.eventsBeforeReply = c.beforeReply;
        run.eventsBeforeReply.push_back(serverLog());
        run.beforeReply = [logHandled] { logHandled.wait_for(BOUND); };
        run.endMessage = c.endMessage;
        return run;
    });
    Client client(workstation);
    auto once = std::make_shared<std::once_flag>();
    client.session->setEventHandler(VorlanLinkEventHandler::makeLogMessageEventHandler(
        [handled, once](LogSeverityEnum, const std::string&, const std::string&) {
            std::call_once(*once, [&] { handled->set_value(); });
        }));
    Heard heard;
    const std::unique_ptr<AbstractMeasurementJob> job = c.make(heard);
    EXPECT_EQ(client.run(*job), ErrorObject{});
    EXPECT_EQ(heard.order(), c.heard);
    EXPECT_EQ(job->getLastJobInfo().status, JobStatusEnum::FINISHED);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LiveDataBeforeTheStartReply,
    ::testing::Values(EarlyCase{"DcRows",
                                [](Heard& heard) { return std::make_unique<OcvJob>(dcJob(heard)); },
                                {dcHeader(OURS), dcRow(0), dcRow(1)},
                                {dcRow(2), finished(OURS)},
                                "hrrre"},
                      EarlyCase{"ImpedanceRows",
                                [](Heard& heard) { return std::make_unique<EisGenerateJob>(eisJob(heard)); },
                                {eisHeader(OURS), eisRow(1e3), eisWaves()},
                                {eisRow(1e2), finished(OURS)},
                                "hrwre"},
                      // The announced end still bounds the wait for its message once the reply has
                      // named the job.
                      EarlyCase{"AndTheAnnouncedEndWithoutItsMessage",
                                [](Heard& heard) { return std::make_unique<OcvJob>(dcJob(heard)); },
                                {dcHeader(OURS), dcRow(0), finished(OURS), announcedFinished(), announcedDone()},
                                {},
                                "hre",
                                false}),
    ByRowName{});

// ---- the workstation closes the connection in the middle of a stream ------------------------

// The handler holds its first row until the connection's end has ended the job, so that every
// other row waits in the client's queue when the end comes.
TEST(ConnectionClosedByTheWorkstation, EndsTheJobAfterEveryRowThatArrived) {
    constexpr int ROWS = 1500;
    ScriptedWorkstation workstation;
    workstation.onJob("", [](const json::object&) {
        ScriptedWorkstation::JobRun run = runOf(OURS, concat({{dcHeader(OURS)}, dcRows(ROWS)}));
        run.closeAfterEvents = 1001;
        return run;
    });
    Client client(workstation);
    auto ended = std::make_shared<std::promise<void>>();
    std::shared_future<void> jobEnded = ended->get_future().share();
    Heard heard;
    OcvJob job = dcJob(heard, [jobEnded] { jobEnded.wait_for(BOUND); });
    std::future<ErrorObject> run = std::async(std::launch::async, [&] { return client.session->doJob(job); });
    ASSERT_TRUE(workstation.waitForRequests(1, BOUND));
    EXPECT_TRUE(jobs_test::eventually([&] {
        return client.session->getConnectionStatus() == VorlanLinkConnectionStatusEnum::DISCONNECTED &&
               LinkJsonSessionTestAccess::pendingJobs(*client.session) == 0;
    }));
    ended->set_value();
    expectError(finish(run, *client.session),
                ErrorObject(ErrorCodeEnum::CONNECTION_WAS_CLOSED, "network connection closed by remote peer"));
    EXPECT_EQ(heard.rows.load(), ROWS);
    EXPECT_EQ(job.getLastJobInfo().status_detail, JobStatusDetailEnum::CONNECTION_LOSS);
}

// A disconnect the caller asks for does not owe the job the rows not handled yet: it ends the job at
// once, and they are dropped.
TEST(ConnectionClosedByTheCaller, EndsTheJobAtOnceWithoutTheRowsNotHandledYet) {
    ScriptedWorkstation workstation;
    workstation.onJob("", [](const json::object&) {
        ScriptedWorkstation::JobRun run = runOf(OURS, concat({{dcHeader(OURS)}, dcRows(50)}));
        run.holdEnd = true;
        return run;
    });
    Client client(workstation);
    auto returned = std::make_shared<std::promise<void>>();
    std::shared_future<void> jobReturned = returned->get_future().share();
    auto first = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    Heard heard;
    OcvJob job = dcJob(heard, [=] {
        std::call_once(*once, [&] { first->set_value(); });
        jobReturned.wait_for(BOUND);
    });
    std::future<ErrorObject> run = std::async(std::launch::async, [&] { return client.session->doJob(job); });
    ASSERT_EQ(first->get_future().wait_for(BOUND), std::future_status::ready);
    // Waits for the handler, which goes on once the job has ended.
    std::future<void> closing = std::async(std::launch::async, [&] { client.session->disconnect(); });
    EXPECT_TRUE(jobs_test::eventually([&] { return LinkJsonSessionTestAccess::pendingJobs(*client.session) == 0; }));
    returned->set_value();
    const ErrorObject error = finish(run, *client.session);
    closing.wait();
    expectError(error, ErrorObject(ErrorCodeEnum::CONNECTION_WAS_CLOSED, "network connection closed by remote peer"));
    EXPECT_EQ(heard.rows.load(), 1);
}

// ---- ends that are no success, and ends that the workstation only announces -------------------

struct EndCase {
    const char* name;
    std::string status;
    std::optional<ErrorObject> error;
    // The end is announced by events before the end message; without the message, it is all there is.
    bool announced;
    bool endMessage;
    std::function<void(json::object&)> alterEnd;
    ErrorObject returned;
    JobStatusEnum recorded;
};

class EndOfAJob : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOfAJob, IsToldAsItIsWhileTheRecordKeepsWhatItsReaderMadeOfIt) {
    const EndCase& c = GetParam();
    ScriptedWorkstation workstation;
    workstation.onJob("", [&c](const json::object&) {
        ScriptedWorkstation::JobRun run = runOf(OURS, {dcHeader(OURS), dcRow(0), finished(OURS)});
        run.status = c.status;
        run.statusDetail = c.status == "FINISHED" ? "RUN_TO_COMPLETION" : "SAFETY_LIMIT_OCCURRED";
        run.error = c.error;
        run.announceEnd = c.announced;
        run.endMessage = c.endMessage;
        run.alterEnd = c.alterEnd;
        return run;
    });
    Client client(workstation);
    Heard heard;
    OcvJob job = dcJob(heard);
    expectError(client.run(job), c.returned);
    EXPECT_EQ(job.getLastJobInfo().status, c.recorded);
    EXPECT_EQ(job.wasSuccessful(), c.returned.isNone());
    EXPECT_EQ(heard.order(), "hre");
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingRequests(*client.session), 0u);
}

const ErrorObject TRIGGERED(ErrorCodeEnum::STOP_CONDITION_TRIGGERED, "stop condition triggered");

void failWithTrigger(json::object& end) {
    json::object& record = end["job_info"].as_object();
    record["status"] = "FAILED";
    record["error"] = json::value_from(TRIGGERED);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndOfAJob,
    ::testing::Values(
        EndCase{"FailedUnderAJobIdThatIsANumber", "FAILED", TRIGGERED, false, true,
                [](json::object& end) { end["job_info"].as_object()["job_id"] = 7; },
                ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "job end without a readable job id"),
                JobStatusEnum::UNKNOWN},
        EndCase{"FailedWithoutAnError", "FAILED", std::nullopt, false, true, nullptr,
                ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "job '{0}' ended with the status {1} and no error", OURS,
                            std::string("FAILED")),
                JobStatusEnum::FAILED},
        EndCase{"WithoutJobInformation", "FINISHED", std::nullopt, false, true,
                [](json::object& end) { end.erase("job_info"); },
                ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "job end without job information"),
                JobStatusEnum::RUNNING},
        EndCase{"AnnouncedFinishedWithoutEndMessage", "FINISHED", std::nullopt, true, false, nullptr, ErrorObject{},
                JobStatusEnum::FINISHED},
        EndCase{"AnnouncedFailedWithoutEndMessage", "FAILED", TRIGGERED, true, false, nullptr, TRIGGERED,
                JobStatusEnum::FAILED},
        // Nothing changes when the end message comes: it decides, whatever was announced.
        EndCase{"AnnouncedThenTheEndMessageDecides", "FINISHED", std::nullopt, true, true, failWithTrigger, TRIGGERED,
                JobStatusEnum::FAILED}),
    ByRowName{});

// The grace counts only time in which the client could read: a handler so slow that the client's
// own queue holds its reader back past the grace leaves the JOB_DONE behind it the last word.
TEST(AnnouncedEndBehindTheClientsBacklog, StillEndsWithTheEndMessage) {
    ScriptedWorkstation workstation;
    workstation.onJob("", [](const json::object&) {
        const json::object announced{{"job_id", OURS}, {"status", "FINISHED"}, {"status_detail", "RUN_TO_COMPLETION"}};
        // The announcement, then the log that the slow handler works through, then the end message.
        ScriptedWorkstation::JobRun run =
            runOf(OURS, {dcHeader(OURS),
                         dcRow(0),
                         finished(OURS),
                         {{"type", "JOB_STATUS_UPDATE"}, {"new_status", "FINISHED"}, {"job_info", announced}},
                         {{"type", "JOB_DONE"}, {"job_info", announced}}});
        run.events.insert(run.events.end(), 8, serverLog());
        run.status = "FAILED";
        run.statusDetail = "SAFETY_LIMIT_OCCURRED";
        run.error = TRIGGERED;
        return run;
    });
    Client client(workstation);
    // Every event holds the reader back until the callback thread has taken it.
    client.session->setEventQueueByteLimit(1);
    auto once = std::make_shared<std::once_flag>();
    client.session->setEventHandler(VorlanLinkEventHandler::makeLogMessageEventHandler(
        [once](LogSeverityEnum, const std::string&, const std::string&) {
            // A handler slower than the grace, once.
            std::call_once(
                *once, [] { std::this_thread::sleep_for(SessionJobs::END_MESSAGE_GRACE + std::chrono::seconds(1)); });
        }));
    Heard heard;
    OcvJob job = dcJob(heard);
    expectError(client.run(job), TRIGGERED);
    EXPECT_EQ(job.getLastJobInfo().status, JobStatusEnum::FAILED);
}

// ---- end messages before the start reply, and events after the end --------------------------

// One message of a workstation that answers a job's start by a script of its own.
struct Step {
    enum Kind { EVENT, REPLY, END } kind;
    json::object body = {};
};

Step ev(json::object body) {
    return Step{Step::EVENT, std::move(body)};
}

const Step REPLY{Step::REPLY};
const Step END{Step::END};

// Sends `steps` in order on the connection that starts a job.
void playSteps(ScriptedWorkstation& workstation, std::vector<Step> steps) {
    workstation.on("/job/start", [steps = std::move(steps)](PeerConnection& peer, const json::object& request) {
        const json::object& job = request.at("job").as_object();
        for (const Step& step : steps) {
            switch (step.kind) {
                case Step::EVENT:
                    ScriptedWorkstation::event(peer, step.body);
                    break;
                case Step::REPLY:
                    ScriptedWorkstation::reply(
                        peer, request,
                        {{"job_info", ScriptedWorkstation::jobInfoJson(job, OURS, "RUNNING", "NOT_FINISHED")}});
                    break;
                case Step::END:
                    ScriptedWorkstation::jobDone(
                        peer, request,
                        {{"job_info", ScriptedWorkstation::jobInfoJson(job, OURS, "FINISHED", "RUN_TO_COMPLETION")}});
                    break;
            }
        }
    });
}

struct OrderCase {
    const char* name;
    std::vector<Step> steps;
    // What the job's handlers hear, a letter per message (see Heard).
    std::string heard;
};

class StreamAroundTheEnd : public ::testing::TestWithParam<OrderCase> {};

TEST_P(StreamAroundTheEnd, ReachesTheJobUpToItsEndOnly) {
    const OrderCase& c = GetParam();
    ScriptedWorkstation workstation;
    playSteps(workstation, c.steps);
    Client client(workstation);
    Heard heard;
    OcvJob job = dcJob(heard);
    EXPECT_EQ(client.run(job), ErrorObject{});
    EXPECT_EQ(heard.order(), c.heard);
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingJobs(*client.session), 0u);
}

INSTANTIATE_TEST_SUITE_P(Orders, StreamAroundTheEnd,
                         ::testing::Values(
                             // The end message names the job as a reply would.
                             OrderCase{"TheWholeStreamAndItsEndBeforeTheReply",
                                       {ev(dcHeader(OURS)), ev(dcRow(0)), ev(finished(OURS)), END, REPLY},
                                       "hre"},
                             OrderCase{"DataAfterTheEndBelongToNoRun",
                                       {REPLY, ev(dcHeader(OURS)), ev(dcRow(0)), END, ev(dcRow(1)), ev(finished(OURS))},
                                       "hr"}),
                         ByRowName{});

// The announcement of a job's end that comes after the job has ended is kept for no later start: a
// workstation that gives a later job the same id does not end that job with it.
TEST(AnnouncedEndOfAnEndedJob, IsNotTakenForALaterJobUnderTheSameId) {
    ScriptedWorkstation workstation;
    auto starts = std::make_shared<std::atomic<int>>(0);
    workstation.on("/job/start", [starts](PeerConnection& peer, const json::object& request) {
        const json::object& job = request.at("job").as_object();
        ScriptedWorkstation::reply(
            peer, request, {{"job_info", ScriptedWorkstation::jobInfoJson(job, OURS, "RUNNING", "NOT_FINISHED")}});
        if (++*starts == 1) {
            ScriptedWorkstation::jobDone(
                peer, request,
                {{"job_info", ScriptedWorkstation::jobInfoJson(job, OURS, "FINISHED", "RUN_TO_COMPLETION")}});
            ScriptedWorkstation::event(peer, announcedFinished());
            ScriptedWorkstation::event(peer, announcedDone());
        }
        ScriptedWorkstation::event(peer, serverLog());
    });
    Client client(workstation);
    auto logs = std::make_shared<std::atomic<int>>(0);
    client.session->setEventHandler(VorlanLinkEventHandler::makeLogMessageEventHandler(
        [logs](LogSeverityEnum, const std::string&, const std::string&) { ++*logs; }));
    Heard heard;
    OcvJob first = dcJob(heard);
    EXPECT_EQ(client.run(first), ErrorObject{});
    // The late announcement has been handled.
    ASSERT_TRUE(jobs_test::eventually([&] { return logs->load() == 1; }));
    OcvJob second = dcJob(heard);
    std::future<ErrorObject> run = std::async(std::launch::async, [&] { return client.session->doJob(second); });
    ASSERT_TRUE(jobs_test::eventually(
        [&] { return logs->load() == 2 && LinkJsonSessionTestAccess::pendingJobs(*client.session) == 1u; }));
    // No announced end gave the second job's end message a time limit.
    EXPECT_EQ(LinkJsonSessionTestAccess::pendingRequests(*client.session), 0u);
    client.session->cancelPendingOperations();
    expectError(finish(run, *client.session), ErrorObject(ErrorCodeEnum::STOPPED_MANUALLY, "manually stopped"));
}

}  // namespace
