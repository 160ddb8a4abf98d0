// Long replies against the loopback workstation: a list as long as a well-filled workstation's is
// read, and a reply longer than the client reads ends the call it answers at once, with an error
// that says so, instead of leaving it to run out of time.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "jobs/model/jobinfo_json.hpp"
#include "session/link_json_session.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/fake_job.hpp"
#include "support/thread_sanitizer.hpp"
#include "support/transport/limited_session_factory.hpp"
#include "support/workstation/scripted_workstation.hpp"

namespace json = boost::json;

namespace {

constexpr auto LIMIT = std::chrono::seconds(30);

// ThreadSanitizer keeps several bytes of shadow for each byte a test touches: the stand-in's store,
// the list's text on both sides and its trees, some 1 GiB under the address sanitizer, would take
// more than the machine gives a test.
constexpr std::uint64_t TEXT_LIMIT = 64 * 1024;

TEST(LongReplies, AListOfSeventyThousandResourcesIsRead) {
    if (underThreadSanitizer()) GTEST_SKIP() << "the list's memory under ThreadSanitizer is more than a test may take";
    ScriptedWorkstation workstation;
    // Some 18 MiB of text.
    workstation.putManyResources("JOB_RESULT", "result-", 70000, 1);
    LinkJsonSession session(workstation.address(), workstation.port(), 0, "", "");
    // Building, sending, parsing and converting the list takes seconds under the sanitizers, more
    // on a loaded machine.
    session.setRequestTimeout(4 * LIMIT);
    ASSERT_EQ(session.connect(), ErrorObject{});

    const auto listed = session.getResourceList(ResourceTypeEnum::JOB_RESULT);
    ASSERT_TRUE(listed.has_value()) << listed.error().getMessageFormatted();
    ASSERT_EQ(listed->size(), 70000u);
    EXPECT_EQ(listed->front().getId(), "result-" + std::string(28, '0') + "0");
    EXPECT_EQ(listed->back().getId(), "result-" + std::string(24, '0') + "69999");
    EXPECT_EQ(listed->back().getName(), "measurement 69999.dat");
    session.disconnect();
}

// A client session that reads text messages of at most TEXT_LIMIT bytes.
struct ShortReading {
    ScriptedWorkstation workstation;
    LinkJsonSession session{&(new LimitedSessionFactory<>(workstation.address(), workstation.port(), 0, {}))
                                 ->withTextMessageLimit(TEXT_LIMIT)};
    ShortReading() {
        session.setRequestTimeout(LIMIT);
        EXPECT_EQ(session.connect(), ErrorObject{});
    }
    ~ShortReading() { session.disconnect(); }
};

struct LongReplyCase {
    const char* name;
    // Where the request id stands in the reply.
    bool idFirst;
    // Sent in frames of this size (0: one frame).
    std::size_t fragment;
};

void PrintTo(const LongReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class LongReplyTooLongToRead : public ::testing::TestWithParam<LongReplyCase> {};

TEST_P(LongReplyTooLongToRead, EndsItsCallAtOnceAndTheConnectionGoesOn) {
    ShortReading s;
    const LongReplyCase c = GetParam();
    s.workstation.on("/WAVE/list", [c](PeerConnection& peer, const json::object& request) {
        json::array resources;
        for (int i = 0; i < 5000; ++i) resources.push_back(json::object{{"resource_id", "wave-" + std::to_string(i)}});
        json::object reply;
        if (c.idFirst) reply["request_id"] = request.at("request_id");
        reply["type"] = "REPLY";
        reply["status"] = "SUCCESS";
        reply["resources"] = std::move(resources);
        if (!c.idFirst) reply["request_id"] = request.at("request_id");
        const std::string text = json::serialize(reply);
        EXPECT_GT(text.size(), TEXT_LIMIT);
        if (c.fragment == 0) {
            peer.sendText(text);
        } else {
            peer.sendFragmented(text, false, c.fragment);
        }
    });
    s.workstation.putResource(json::object{{"resource_id", "short"}, {"type", "CALIB_MESH"}}, "mesh");

    const auto listed = s.session.getResourceList(ResourceTypeEnum::WAVE);
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error(), ErrorObject(ErrorCodeEnum::FAILED_TO_READ_FROM_SOCKET, "failed to read from socket: {0}",
                                          "the reply is longer than the 65536 bytes a message may have, and was "
                                          "skipped"));
    EXPECT_EQ(s.session.getConnectionStatus(), VorlanLinkConnectionStatusEnum::CONNECTED);
    const auto meshes = s.session.getResourceList(ResourceTypeEnum::CALIB_MESH);
    ASSERT_TRUE(meshes.has_value()) << meshes.error().getMessageFormatted();
    EXPECT_EQ(meshes->size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Replies, LongReplyTooLongToRead,
                         ::testing::Values(LongReplyCase{"IdBeforeTheLongPart", true, 0},
                                           LongReplyCase{"IdAfterTheLongPart", false, 0},
                                           LongReplyCase{"IdAfterTheLongPartInManyFrames", false, 3000}),
                         ByRowName{});

// An event too long to read answers no call: the one waiting meanwhile gets its own reply.
TEST(LongReplyTooLongToRead, AnEventEndsNoCall) {
    ShortReading s;
    s.workstation.on("/WAVE/list", [](PeerConnection& peer, const json::object& request) {
        peer.sendText(json::serialize(
            json::object{{"type", "EVENT"},
                         {"request_id", request.at("request_id")},
                         {"event", json::object{{"type", "LOG"}, {"message", std::string(TEXT_LIMIT, 'l')}}}}));
        ScriptedWorkstation::reply(peer, request, {{"resources", json::array{}}});
    });
    const auto listed = s.session.getResourceList(ResourceTypeEnum::WAVE);
    ASSERT_TRUE(listed.has_value()) << listed.error().getMessageFormatted();
    EXPECT_TRUE(listed->empty());
}

// A job that reads its end as the job model's jobs do, so that a run reports the job's error.
class JobReadingItsEnd : public FakeJob {
public:
    void processJobResult(const json::object& message) override {
        if (const json::value* i = message.if_contains("job_info"); i != nullptr && i->is_object()) {
            info = jobInfoFromJson(i->get_object());
        }
    }
};

struct LongEndCase {
    const char* name;
    // Where the request id stands in the job's end.
    bool idFirst;
};

void PrintTo(const LongEndCase& c, std::ostream* os) {
    *os << c.name;
}

class LongJobEndTooLongToRead : public ::testing::TestWithParam<LongEndCase> {};

// A job's end carries its result, which can be long. Skipped unread, it would leave a blocking run
// waiting for ever: no time limit bounds a job.
TEST_P(LongJobEndTooLongToRead, EndsItsJobAtOnceAndTheConnectionGoesOn) {
    ShortReading s;
    const LongEndCase c = GetParam();
    s.workstation.on("/job/start", [c](PeerConnection& peer, const json::object& request) {
        const json::object& job = request.at("job").as_object();
        ScriptedWorkstation::reply(
            peer, request, {{"job_info", ScriptedWorkstation::jobInfoJson(job, "job-7", "RUNNING", "NOT_FINISHED")}});
        json::object done;
        if (c.idFirst) done["request_id"] = request.at("request_id");
        done["type"] = "JOB_DONE";
        done["job_info"] = ScriptedWorkstation::jobInfoJson(job, "job-7", "FINISHED", "RUN_TO_COMPLETION");
        done["result"] = std::string(TEXT_LIMIT, 'r');
        if (!c.idFirst) done["request_id"] = request.at("request_id");
        peer.sendText(json::serialize(done));
    });
    s.workstation.putResource(json::object{{"resource_id", "short"}, {"type", "CALIB_MESH"}}, "mesh");

    JobReadingItsEnd job;
    std::future<ErrorObject> run = std::async(std::launch::async, [&] { return s.session.doJob(job); });
    if (run.wait_for(LIMIT) != std::future_status::ready) {
        s.session.cancelPendingOperations();
        ADD_FAILURE() << "the job did not end";
    }
    EXPECT_EQ(run.get(), ErrorObject(ErrorCodeEnum::FAILED_TO_READ_FROM_SOCKET, "failed to read from socket: {0}",
                                     "the end of the job is longer than the 65536 bytes a message may have, and was "
                                     "skipped"));
    EXPECT_EQ(job.info.status, JobStatusEnum::FAILED);
    EXPECT_EQ(job.info.job_id, "job-7");
    EXPECT_EQ(s.session.getConnectionStatus(), VorlanLinkConnectionStatusEnum::CONNECTED);
    const auto meshes = s.session.getResourceList(ResourceTypeEnum::CALIB_MESH);
    ASSERT_TRUE(meshes.has_value()) << meshes.error().getMessageFormatted();
    EXPECT_EQ(meshes->size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ends, LongJobEndTooLongToRead,
                         ::testing::Values(LongEndCase{"IdBeforeTheLongPart", true},
                                           LongEndCase{"IdAfterTheLongPart", false}),
                         ByRowName{});

}  // namespace
