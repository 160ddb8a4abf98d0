// Answers behind the client's own backlog: while the event queue is full the reader reads nothing
// (and writes nothing), so what the workstation answers meanwhile waits unread in the socket. That
// time is the client's pause, not the workstation's silence: no time limit on an answer counts
// it, and the answer is delivered in its turn. Over the real transport and the loopback
// workstation, with the callback thread held so the queue stays full as long as the test wants.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "loopback_setup.hpp"
#include "support/session/link_json_session_test_access.hpp"
#include "support/workstation/scripted_workstation.hpp"
#include "threads/wait_interruption.hpp"

namespace {

using namespace jobs_test;
using namespace std::chrono_literals;
using Access = LinkJsonSessionTestAccess;

// Every limit on an answer in these cases: the request's, a job start's, a download's. Once the
// reader reads again it still has to work through what came before the answer, and that counts.
constexpr std::chrono::milliseconds SHORT_LIMIT{1000};
// How long the reader is held: well past every short limit (a download's own limit among them).
constexpr std::chrono::milliseconds HELD{5 * SHORT_LIMIT / 2};
constexpr std::size_t QUEUE_BYTES = 64 * 1024;
// Events of about a kilobyte, enough of them to fill the queue twice over.
constexpr std::size_t EVENT_BYTES = 1024;
constexpr std::size_t EVENTS = 150;
const std::string CONTENT(1000, 'c');

enum class Call { BLOCKING_REQUEST, ASYNCHRONOUS_REQUEST, JOB, DOWNLOAD };

struct BacklogCase {
    const char* name;
    Call call;
};

void PrintTo(const BacklogCase& row, std::ostream* os) {
    *os << row.name;
}

// An event of about `size` bytes that no handler reads.
std::string paddedEvent(std::size_t size) {
    json::object message = event({{"type", "MESSAGE_FROM_SERVER"}, {"message", {{"text", ""}}}});
    const std::size_t bare = text(message).size();
    message["event"].as_object()["message"].as_object()["text"] = std::string(size > bare ? size - bare : 0, 'x');
    return text(message);
}

std::string outcomeOf(const json::object& reply) {
    if (LinkJsonSession::wasSuccessful(reply)) return "SUCCESS";
    return LinkJsonSession::getError(reply).getMessageFormatted();
}

std::string outcomeOf(const ErrorObject& error) {
    return error.isNone() ? "SUCCESS" : error.getMessageFormatted();
}

// Makes the call on the calling thread and tells how it ended.
std::string callAndTell(LinkJsonSession& session, Call call) {
    switch (call) {
        case Call::BLOCKING_REQUEST:
            return outcomeOf(session.sendRequest(json::object{{"do", "/status"}}, -1));
        case Call::ASYNCHRONOUS_REQUEST: {
            auto reply = std::make_shared<std::promise<json::object>>();
            std::future<json::object> answered = reply->get_future();
            session.sendRequest(
                json::object{{"do", "/status"}}, [reply](const json::object& message) { reply->set_value(message); },
                -1);
            if (answered.wait_for(LIMIT) != std::future_status::ready) return "no end";
            return outcomeOf(answered.get());
        }
        case Call::JOB: {
            // Reads its end as the job model's jobs do.
            ObservedJob job;
            const std::string ended = outcomeOf(session.doJob(job));
            // A job the workstation accepted was created, whatever its end says.
            return job.getLastJobInfo().job_id == JOB_ID ? ended
                                                         : ended + " (job id " + job.getLastJobInfo().job_id + ")";
        }
        case Call::DOWNLOAD: {
            Resource resource = jobResult("r1");
            resource.info.size = CONTENT.size();
            std::string content;
            const std::string ended = outcomeOf(session.retrieveFullResource(resource, content, 0));
            return content == CONTENT ? ended : ended + " (other content)";
        }
    }
    return "?";
}

// A session over a scripted workstation whose reader is held: the callback thread is kept busy,
// so a flood of events fills the queue and the reader waits for room until release.
struct HeldReader {
    HeldReader() {
        workstation.on("/status", [](PeerConnection& peer, const json::object& request) {
            ScriptedWorkstation::reply(peer, request, {{"workstation_status", json::object{}}});
        });
        workstation.on("/silent", [](PeerConnection&, const json::object&) {});
        workstation.onJob("", [](const json::object&) { return ScriptedWorkstation::JobRun{}; });
        workstation.putResource(json::object{{"resource_id", "r1"}, {"type", "JOB_RESULT"}}, CONTENT);
        session->setRequestTimeout(SHORT_LIMIT);
        Access::setDownloadTimeout(*session, SHORT_LIMIT);
        session->setEventQueueByteLimit(QUEUE_BYTES);
    }

    // False when the reader could not be brought to wait.
    bool hold() {
        if (session->connect() != ErrorObject{}) return false;
        const std::shared_ptr<PeerConnection> peer = workstation.workstation.waitForConnection(LIMIT);
        if (!peer) return false;
        release = Access::holdCallbacks(*session);
        peer->sendRepeated(paddedEvent(EVENT_BYTES), false, EVENTS);
        return eventually([&] { return Access::readerHeld(*session); });
    }

    // Makes `call` on another thread while the reader is held, then lets it read again: whether
    // the call ended while held, and how it ended.
    std::pair<bool, std::string> callWhileHeld(const std::function<std::string()>& call) {
        auto outcome = std::async(std::launch::async, call);
        // Nothing the workstation says can be read meanwhile: an end now is a limit that counted
        // the client's own pause.
        const bool endedWhileHeld = outcome.wait_for(HELD) == std::future_status::ready;
        std::exchange(release, nullptr)();
        if (outcome.wait_for(LIMIT) != std::future_status::ready) {
            session->cancelPendingOperations();
            return {endedWhileHeld, "no end"};
        }
        return {endedWhileHeld, outcome.get()};
    }

    ~HeldReader() {
        if (release) release();
        session->disconnect();
    }

    ScriptedWorkstation workstation;
    std::shared_ptr<LinkJsonSession> session =
        std::make_shared<LinkJsonSession>(workstation.address(), workstation.port(), 0, "", "");
    std::function<void()> release;
};

class OwnBacklog : public testing::TestWithParam<BacklogCase> {};

TEST_P(OwnBacklog, AnAnswerBehindAFullEventQueueIsDeliveredInItsTurn) {
    HeldReader held;
    ASSERT_TRUE(held.hold());
    const auto [endedWhileHeld, told] = held.callWhileHeld([&] { return callAndTell(*held.session, GetParam().call); });
    EXPECT_FALSE(endedWhileHeld) << "ended while the reader was held: " << told;
    EXPECT_EQ(told, "SUCCESS");
}

INSTANTIATE_TEST_SUITE_P(Calls, OwnBacklog,
                         testing::Values(BacklogCase{"BlockingRequest", Call::BLOCKING_REQUEST},
                                         BacklogCase{"AsynchronousRequest", Call::ASYNCHRONOUS_REQUEST},
                                         BacklogCase{"JobStart", Call::JOB}, BacklogCase{"Download", Call::DOWNLOAD}),
                         [](const auto& row) { return std::string(row.param.name); });

// The pause does not stop a limit for good: once the reader reads again, an answer that does not
// come still ends its call by its limit.
TEST(OwnBacklogLimit, ARequestUnansweredAfterTheHoldStillEndsByItsLimit) {
    HeldReader held;
    ASSERT_TRUE(held.hold());
    const auto [endedWhileHeld, told] = held.callWhileHeld([&] {
        return outcomeOf(held.session->sendRequest(json::object{{"do", "/silent"}}, -1));
    });
    EXPECT_FALSE(endedWhileHeld) << "ended while the reader was held: " << told;
    EXPECT_EQ(told, "operation timed out");
}

// A caller that gives an upload up (Ctrl-C) while the reader is held, as by a handler that does not
// return: the delete that would take the partial resource away can be neither sent nor answered
// meanwhile, and keeps the caller who asked to stop only a short grace; the resource it could not
// take away is named.
TEST(OwnBacklogGivenUp, AnUploadGivenUpBehindAFullEventQueueEndsWhileTheReaderIsStillHeld) {
    HeldReader held;
    // The first piece is answered behind a flood that fills the queue: the reader is held before
    // it reads the answer.
    held.workstation.on("/WAVE/append", [first = std::make_shared<std::atomic<bool>>(true)](
                                            PeerConnection& peer, const json::object& request) {
        if (first->exchange(false)) peer.sendRepeated(paddedEvent(EVENT_BYTES), false, EVENTS);
        ScriptedWorkstation::reply(peer, request);
    });
    // No short limit here: on a loaded machine the pieces before the held one take their time.
    held.session->setRequestTimeout(LIMIT);
    ASSERT_EQ(held.session->connect(), ErrorObject{});
    held.release = Access::holdCallbacks(*held.session);
    // A name of its own, so that runs at once do not share the file.
    std::string name = testing::TempDir() + "/own_backlog_upload_XXXXXX";
    const int descriptor = ::mkstemp(name.data());
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    const std::filesystem::path file = name;
    {
        std::ofstream written(file, std::ios::binary);
        written << std::string(2 * Resource::DATA_CHUNK_SIZE_LIMIT, 'u');
        ASSERT_TRUE(written.good());
    }
    std::atomic<bool> giveUp{false};
    testing::internal::CaptureStderr();
    auto upload = std::async(std::launch::async, [&] {
        const WaitInterruption::Scope caller([&] { return giveUp.load(); });
        const std::expected<Resource, ErrorObject> created =
            held.session->createResourceFromFile(ResourceTypeEnum::WAVE, file, "wave");
        return created ? std::string("SUCCESS") : created.error().getMessageFormatted();
    });
    const bool readerHeld = eventually([&] { return Access::readerHeld(*held.session); });
    giveUp = true;
    // Far past the grace; the reader is held for as long.
    const bool endedWhileHeld = upload.wait_for(LIMIT / 2) == std::future_status::ready;
    std::exchange(held.release, nullptr)();
    ASSERT_EQ(upload.wait_for(LIMIT), std::future_status::ready);
    const std::string told = upload.get();
    const std::string standardError = testing::internal::GetCapturedStderr();
    std::filesystem::remove(file);
    ASSERT_TRUE(readerHeld) << "the upload ended before its first piece was held: " << told;
    EXPECT_TRUE(endedWhileHeld) << "the given-up upload waited for the reader: " << told;
    EXPECT_EQ(told,
              "manually stopped; the partly uploaded resource 'res-1' remains on the workstation and could not be "
              "deleted");
    EXPECT_NE(standardError.find("Could not delete partially uploaded resource: res-1"), std::string::npos)
        << standardError;
}

}  // namespace
