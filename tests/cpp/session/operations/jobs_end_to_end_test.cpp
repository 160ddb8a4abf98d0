/*
 * Each test points a session at a loopback workstation's address and port, connects, makes one
 * call and checks what came back or what the workstation received. Tests that need replies install
 * a message handler before the client connects, so no request can arrive unanswered. The
 * workstation is declared before the client, so the client is destroyed and disconnected first,
 * while its peer still exists.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "cpp/session/jobs_setup.hpp"
#include "support/transport/loopback_workstation.hpp"

// Jobs, stops, settings and connections over the real WebSocket transport against the loopback
// workstation stand-in.
using namespace jobs_test;

namespace {

// A workstation that runs every job at once: start reply, one row of live data, JOB_DONE. Other
// requests get `other` as their answer.
void runJobs(LoopbackWorkstation& workstation, json::object other = {}) {
    // `other` is captured by copy because the handler is still called after runJobs has returned.
    workstation.setMessageHandler([other](PeerConnection& peer, const PeerEvent& event) {
        if (event.kind != PeerEventKind::TEXT) return;
        const json::value parsed = json::parse(event.payload);
        // Text without a request_id, such as a stop, gets no reply; reading the id below would
        // throw on it.
        if (!parsed.is_object() || !parsed.as_object().contains("request_id")) return;
        const json::object& request = parsed.as_object();
        json::object reply{{"type", "REPLY"}, {"request_id", request.at("request_id")}, {"status", "SUCCESS"}};
        if (doOf(request) != "/job/start") {
            // Members of `other` overwrite equal keys, so a "status" in it would replace SUCCESS.
            for (const auto& member : other) reply[member.key()] = member.value();
            peer.sendText(json::serialize(reply));
            return;
        }
        reply["job_info"] = jobInfoJson(JOB_ID, "RUNNING", "NOT_FINISHED");
        peer.sendText(json::serialize(reply));
        peer.sendText(json::serialize(liveHeaderEvent()));
        peer.sendText(json::serialize(liveRowsEvent()));
        // JOB_DONE repeats the request_id of the start request, so it belongs to the same exchange
        // as the reply.
        peer.sendText(
            json::serialize(jobDone(request.at("request_id"), jobInfoJson(JOB_ID, "FINISHED", "RUN_TO_COMPLETION"))));
    });
}

struct Client {
    explicit Client(const LoopbackWorkstation& workstation)
        : session(workstation.address(), workstation.port(), 0, "", "") {}
    // Runs also when a failed ASSERT leaves the test early.
    ~Client() { session.disconnect(); }
    LinkJsonSession session;
};

TEST(JobsEndToEnd, DoJobRunsWithItsLiveDataAndEndsWithTheJobDone) {
    LoopbackWorkstation workstation;
    runJobs(workstation);
    Client client(workstation);
    ASSERT_EQ(client.session.connect(), ErrorObject{});
    ObservedJob job;
    EXPECT_EQ(client.session.doJob(job), ErrorObject{});
    EXPECT_EQ(job.getLastJobInfo().job_id, JOB_ID);
    // The start reply said RUNNING, so FINISHED shows that the record from JOB_DONE replaced it.
    EXPECT_EQ(job.getLastJobInfo().status, JobStatusEnum::FINISHED);
    // The row came before the JOB_DONE, while the handlers were registered.
    EXPECT_EQ(job.liveRows.size(), 1u);
    EXPECT_EQ(job.removals.load(), 1);
}

TEST(JobsEndToEnd, StopArrivesAsTheExactText) {
    LoopbackWorkstation workstation;
    Client client(workstation);
    ASSERT_EQ(client.session.connect(), ErrorObject{});
    auto peer = workstation.waitForConnection(LIMIT);
    ASSERT_NE(peer, nullptr);
    client.session.sendStop(QueueStopModeEnum::QUEUE_STOP_MODE_CONTINUE);
    // sendStop returns nothing, so arrival is seen only at the peer; LIMIT makes a lost stop fail
    // instead of hang.
    const auto text = peer->waitFor(PeerEventKind::TEXT, LIMIT);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->payload, R"({"do":"/stop","queue":"continue"})");
}

TEST(JobsEndToEnd, WaitForAFinishedJobAsksTheListOnce) {
    LoopbackWorkstation workstation;
    const ErrorObject triggered(ErrorCodeEnum::STOP_CONDITION_TRIGGERED, "stop condition triggered");
    runJobs(
        workstation,
        json::object{{"jobs", json::array{jobInfoJson(JOB_ID, "FINISHED", "FUNCTIONAL_LIMIT_OCCURRED", triggered)}}});
    Client client(workstation);
    ASSERT_EQ(client.session.connect(), ErrorObject{});
    FakeJob job;
    // The job is never started here, so its outcome has to come from the list entry with this id.
    job.info.job_id = JOB_ID;
    // The reply itself says SUCCESS; the error returned is the one inside the job's record.
    EXPECT_EQ(client.session.waitForJobToFinish(job), triggered);
}

TEST(JobsEndToEnd, SettingsKeepLargeIntegersWhole) {
    LoopbackWorkstation workstation;
    // Written as text, as the workstation would: the client's parser decides the kinds.
    workstation.setMessageHandler([](PeerConnection& peer, const PeerEvent& event) {
        if (event.kind != PeerEventKind::TEXT) return;
        const json::object request = json::parse(event.payload).as_object();
        peer.sendText(R"({"type":"REPLY","request_id":)" + json::serialize(request.at("request_id")) +
                      R"(,"status":"SUCCESS","settings":{"gain":5,"serial":4294967301,"offset":-0.25,"name":"cell"}})");
    });
    Client client(workstation);
    ASSERT_EQ(client.session.connect(), ErrorObject{});
    auto settings = client.session.getAllSettings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ((*settings)["gain"].getIntValue(), 5);
    // 4294967301 is 2^32 + 5, so cutting it to 32 bits would give 5. It is below 2^53, so a double
    // holds it exactly.
    EXPECT_EQ((*settings)["serial"].getType(), Setting::Type::DOUBLE);
    EXPECT_EQ((*settings)["serial"].getDoubleValue(), 4294967301.0);
    EXPECT_EQ((*settings)["offset"].getDoubleValue(), -0.25);
    EXPECT_EQ((*settings)["name"].getStringValue(), "cell");
}

}  // namespace
