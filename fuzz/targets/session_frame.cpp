// One incoming text frame through the connected session's own dispatch, on the worker thread of
// the fake low-level session: replies, events (with a typed handler of every kind and the live
// data handlers of a DC job registered), job ends and whatever else the workstation may send.
// A reply with "request_id" "fuzz-request" finds a pending request, a JOB_DONE with "fuzz-job" a
// pending job. The dispatch promises never to throw; the frame must not crash, leak or hang it.
#include <boost/json/object.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "events/vorlanlinkeventhandler.hpp"
#include "jobs/dc/jobs/cv_job.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "session/link_json_session.hpp"
#include "support/session/fake_link_ll_session.hpp"
#include "support/session/link_json_session_test_access.hpp"

namespace json = boost::json;

namespace {

// What a job's own completion does with a JOB_DONE: read the job information it carries.
void readJobEnd(const json::object& message) {
    if (const json::value* info = message.if_contains("job_info")) (void)jobInfoFromJson(*info);
}

struct Harness {
    std::shared_ptr<FakePeer> peer = FakePeer::create();
    LinkJsonSession session{new FakeLinkLlSessionFactory(peer)};
    CvJob job{CvParameters{}};

    Harness() {
        peer->holdEverything();
        if (!session.connect().isNone()) std::abort();
        using H = VorlanLinkEventHandler;
        session.setEventHandler(H::makeJobStatusUpdateEventHandler([](JobStatusEnum, const JobInfo&) {}));
        session.setEventHandler(H::makeJobLogMessageEventHandler(
            [](const std::string&, LogSeverityEnum, const std::string&, const std::string&) {}));
        session.setEventHandler(
            H::makeLogMessageEventHandler([](LogSeverityEnum, const std::string&, const std::string&) {}));
        session.setEventHandler(H::makeJobDoneEventHandler([](const JobInfo&) {}));
        session.setEventHandler(H::makeLiveDataHeaderEventHandler([](const LiveDataHeader&, const JobInfo&) {}));
        session.setEventHandler(H::makeLiveDataHeaderEisEventHandler([](const LiveDataHeaderEis&, const JobInfo&) {}));
        session.setEventHandler(H::makeLiveDataRowsEventHandler([](const std::vector<std::vector<double>>&) {}));
        session.setEventHandler(H::makeLiveDataRowEisEventHandler([](const LiveDataRowEis&) {}));
        session.setEventHandler(H::makeLiveDataWaveEventHandler([](const LiveDataWavesEis&) {}));
        session.setEventHandler(H::makeLiveDataFinishedEventHandler([](const JobInfo&) {}));
        job.setEventHandlers(session);
    }
};

Harness& harness() {
    // Never destroyed: the session's threads must outlive every input, and libFuzzer exits
    // without unwinding.
    static Harness* instance = new Harness();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = harness();
    h.job.setLastJobInfo(JobInfo{});
    h.session.sendRawRequest(
        "fuzz-request", R"({"do":"/fuzz","request_id":"fuzz-request"})",
        [](const json::object& reply) {
            if (!LinkJsonSession::wasSuccessful(reply)) (void)LinkJsonSession::getError(reply);
        },
        60000);
    h.session.addPendingJob("fuzz-job", &readJobEnd, &h.job);
    h.peer->pushText(std::string(reinterpret_cast<const char*>(data), size));
    if (!h.peer->runOnWorker([] {}, std::chrono::seconds(20))) std::abort();
    // Whatever the frame left pending ends here, so the next input starts from the same state.
    h.session.cancelAllPendingOperations(LinkJsonSession::CancellationReason::MANUALLY_STOPPED);
    // The completions it queued run now, not during the next input or while the program exits.
    LinkJsonSessionTestAccess::settle(h.session);
    return 0;
}
