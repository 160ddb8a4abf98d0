// Client session throughput: incoming frames to typed callbacks (against a bare parse of the same
// frames), request round trips against the scripted peer, and what 100k requests leave behind
// (timers, cancellation signals, memory).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "events/vorlanlinkeventhandler.hpp"
#include "frames_to_callbacks.hpp"
#include "live_data_frames.hpp"
#include "process_memory.hpp"
#include "session/link_json_session.hpp"
#include "support/session/fake_link_ll_session.hpp"
#include "support/session/link_json_session_test_access.hpp"

namespace json = boost::json;

namespace {

// ---- incoming frames to typed callbacks --------------------------------------------------------

json::array table(int lists, int values, double seed) {
    // Each value is seed + 0.001 * v + l, so table(2, 6, 10.5) ends with 11.505. With zero values
    // the inner lists are still there but empty, which is how a frame without waves looks.
    json::array out;
    for (int l = 0; l < lists; ++l) {
        json::array list;
        for (int v = 0; v < values; ++v) list.emplace_back(seed + 0.001 * v + l);
        out.emplace_back(std::move(list));
    }
    return out;
}

// A row of a two-impedance job with two sync paths recording `waveSamples` samples each.
std::string rowEisFrame(int waveSamples, std::int64_t& values) {
    json::object event{{"type", "LIVE_DATA_ROW_EIS"},
                       {"impedances", table(2, 6, 10.5)},
                       {"paths", table(2, 4, 0.25)},
                       {"paths_waves", table(2, waveSamples, -0.5)},
                       {"async_paths", table(1, 2, 3.0)},
                       {"potentiostats", table(1, 5, 1e-3)},
                       {"meta", json::array{1000.0, 0.5, 3, 25.0}}};
    // Counts the numbers in the event and must follow the tables above: 31 without waves, 543 with
    // 256 samples per wave.
    values = 2 * 6 + 2 * 4 + 2 * waveSamples + 2 + 5 + 4;
    return json::serialize(json::object{{"type", "EVENT"}, {"event", std::move(event)}});
}

void BM_LiveDataRowsToCallback(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    LinkJsonSession session(new FakeLinkLlSessionFactory(FakePeer::create()));
    FramesToCallbacks::Arrivals arrivals;
    // The handler adds the rows of each event, so the expected count per frame is the row
    // argument: 100 rows over a batch of 64 frames give 6400.
    session.setEventHandler(VorlanLinkEventHandler::makeLiveDataRowsEventHandler(
        [&](const std::vector<std::vector<double>>& r) { arrivals.add(static_cast<std::int64_t>(r.size())); }));
    FramesToCallbacks::compareWithParse(state, session, {rowsEventText(rows, 6)}, arrivals, rows);
}
BENCHMARK(BM_LiveDataRowsToCallback)->Arg(1)->Arg(10)->Arg(100)->ArgName("rows")->Iterations(1)->UseRealTime();

void BM_LiveDataRowEisToCallback(benchmark::State& state) {
    LinkJsonSession session(new FakeLinkLlSessionFactory(FakePeer::create()));
    FramesToCallbacks::Arrivals arrivals;
    session.setEventHandler(VorlanLinkEventHandler::makeLiveDataRowEisEventHandler(
        [&](const LiveDataRowEis& row) { arrivals.add(static_cast<std::int64_t>(row.getMeta().size())); }));
    std::int64_t values = 0;
    const std::string frame = rowEisFrame(static_cast<int>(state.range(0)), values);
    // The 4 is the length of the meta array in rowEisFrame, which the handler adds once per frame.
    // It has to change along with that array, or the run is reported as having lost values.
    FramesToCallbacks::compareWithParse(state, session, {frame}, arrivals, 4);
}
BENCHMARK(BM_LiveDataRowEisToCallback)->Apply(FramesToCallbacks::waveSampleCounts);

// ---- request round trips -------------------------------------------------------------------

struct SharedPeerSession {
    // Declared before the session because members are initialized in declaration order and the
    // session's factory takes this peer.
    std::shared_ptr<FakePeer> peer = FakePeer::create();
    LinkJsonSession session{new FakeLinkLlSessionFactory(peer)};
    SharedPeerSession() {
        peer->answerEverything();
        // The constructor has no benchmark state to report an error to, so a failed connection
        // ends the process.
        if (!session.connect().isNone()) std::abort();
    }
};

// Each benchmark thread runs the function separately, so the session they share has to live
// outside it. It stays alive until the next setup replaces it or the program ends.
std::unique_ptr<SharedPeerSession> shared;

void BM_RequestRoundTrip(benchmark::State& state) {
    if (state.thread_index() == 0) shared = std::make_unique<SharedPeerSession>();
    // Wait for thread 0's setup: Google Benchmark starts all threads' loops together.
    const json::object request{{"do", "/status"}};
    // Local to each thread, so counting needs no synchronization.
    std::int64_t failed = 0;
    for (auto _ : state) {
        // The call returns the reply itself, so a thread has one request open at a time: with
        // eight threads at most eight overlap.
        const json::object reply = shared->session.sendRequest(request, 5000);
        if (!LinkJsonSession::wasSuccessful(reply)) ++failed;
    }
    if (failed != 0) state.SkipWithError("requests failed");
    state.SetItemsProcessed(state.iterations());
    // Counters are summed over the threads by default, so setting this in all eight would report
    // eight times the real number.
    if (state.thread_index() == 0) {
        state.counters["live_timers"] = static_cast<double>(LinkJsonSessionTestAccess::liveTimers(shared->session));
    }
}
BENCHMARK(BM_RequestRoundTrip)->Threads(1)->Threads(8)->UseRealTime()->MinTime(1.0);

// ---- what 100k requests leave behind -------------------------------------------------------

void BM_HundredThousandRequests(benchmark::State& state) {
    constexpr int requests = 100000;
    for (auto _ : state) {
        state.PauseTiming();
        auto peer = FakePeer::create();
        peer->answerEverything();
        auto session = std::make_unique<LinkJsonSession>(new FakeLinkLlSessionFactory(peer));
        if (!session->connect().isNone()) std::abort();
        // Read after connecting, so the growth below leaves out the session's own setup.
        const double before = residentMiB();
        std::atomic<int> answered{0};
        std::promise<void> all;
        state.ResumeTiming();

        // The handler form keeps up to the peer's queue limit in flight at once.
        for (int i = 0; i < requests; ++i) {
            session->sendRequest(
                json::object{{"do", "/status"}},
                [&](const json::object&) {
                    // The atomic increment gives each handler a different number, so exactly one
                    // sees 100,000 and fulfils the promise; fulfilling it twice would throw.
                    if (++answered == requests) all.set_value();
                },
                -1);
        }
        // The handlers refer to the counter and the promise on this stack frame, so the function
        // must not move on before the last one has reported. The wait has no time limit and relies
        // on every request being answered.
        all.get_future().wait();

        state.PauseTiming();
        // Timers and memory are read before waiting for expiry, then memory again afterwards.
        // Waiting first would lose the picture of what is still pending right after the last
        // reply.
        state.counters["live_timers_after"] = static_cast<double>(LinkJsonSessionTestAccess::liveTimers(*session));
        state.counters["rss_growth_MiB"] = residentMiB() - before;
        LinkJsonSessionTestAccess::waitForNoLiveTimers(*session, std::chrono::seconds(30));
        state.counters["signals_kept"] = static_cast<double>(LinkJsonSessionTestAccess::cancellationSignals(*session));
        state.counters["rss_growth_after_expiry_MiB"] = residentMiB() - before;
        // Teardown happens while the clock is paused, so it is not charged to the requests; the
        // clock then has to run again before the iteration ends.
        session.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * requests);
}
BENCHMARK(BM_HundredThousandRequests)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
