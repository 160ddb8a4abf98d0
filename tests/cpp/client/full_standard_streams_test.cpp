// A host whose standard output and standard error are pipes that nobody reads (a service's log
// pipes, a parent that reads its child's output only at the end): the diagnostics the client has
// to print then never hold up the connection, a job or a disconnect.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "client/vorlan_link.hpp"
#include "events/vorlanlinkeventhandler.hpp"
#include "scripted_workstation.hpp"
#include "support/streams/full_standard_stream.hpp"

namespace json = boost::json;
using namespace client_test;

namespace {

// Lines for each stream; one is enough to wait for a full pipe.
constexpr std::size_t NOISE = 100;

json::object serverMessage() {
    return json::object{{"type", "MESSAGE_FROM_SERVER"},
                        {"message", {{"severity", "INFO"}, {"message", "calibrating"}, {"date_time", "2026-12-17"}}}};
}

// The workstation answers the identity request behind frames the client cannot read (each one a
// line on standard error) and messages of a type it does not know (each one a line on standard
// output), and runs every job behind server messages, each of which a failing handler turns into
// a line on standard error.
void makeNoisy(ScriptedWorkstation& workstation) {
    workstation.on("/id", [](PeerConnection& peer, const json::object& request) {
        peer.sendRepeated("not json", false, NOISE);
        peer.sendRepeated(R"({"type":"NOISE"})", false, NOISE);
        ScriptedWorkstation::reply(peer, request,
                                   {{"workstation", {{"protocol_version", 12}, {"serial_number", "QN4-0042"}}}});
    });
    ScriptedWorkstation::JobRun run;
    for (std::size_t i = 0; i < NOISE; ++i) run.events.push_back(serverMessage());
    workstation.onJob("", [run](const json::object&) { return run; });
}

template <class T>
bool inTime(std::future<T>& future) {
    return future.wait_for(LIMIT) == std::future_status::ready;
}

TEST(FullStandardStreams, HoldUpNeitherTheConnectionNorAJobNorADisconnect) {
    ScriptedWorkstation workstation;
    makeNoisy(workstation);
    VorlanLink link(workstation.address(), workstation.port(), VorlanLinkConnectionFlags::NONE, "", "");
    // Long enough for a loaded machine: an answer held behind a waiting diagnostic still comes late.
    link.setRequestTimeout(std::chrono::seconds(5));
    ASSERT_EQ(link.connect(), ErrorObject{});
    link.setEventHandler(VorlanLinkEventHandler::makeLogMessageEventHandler(
        [](LogSeverityEnum, const std::string&, const std::string&) { throw std::runtime_error("handler failed"); }));
    RecordingJob job;

    // Nothing here may print: the expectations come once the streams are back.
    std::future<std::string> identity;
    std::future<ErrorObject> jobRun;
    std::future<void> disconnected;
    bool identityInTime = false;
    bool jobInTime = false;
    bool disconnectInTime = false;
    bool full = false;
    {
        FullStandardStream output(STDOUT_FILENO);
        FullStandardStream error(STDERR_FILENO);
        full = output.isFull() && error.isFull();
        identity = std::async(std::launch::async, [&link] {
            auto info = link.getWorkstationInfo();
            return info ? info->serial_number : info.error().getMessageFormatted();
        });
        identityInTime = inTime(identity);
        jobRun = std::async(std::launch::async, [&link, &job] { return link.doJob(job); });
        jobInTime = inTime(jobRun);
        disconnected = std::async(std::launch::async, [&link] { link.disconnect(); });
        disconnectInTime = inTime(disconnected);
        // A writer that waited for the pipes goes on now, and so do the calls it held.
    }
    ASSERT_TRUE(full) << "the streams could not be made full";
    EXPECT_TRUE(identityInTime);
    EXPECT_TRUE(jobInTime) << "the job still waits while its handlers' failures are reported";
    EXPECT_TRUE(disconnectInTime) << "the disconnect still waits for a diagnostic";
    EXPECT_EQ(identity.get(), "QN4-0042") << "the answer waited behind the diagnostics until its time limit";
    EXPECT_EQ(jobRun.get(), ErrorObject{});
    disconnected.get();
}

}  // namespace
