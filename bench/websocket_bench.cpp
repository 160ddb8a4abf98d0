// Receive throughput of the low-level WebSocket session over the loopback workstation, against a
// bare Beast client reading the same frames from the same peer in the same run.
//
//   websocket_bench --benchmark_filter=Text          messages/s for ~200-byte text frames
//   websocket_bench --benchmark_filter=Binary/16     MB/s for 16 MiB binary frames
//
// peak_rss_mib is the whole process's peak (the loopback peer included); run one size per process
// for a clean figure.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/transport/loopback_workstation.hpp"
#include "transport/link_ll_session.hpp"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

namespace {

// Times how fast a WebSocket client takes in frames pushed by an in-process peer, once through the
// session under test and once through plain Beast. Each benchmark starts the peer, connects a
// receiver to it and then runs rounds: set the expected count, have the peer send the frames,
// block until the receiving thread has counted them. The count object shared by the two threads is
// the only link between them, and its mutex guards every field. The expectation has to be set
// before sending, or frames that arrive early are wiped from the count.
constexpr std::size_t TEXT_FRAME_SIZE = 200;
constexpr std::size_t TEXT_FRAMES_PER_ROUND = 20000;
// Applies to one round, not the whole run, so a lost frame ends in an exception instead of a hang.
constexpr auto ROUND_LIMIT = std::chrono::seconds(120);

// The value is a high-water mark that never falls: after a 64 MiB run, a 1 MiB run in the same
// process still reports the larger peak.
double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Counts messages on the receiving thread and wakes the benchmark when a round is complete.
class Arrivals {
public:
    // Restarts the count for a new round. Frames counted before this call are forgotten, so the
    // previous round must have been waited for first.
    void expect(std::size_t count) {
        std::lock_guard lock(mutex_);
        received_ = 0;
        expected_ = count;
    }
    void arrived(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        bytes_ += bytes;
        // Equality makes the wake-up happen once per round, on the last frame, rather than for
        // every message. With the initial expectation of 0 the incremented count never matches, so
        // frames before the first round wake nobody.
        if (++received_ == expected_) {
            done_.notify_all();
        }
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate is tested under the lock before sleeping, so a round that finished before
        // this call returns at once and its earlier notification is not missed.
        if (!done_.wait_for(lock, ROUND_LIMIT, [&] { return received_ >= expected_; })) {
            throw std::runtime_error("round did not complete");
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t expected_ = 0;
    std::size_t received_ = 0;
    std::size_t bytes_ = 0;
};

// What is measured: a receiving client connected to the loopback workstation.
class Receiver {
public:
    virtual ~Receiver() = default;
    // Lives in the base class, so it is destroyed after the derived receiver's session or thread,
    // whose callbacks write to it.
    Arrivals arrivals;
};

class LinkLlReceiver : public Receiver {
public:
    explicit LinkLlReceiver(const LoopbackWorkstation& peer) : session_("127.0.0.1", peer.port(), 0, "", "") {
        // Both handlers are set before connecting, so no frame can arrive without one. They
        // capture this, so the receiver must stay at its address while connected.
        session_.setReceiveHandler([this](std::string&& text) { arrivals.arrived(text.size()); });
        session_.setReceiveBinaryHandler([this](std::string&& bytes) { arrivals.arrived(bytes.size()); });
        // The session refuses binary messages above 16 MiB unless told otherwise, as a download does.
        session_.setBinaryMessageLimit(std::uint64_t{1} << 30);
        if (session_.connect() != VorlanLinkServiceStatusEnum::OK) {
            throw std::runtime_error("session did not connect");
        }
    }
    ~LinkLlReceiver() override { session_.disconnect(); }

private:
    PlainLinkLlSession session_;
};

// The same frames read by a plain Beast client: no queue, no handlers, no copy.
class BareBeastReceiver : public Receiver {
public:
    explicit BareBeastReceiver(const LoopbackWorkstation& peer) : ws_(io_) {
        net::ip::tcp::resolver resolver(io_);
        beast::get_lowest_layer(ws_).connect(resolver.resolve("127.0.0.1", peer.port()));
        // Zero lifts Beast's default message limit of 16 MiB, which the 64 MiB frames would
        // exceed.
        ws_.read_message_max(0);
        ws_.handshake("127.0.0.1:" + peer.port(), "/default");
        // Spawned before the thread starts: run() returns as soon as it has no work, and the
        // pending read is what keeps it going.
        net::co_spawn(io_, readLoop(), net::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~BareBeastReceiver() override {
        // The stream is not thread-safe, so the close runs on the I/O thread. It fails the pending
        // read, the loop returns, run() runs out of work and the join completes.
        net::post(io_, [this] { beast::get_lowest_layer(ws_).close(); });
        thread_.join();
    }

private:
    net::awaitable<void> readLoop() {
        beast::flat_buffer buffer;
        for (;;) {
            // as_tuple delivers a failure as a value, so closing the socket ends the loop quietly
            // instead of throwing out of the coroutine.
            auto [error, size] = co_await ws_.async_read(buffer, net::as_tuple(net::use_awaitable));
            if (error) {
                co_return;
            }
            arrivals.arrived(buffer.size());
            // Without this the next read would append, and a second 1 MiB frame would be counted
            // as 2 MiB. The allocation is kept for reuse.
            buffer.consume(buffer.size());
        }
    }

    net::io_context io_;
    websocket::stream<beast::tcp_stream> ws_;
    std::thread thread_;
};

template <class Client>
void textFrames(benchmark::State& state) {
    LoopbackWorkstation::Options options;
    options.recordEvents = false;
    LoopbackWorkstation peer(options);
    // Declared after the peer, so it is destroyed first and disconnects while the peer still
    // exists.
    Client client(peer);
    auto connection = peer.waitForConnection(std::chrono::seconds(10));
    if (!connection) {
        state.SkipWithError("peer saw no connection");
        return;
    }
    // The fixed text takes 46 characters and the padding 200 - 45 = 155, giving 201 bytes, which
    // frame_bytes reports. A frame size below 45 would wrap the unsigned subtraction.
    const std::string frame =
        "{\"type\":\"EVENT\",\"event\":\"LIVE_DATA\",\"data\":[" + std::string(TEXT_FRAME_SIZE - 45, '7') + "]}";
    for (auto _ : state) {
        client.arrivals.expect(TEXT_FRAMES_PER_ROUND);
        connection->sendRepeated(frame, false, TEXT_FRAMES_PER_ROUND);
        client.arrivals.wait();
    }
    // kIsRate divides the total by the elapsed time: 3 iterations count as 60,000 messages.
    state.counters["messages_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * TEXT_FRAMES_PER_ROUND), benchmark::Counter::kIsRate);
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TEXT_FRAMES_PER_ROUND * frame.size()));
}

template <class Client>
void binaryFrames(benchmark::State& state) {
    // The argument is in MiB: 16 becomes 16,777,216 bytes.
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
    LoopbackWorkstation::Options options;
    options.recordEvents = false;
    LoopbackWorkstation peer(options);
    Client client(peer);
    auto connection = peer.waitForConnection(std::chrono::seconds(10));
    if (!connection) {
        state.SkipWithError("peer saw no connection");
        return;
    }
    const std::string frame(size, '\xA5');
    for (auto _ : state) {
        // One frame makes a round, so each iteration times a single whole message from send to
        // delivery.
        client.arrivals.expect(1);
        connection->sendRepeated(frame, true, 1);
        client.arrivals.wait();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["peak_rss_mib"] = peakRssMiB();
}

void BM_TextFrames_LinkLl(benchmark::State& state) {
    textFrames<LinkLlReceiver>(state);
}
void BM_TextFrames_BareBeast(benchmark::State& state) {
    textFrames<BareBeastReceiver>(state);
}
void BM_BinaryFrames_LinkLl(benchmark::State& state) {
    binaryFrames<LinkLlReceiver>(state);
}
void BM_BinaryFrames_BareBeast(benchmark::State& state) {
    binaryFrames<BareBeastReceiver>(state);
}

// Real time is needed because receiving happens on other threads while the benchmark thread
// sleeps; its own CPU time would leave that work out and inflate the rates.
BENCHMARK(BM_TextFrames_LinkLl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextFrames_BareBeast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BinaryFrames_LinkLl)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BinaryFrames_BareBeast)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
