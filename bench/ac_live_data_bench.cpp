// Impedance live data to an impedance job's own typed handler: incoming frames (wave pieces and
// rows carrying their waves) through the session's dispatch and the job's live-data features,
// against a bare parse of the same frames.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <cstdint>
#include <string>

#include "frames_to_callbacks.hpp"
#include "jobs/ac/jobs/impedance_jobs.hpp"
#include "session/link_json_session.hpp"
#include "support/session/fake_link_ll_session.hpp"

namespace json = boost::json;

namespace {

json::array table(int lists, int values, double seed) {
    json::array out;
    for (int l = 0; l < lists; ++l) {
        json::array list;
        for (int v = 0; v < values; ++v) list.emplace_back(seed + 0.001 * v + l);
        out.emplace_back(std::move(list));
    }
    return out;
}

std::string frame(json::object event) {
    return json::serialize(json::object{{"type", "EVENT"}, {"event", std::move(event)}});
}

// Two sync paths recording `samples` samples each: the wave arrives in two pieces, then the row
// that carries the whole wave again (one impedance, one async path, one potentiostat, four meta
// values).
struct Frames {
    std::string firstHalf;
    std::string secondHalf;
    std::string row;
    std::int64_t values = 0;  // numbers delivered to the handler for the three frames

    explicit Frames(int samples) {
        const int half = samples / 2;
        firstHalf = frame({{"type", "LIVE_DATA_WAVES"},
                           {"paths_waves", table(2, half, -0.5)},
                           {"offset", 0},
                           {"full_wave_size", samples}});
        secondHalf = frame({{"type", "LIVE_DATA_WAVES"},
                            {"paths_waves", table(2, samples - half, 0.5)},
                            {"offset", half},
                            {"full_wave_size", samples}});
        row = frame({{"type", "LIVE_DATA_ROW_EIS"},
                     {"impedances", table(1, 6, 10.5)},
                     {"paths", table(2, 4, 0.25)},
                     {"paths_waves", table(2, samples, -0.5)},
                     {"async_paths", table(1, 2, 3.0)},
                     {"potentiostats", table(1, 5, 1e-3)},
                     {"meta", json::array{1000.0, 0.5, 3, 25.0}}});
        values = 2 * samples + (6 + 2 * 4 + 2 * samples + 2 + 5 + 4);
    }
};

std::int64_t count(const LiveDataRowEis::Table& table) {
    std::int64_t n = 0;
    for (const auto& list : table) n += static_cast<std::int64_t>(list.size());
    return n;
}

void BM_ImpedanceLiveDataToTypedHandler(benchmark::State& state) {
    LinkJsonSession session(new FakeLinkLlSessionFactory(FakePeer::create()));
    FramesToCallbacks::Arrivals arrivals;
    EisGenerateJob job(EisParametersGenerate{}, [&arrivals](const AcLiveDataMessage& m) {
        const LiveDataRowEis& r = m.row;
        arrivals.add(count(m.waves.getWaves()) + count(r.getImpedances()) + count(r.getPaths()) +
                     count(r.getPathsWaves()) + count(r.getAsyncPaths()) + count(r.getPotentiostats()) +
                     static_cast<std::int64_t>(r.getMeta().size()));
    });
    job.setEventHandlers(session);
    const Frames frames(static_cast<int>(state.range(0)));
    FramesToCallbacks::compareWithParse(state, session, {frames.firstHalf, frames.secondHalf, frames.row}, arrivals,
                                        frames.values);
    job.removeEventHandlers(session);
}
BENCHMARK(BM_ImpedanceLiveDataToTypedHandler)->Apply(FramesToCallbacks::waveSampleCounts);

}  // namespace

BENCHMARK_MAIN();
