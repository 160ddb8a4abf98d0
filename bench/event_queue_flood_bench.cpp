// Memory under a flood of events against a handler slower than the stream: the workstation
// stand-in sends 20,000 events of 1 KiB as fast as the socket takes them, and the handler sleeps
// 50 µs for each. With the event queue bounded, the worker stops reading while the queue is full,
// so what waits stays near the bound; with the bound lifted, the whole flood waits in memory.
// Counters: the most message text queued (as seen by the handler), the growth of the process's
// peak resident memory over the run, and the events handled (all of them, in both cases).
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

#include "link_json_session.hpp"
#include "support/session/link_json_session_test_access.hpp"
#include "support/transport/loopback_workstation.hpp"

namespace json = boost::json;

namespace {

constexpr std::size_t EVENTS = 20'000;
constexpr std::size_t EVENT_BYTES = 1024;

// The process's peak resident memory so far, in bytes.
double peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    }
    return 0.0;
}

std::string paddedEvent(std::size_t bytes = EVENT_BYTES) {
    json::object message{{"type", "EVENT"},
                         {"event", json::object{{"type", "MESSAGE_FROM_SERVER"}, {"message", {{"text", ""}}}}}};
    const std::size_t bare = json::serialize(message).size();
    message["event"].as_object()["message"].as_object()["text"] = std::string(bytes - bare, 'x');
    return json::serialize(message);
}

// A client of `workstation`; null (and the benchmark told) when it cannot connect.
std::shared_ptr<LinkJsonSession> connectedSession(const LoopbackWorkstation& workstation, benchmark::State& state) {
    auto session = std::make_shared<LinkJsonSession>(workstation.address(), workstation.port(), 0, "", "");
    if (session->connect().isNone()) return session;
    state.SkipWithError("no connection");
    return nullptr;
}

// Arg: the event queue's byte limit in KiB; 0 lifts the bound.
void BM_FloodAgainstASlowHandler(benchmark::State& state) {
    const std::size_t limit =
        state.range(0) == 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(state.range(0)) * 1024;
    const std::string frame = paddedEvent();
    for (auto _ : state) {
        LoopbackWorkstation workstation(LoopbackWorkstation::Options{.recordEvents = false});
        auto session = connectedSession(workstation, state);
        if (session == nullptr) return;
        session->setEventQueueByteLimit(limit);
        auto peer = workstation.waitForConnection(std::chrono::seconds(10));
        std::atomic<std::size_t> handled{0};
        std::atomic<std::size_t> mostQueued{0};
        auto handler = std::make_shared<LinkJsonSession::CompletionHandlerType>([&](const json::object&) {
            const std::size_t queued = LinkJsonSessionTestAccess::queuedEventBytes(*session);
            if (queued > mostQueued.load()) mostQueued.store(queued);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            handled.fetch_add(1);
        });
        session->setEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, handler);
        const double before = peakResidentBytes();
        peer->sendRepeated(frame, false, EVENTS);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (handled.load() < EVENTS && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.counters["peak_queued_MiB"] = static_cast<double>(mostQueued.load()) / (1024.0 * 1024.0);
        state.counters["peak_rss_growth_MiB"] = (peakResidentBytes() - before) / (1024.0 * 1024.0);
        state.counters["handled"] = static_cast<double>(handled.load());
        session->clearEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, handler);
        session->disconnect();
    }
}

// The default bound first: the process's peak only grows, so the unbounded run must come last.
BENCHMARK(BM_FloodAgainstASlowHandler)
    ->Arg(4096)
    ->Arg(0)
    ->ArgName("limit_KiB")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Disconnect with a backlog of 10,000 events of 256 bytes queued behind a handler that takes 1 ms
// each (ten seconds of work): disconnect drops them, so it takes about as long as the one call
// running when it came.
void BM_DisconnectWithABacklog(benchmark::State& state) {
    constexpr std::size_t BACKLOG = 10'000;
    const std::string frame = paddedEvent(256);
    for (auto _ : state) {
        LoopbackWorkstation workstation(LoopbackWorkstation::Options{.recordEvents = false});
        auto session = connectedSession(workstation, state);
        if (session == nullptr) return;
        auto peer = workstation.waitForConnection(std::chrono::seconds(10));
        std::atomic<std::size_t> handled{0};
        auto handler = std::make_shared<LinkJsonSession::CompletionHandlerType>([&](const json::object&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            handled.fetch_add(1);
        });
        session->setEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, handler);
        peer->sendRepeated(frame, false, BACKLOG);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (LinkJsonSessionTestAccess::queuedEventBytes(*session) + handled.load() * frame.size() <
                   (BACKLOG - 10) * frame.size() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::size_t queued = LinkJsonSessionTestAccess::queuedEventBytes(*session) / frame.size();
        const auto start = std::chrono::steady_clock::now();
        session->disconnect();
        const auto took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        state.counters["events_queued_at_disconnect"] = static_cast<double>(queued);
        state.counters["events_handled"] = static_cast<double>(handled.load());
        session->clearEventHandler(EventTypeEnum::MESSAGE_FROM_SERVER, handler);
    }
}

BENCHMARK(BM_DisconnectWithABacklog)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
