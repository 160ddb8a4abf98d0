// Memory under a flood of events against a handler slower than the stream, measured against the
// event queue's bound. The bound charges each queued event the memory it holds (its parsed tree
// with its storage, its closures, its entry in the queue), so while the handler lags, the worker
// stops reading once the queue holds the bound, and the process's memory stays near the bound
// whatever the size of the events. With the bound lifted, the whole flood waits in memory.
//
// Counters of the floods: bound_MiB; charge_per_event, what the queue charges one event;
// peak_queued_MiB, the most the queue held as charged (as seen by the handler);
// peak_rss_growth_MiB, the growth of the process's peak resident memory over the run (the peak is
// reset when the run starts); rss_over_bound, that growth over the bound; and handled, the events
// handled before the run ended. The process keeps what its allocator once took, so each case gives
// its own figure only in a process of its own:
//
//   event_queue_flood_bench --benchmark_filter='BM_FloodOfSmallEvents/bound_KiB:1024/'
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "live_data_frames.hpp"
#include "session/link_json_session.hpp"
#include "support/session/link_json_session_test_access.hpp"
#include "support/transport/loopback_workstation.hpp"

namespace json = boost::json;

namespace {

// A field of /proc/self/status ("VmHWM:", "VmRSS:"), in bytes.
double statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) * 1024.0;
    }
    return 0.0;
}

// Lets the peak resident memory start again from what the process holds now.
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string paddedEvent(std::size_t bytes) {
    json::object message{{"type", "EVENT"},
                         {"event", json::object{{"type", "MESSAGE_FROM_SERVER"}, {"message", {{"text", ""}}}}}};
    const std::size_t bare = json::serialize(message).size();
    message["event"].as_object()["message"].as_object()["text"] = std::string(bytes - bare, 'x');
    return json::serialize(message);
}

// One row of five values, about 80 bytes: the smallest live data there is.
std::string oneRowEvent() {
    return json::serialize(json::object{
        {"type", "EVENT"},
        {"event",
         json::object{{"type", "LIVE_DATA_ROWS"}, {"data", json::array{json::array{0.5, 1.25, 2, 3.75, 4}}}}}});
}

// A client of `workstation`; null (and the benchmark told) when it cannot connect.
std::shared_ptr<LinkJsonSession> connectedSession(const LoopbackWorkstation& workstation, benchmark::State& state) {
    auto session = std::make_shared<LinkJsonSession>(workstation.address(), workstation.port(), 0, "", "");
    if (session->connect().isNone()) return session;
    state.SkipWithError("no connection");
    return nullptr;
}

LoopbackWorkstation::Options quietWorkstation() {
    LoopbackWorkstation::Options options;
    options.recordEvents = false;
    return options;
}

// What one event of `frame` is charged: queued while the callback thread is held, and let go.
std::size_t chargeOfOneEvent(LinkJsonSession& session, PeerConnection& peer, const std::string& frame) {
    const auto release = LinkJsonSessionTestAccess::holdCallbacks(session);
    peer.sendText(frame);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LinkJsonSessionTestAccess::queuedEventBytes(session) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    const std::size_t charge = LinkJsonSessionTestAccess::queuedEventBytes(session);
    release();
    LinkJsonSessionTestAccess::settle(session);
    return charge;
}

struct Flood {
    EventTypeEnum type;
    std::string frame;
    std::size_t events;
    // The queue's bound; 0 lifts it.
    std::size_t boundBytes;
    std::chrono::microseconds handlerPause;
    // The run ends once the handler has taken this many (the rest is dropped by the disconnect).
    std::size_t handledBeforeEnd;
};

// The workstation sends `flood.events` events as fast as the socket takes them; the handler pauses
// for each, so the queue stays full while the run lasts.
void runFlood(benchmark::State& state, const Flood& flood) {
    const std::size_t limit = flood.boundBytes == 0 ? std::numeric_limits<std::size_t>::max() : flood.boundBytes;
    for (auto _ : state) {
        LoopbackWorkstation workstation(quietWorkstation());
        auto session = connectedSession(workstation, state);
        if (session == nullptr) return;
        session->setEventQueueByteLimit(limit);
        auto peer = workstation.waitForConnection(std::chrono::seconds(10));
        const std::size_t charge = chargeOfOneEvent(*session, *peer, flood.frame);
        std::atomic<std::size_t> handled{0};
        std::atomic<std::size_t> mostQueued{0};
        auto handler = std::make_shared<LinkJsonSession::CompletionHandlerType>([&](const json::object&) {
            const std::size_t queued = LinkJsonSessionTestAccess::queuedEventBytes(*session);
            if (queued > mostQueued.load()) mostQueued.store(queued);
            std::this_thread::sleep_for(flood.handlerPause);
            handled.fetch_add(1);
        });
        session->setEventHandler(flood.type, handler);
        resetPeakResident();
        const double before = statusBytes("VmRSS:");
        peer->sendRepeated(flood.frame, false, flood.events);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (handled.load() < flood.handledBeforeEnd && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double growth = statusBytes("VmHWM:") - before;
        const double mib = 1024.0 * 1024.0;
        state.counters["event_bytes"] = static_cast<double>(flood.frame.size());
        state.counters["charge_per_event"] = static_cast<double>(charge);
        if (flood.boundBytes != 0) {
            state.counters["bound_MiB"] = static_cast<double>(flood.boundBytes) / mib;
            state.counters["rss_over_bound"] = growth / static_cast<double>(flood.boundBytes);
        }
        state.counters["peak_queued_MiB"] = static_cast<double>(mostQueued.load()) / mib;
        state.counters["peak_rss_growth_MiB"] = growth / mib;
        state.counters["handled"] = static_cast<double>(handled.load());
        session->clearEventHandler(flood.type, handler);
        session->disconnect();
    }
}

// 20,000 events of 1 KiB against a handler that takes 50 µs each, all of them handled. Arg: the
// bound in KiB; 0 lifts it.
void BM_FloodAgainstASlowHandler(benchmark::State& state) {
    constexpr std::size_t EVENTS = 20'000;
    runFlood(state, Flood{EventTypeEnum::MESSAGE_FROM_SERVER, paddedEvent(1024), EVENTS,
                          static_cast<std::size_t>(state.range(0)) * 1024, std::chrono::microseconds(50), EVENTS});
}

BENCHMARK(BM_FloodAgainstASlowHandler)
    ->Arg(4096)
    ->Arg(0)
    ->ArgName("limit_KiB")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 400,000 one-row events (about 80 bytes each, the case where the text is the smallest part of
// what an event holds) against a handler that takes 1 ms each; the run ends after 3,000 of them,
// by then the queue has been full and worked down several times. Arg: the bound in KiB.
void BM_FloodOfSmallEvents(benchmark::State& state) {
    runFlood(state, Flood{EventTypeEnum::LIVE_DATA_ROWS, oneRowEvent(), 400'000,
                          static_cast<std::size_t>(state.range(0)) * 1024, std::chrono::milliseconds(1), 3'000});
}

BENCHMARK(BM_FloodOfSmallEvents)
    ->Arg(1024)
    ->Arg(4096)
    ->ArgName("bound_KiB")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 2,000 events of 1,000 rows of six values (about 130 KiB each, beyond the parse arena: their trees
// live on the heap node by node) against a handler that takes 5 ms each; the run ends after 400.
// Arg: the bound in KiB.
void BM_FloodOfLargeEvents(benchmark::State& state) {
    runFlood(state, Flood{EventTypeEnum::LIVE_DATA_ROWS, rowsEventText(1000, 6), 2'000,
                          static_cast<std::size_t>(state.range(0)) * 1024, std::chrono::milliseconds(5), 400});
}

BENCHMARK(BM_FloodOfLargeEvents)
    ->Arg(4096)
    ->ArgName("bound_KiB")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Rows of small integers: two bytes of text to a parsed value of sixteen, so these trees hold
// several times their text. 2,000 events of 400 rows of 64 values (about 50 KiB each) against a
// handler that takes 5 ms each; the run ends after 400. Arg: the bound in KiB.
void BM_FloodOfLargeEventsOfSmallIntegers(benchmark::State& state) {
    json::array data;
    for (int r = 0; r < 400; ++r) {
        json::array row;
        for (int v = 0; v < 64; ++v) row.emplace_back(v % 10);
        data.emplace_back(std::move(row));
    }
    const std::string frame = json::serialize(json::object{
        {"type", "EVENT"}, {"event", json::object{{"type", "LIVE_DATA_ROWS"}, {"data", std::move(data)}}}});
    runFlood(state, Flood{EventTypeEnum::LIVE_DATA_ROWS, frame, 2'000, static_cast<std::size_t>(state.range(0)) * 1024,
                          std::chrono::milliseconds(5), 400});
}

BENCHMARK(BM_FloodOfLargeEventsOfSmallIntegers)
    ->Arg(4096)
    ->ArgName("bound_KiB")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Disconnect with a backlog of 10,000 events of 256 bytes queued behind a handler that takes 1 ms
// each (ten seconds of work): disconnect drops them, so it takes about as long as the one call
// running when it came. The bound is raised so that the whole backlog fits.
void BM_DisconnectWithABacklog(benchmark::State& state) {
    constexpr std::size_t BACKLOG = 10'000;
    const std::string frame = paddedEvent(256);
    for (auto _ : state) {
        LoopbackWorkstation workstation(quietWorkstation());
        auto session = connectedSession(workstation, state);
        if (session == nullptr) return;
        session->setEventQueueByteLimit(std::size_t{256} << 20);
        auto peer = workstation.waitForConnection(std::chrono::seconds(10));
        const std::size_t charge = chargeOfOneEvent(*session, *peer, frame);
        std::atomic<std::size_t> handled{0};
        auto handler = std::make_shared<LinkJsonSession::CompletionHandlerType>([&](const json::object&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            handled.fetch_add(1);
        });
        session->setEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, handler);
        peer->sendRepeated(frame, false, BACKLOG);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (LinkJsonSessionTestAccess::queuedEventBytes(*session) / charge + handled.load() < BACKLOG - 10 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::size_t queued = LinkJsonSessionTestAccess::queuedEventBytes(*session) / charge;
        const auto start = std::chrono::steady_clock::now();
        session->disconnect();
        const auto took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        state.counters["events_queued_at_disconnect"] = static_cast<double>(queued);
        state.counters["events_handled"] = static_cast<double>(handled.load());
        state.counters["charge_per_event"] = static_cast<double>(charge);
        session->clearEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, handler);
    }
}

BENCHMARK(BM_DisconnectWithABacklog)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
