// A machine out of memory fails one allocation somewhere in a connect, an asynchronous request and
// an asynchronous job. Whichever allocation it is, on whichever of the library's threads, the
// process goes on, and each handler is called exactly once (or the call that would have taken it
// threw std::bad_alloc before it started anything): the operation that wanted the memory ends with
// an error value, and nothing else is lost.
//
// Every allocation of this executable goes through the failing operator new of
// support/allocation. The client runs in a forked child, one per allocation to fail, over the
// real WebSocket transport; the workstation stand-in runs in the parent, whose allocations never
// fail. Which allocation falls where moves with the threads' timing, so the sweep covers every third
// of each phase's allocations as a counting run found them, and a margin beyond.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/link_json_session.hpp"
#include "support/allocation/failing_allocation.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/fake_job.hpp"
#include "support/session/stoppable_child.hpp"
#include "support/workstation/scripted_workstation.hpp"

namespace {

namespace json = boost::json;

// Bounds of waits that end by an event; only "it ended instead of hanging" depends on them.
constexpr auto LIMIT = std::chrono::milliseconds(20000);
// How long the handlers have once the calls are made: the time limit of a request that lost its
// reply, and then some. A job has no time limit: one that waits past this has lost its end.
constexpr auto HANDLERS_LIMIT = std::chrono::milliseconds(5000);
constexpr int REQUEST_TIMEOUT_MS = 1000;
// Beyond what the counting run found, for allocations that timing moves into the phase.
constexpr std::uint64_t MARGIN = 16;
// Every third allocation of a phase, each phase starting at another one: a child per allocation of
// all three phases takes half a minute in a sanitizer build. The places that matter come in runs
// (one operation's allocations), which a third still finds.
constexpr std::uint64_t STRIDE = 3;

enum class Phase { CONNECT, REQUEST, JOB };

// How one call's handler was called, kept without allocating: the handler runs while allocations
// may fail, and its own bookkeeping must not be what fails.
struct Calls {
    int count = 0;
    bool threw = false;
    std::array<char, 48> first{};

    void record(const json::object& message) {
        if (count++ > 0) return;
        // A reply says how it went in its "status", a job's end in its job information.
        const json::object* info = objectMember(message, "job_info");
        const json::object& told = info != nullptr ? *info : message;
        std::string_view what = "FAILED";
        const json::value* status = told.if_contains("status");
        if (status != nullptr && status->is_string()) what = status->get_string();
        if (what != "SUCCESS" && what != "FINISHED") {
            const json::value* error = told.if_contains("error");
            if (error != nullptr && error->is_object()) {
                const json::value* code = error->get_object().if_contains("code");
                if (code != nullptr && code->is_string()) what = code->get_string();
            }
        }
        const std::size_t length = std::min(what.size(), first.size() - 1);
        std::copy_n(what.data(), length, first.data());
    }
    static const json::object* objectMember(const json::object& message, std::string_view key) {
        const json::value* member = message.if_contains(key);
        return member != nullptr && member->is_object() ? &member->get_object() : nullptr;
    }
    bool done() const { return count > 0 || threw; }
    std::string report() const {
        if (threw && count == 0) return "threw";
        return std::to_string(count) + " " + first.data();
    }
};

struct Tally {
    std::mutex mutex;
    std::condition_variable changed;
    Calls request;
    Calls job;

    void record(Calls& calls, const json::object& message) {
        std::lock_guard lock(mutex);
        calls.record(message);
        changed.notify_all();
    }
    void threw(Calls& calls) {
        std::lock_guard lock(mutex);
        calls.threw = true;
    }
    bool waitForBoth(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return request.done() && job.done(); });
    }
};

// The child's side: a connect, an asynchronous request and an asynchronous job, each handler
// counted; the allocations are counted from the start of `phase`, and the `nth` of them fails
// (none with 0). The report says how each handler was called, whether both were called before the
// disconnect, and (for a counting run) how many allocations the phase made.
std::string exercise(const ScriptedWorkstation& workstation, Phase phase, std::uint64_t nth) {
    Tally tally;
    FakeJob job;
    const json::object status{{"do", "/status"}};
    const auto onRequest = [&tally](const json::object& message) { tally.record(tally.request, message); };
    const auto onJob = [&tally](const json::object& message) { tally.record(tally.job, message); };
    std::uint64_t phaseAllocations = 0;
    bool inTime = false;
    {
        auto session = std::make_shared<LinkJsonSession>(workstation.address(), workstation.port(), 0, "", "");
        session->setRequestTimeout(std::chrono::milliseconds(REQUEST_TIMEOUT_MS));
        if (phase == Phase::CONNECT) FailingAllocation::failNth(nth);
        try {
            (void)session->connect();
        } catch (const std::bad_alloc&) {
            // Nothing of the attempt was started.
        }
        if (phase == Phase::CONNECT) phaseAllocations = FailingAllocation::counted();
        if (phase == Phase::REQUEST) FailingAllocation::failNth(nth);
        try {
            session->sendRequest(status, onRequest, REQUEST_TIMEOUT_MS);
        } catch (const std::bad_alloc&) {
            tally.threw(tally.request);
        }
        // The request's own allocations end where the job's begin.
        if (phase == Phase::REQUEST) phaseAllocations = FailingAllocation::counted();
        if (phase == Phase::JOB) FailingAllocation::failNth(nth);
        try {
            session->doJobAsync(job, onJob);
        } catch (const std::bad_alloc&) {
            tally.threw(tally.job);
        }
        inTime = tally.waitForBoth(HANDLERS_LIMIT);
        if (phase == Phase::JOB) phaseAllocations = FailingAllocation::counted();
        FailingAllocation::disarm();
        session->disconnect();
    }
    // The session is gone: whatever it still owed its handlers has been delivered.
    std::lock_guard lock(tally.mutex);
    return "request " + tally.request.report() + ", job " + tally.job.report() + (inTime ? "" : ", late") + " | " +
           std::to_string(phaseAllocations);
}

struct Outcome {
    std::optional<std::string> report;
    std::string ending;
};

Outcome runChild(const ScriptedWorkstation& workstation, Phase phase, std::uint64_t nth) {
    StoppableChild child([&](StoppableChild::Line&) { return exercise(workstation, phase, nth); });
    if (!child.started()) return {std::nullopt, "not started"};
    Outcome outcome;
    outcome.report = child.hear(LIMIT);
    // With its report said, the child only exits; without one it ended (or hangs) already.
    outcome.ending = child.end(outcome.report ? LIMIT : std::chrono::milliseconds::zero());
    return outcome;
}

// What the report says of the handlers, without the count of allocations.
std::string handlersOf(const std::string& report) {
    return report.substr(0, report.find(" | "));
}

bool wellEnded(const std::string& handlers) {
    // Each handler once (whatever its outcome), or its call threw before it started anything.
    const auto once = [&](std::string_view call) {
        const std::size_t at = handlers.find(call);
        if (at == std::string::npos) return false;
        const std::string_view rest = std::string_view(handlers).substr(at + call.size());
        return rest.starts_with("1 ") || rest.starts_with("threw");
    };
    return once("request ") && once("job ") && handlers.find("late") == std::string::npos;
}

class Workstation {
public:
    Workstation() {
        script.on("/status",
                  [](PeerConnection& peer, const json::object& request) { ScriptedWorkstation::reply(peer, request); });
        script.onJob("fake_job", [](const json::object&) { return ScriptedWorkstation::JobRun{}; });
    }
    ScriptedWorkstation script;
};

struct PhaseCase {
    std::string name;
    Phase phase;
};

class AllocationFailure : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(AllocationFailure, NeverEndsTheProcessNorLosesAHandler) {
    if (!StoppableChild::mayStartThreads())
        GTEST_SKIP() << "the client runs in a forked child, which this build cannot give threads";
    Workstation workstation;
    const Phase phase = GetParam().phase;

    // How many allocations the phase makes when none fails.
    const Outcome counting = runChild(workstation.script, phase, 0);
    ASSERT_TRUE(counting.report) << counting.ending;
    ASSERT_EQ(handlersOf(*counting.report), "request 1 SUCCESS, job 1 FINISHED");
    const std::uint64_t allocations = std::stoull(counting.report->substr(counting.report->find(" | ") + 3));
    ASSERT_GT(allocations, 0u);

    std::vector<std::string> faults;
    const std::uint64_t first = 1 + static_cast<std::uint64_t>(phase);
    std::uint64_t tried = 0;
    for (std::uint64_t nth = first; nth <= allocations + MARGIN; nth += STRIDE, ++tried) {
        const Outcome failing = runChild(workstation.script, phase, nth);
        if (!failing.report) {
            faults.push_back("allocation " + std::to_string(nth) + ": no report, " + failing.ending);
        } else if (!wellEnded(handlersOf(*failing.report)) || failing.ending != "exited with 0") {
            faults.push_back("allocation " + std::to_string(nth) + ": " + handlersOf(*failing.report) + ", " +
                             failing.ending);
        }
    }
    std::string listed;
    for (const std::string& fault : faults) listed += "\n  " + fault;
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << tried << " allocations:" << listed;
}

INSTANTIATE_TEST_SUITE_P(Phases, AllocationFailure,
                         ::testing::Values(PhaseCase{"Connect", Phase::CONNECT}, PhaseCase{"Request", Phase::REQUEST},
                                           PhaseCase{"Job", Phase::JOB}),
                         ByRowName());

}  // namespace
