// The request path and the download path of the client session against the scripted loopback
// workstation, each next to a bare Beast client talking to the same workstation in the same run:
//
//   request_download_bench --benchmark_filter=RoundTrip   blocking request round trips, 68 B and 16 KiB
//   request_download_bench --benchmark_filter=Download    retrieveFullResource of 64 MiB
//
// ratio_* is library time over bare time (1.0 is parity, lower is better), median, min and max of
// interleaved rounds. The bare client is synchronous, with TCP_NODELAY like the library, and reads
// each download into a fresh buffer (bare_reused_* reads into one kept across downloads). For round
// trips, ratio_threaded_* compares against a bare client that, like the library, does its I/O on a
// thread of its own and hands each reply to the waiting caller: the price of those two thread hops
// is in that baseline too.
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "interleaved_ratio.hpp"
#include "link_json_session.hpp"
#include "support/workstation/scripted_workstation.hpp"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace json = boost::json;

namespace {

constexpr int ROUNDS = 9;

using BareStream = websocket::stream<net::ip::tcp::socket>;

// Connects a bare client as the library connects: TCP_NODELAY, no message limit, text frames.
void openBare(net::io_context& io, BareStream& ws, const std::string& port) {
    net::ip::tcp::resolver resolver(io);
    net::connect(ws.next_layer(), resolver.resolve("127.0.0.1", port));
    ws.next_layer().set_option(net::ip::tcp::no_delay(true));
    ws.read_message_max(0);
    ws.handshake("127.0.0.1:" + port, "/default");
    ws.text(true);
}

// A bare synchronous client: one text frame out, frames in until the one wanted.
class BareClient {
public:
    explicit BareClient(const std::string& port) : ws_(io_) { openBare(io_, ws_, port); }
    ~BareClient() {
        beast::error_code ignored;
        ws_.close(websocket::close_code::normal, ignored);
    }

    // Sends `text` and reads until a text frame (the reply) arrives.
    void roundTrip(const std::string& text, beast::flat_buffer& buffer) {
        ws_.write(net::buffer(text));
        do {
            buffer.clear();
            ws_.read(buffer);
        } while (!ws_.got_text());
    }

    // Sends `text` and reads until a binary frame arrives; returns its size.
    std::size_t download(const std::string& text, beast::flat_buffer& buffer) {
        ws_.write(net::buffer(text));
        for (;;) {
            buffer.clear();
            ws_.read(buffer);
            if (ws_.got_binary()) return buffer.size();
        }
    }

private:
    net::io_context io_;
    BareStream ws_;
};

// A bare asynchronous client: its own I/O thread writes the request and reads until the reply,
// which reaches the waiting caller through a promise.
class BareThreadedClient {
public:
    explicit BareThreadedClient(const std::string& port) : guard_(io_.get_executor()), ws_(io_) {
        openBare(io_, ws_, port);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~BareThreadedClient() {
        net::post(io_, [this] {
            beast::error_code ignored;
            ws_.next_layer().close(ignored);
        });
        guard_.reset();
        thread_.join();
    }

    void roundTrip(const std::string& text) {
        std::promise<void> done;
        std::future<void> replied = done.get_future();
        net::post(io_, [this, &text, &done] {
            ws_.async_write(net::buffer(text), [this, &done](beast::error_code ec, std::size_t) {
                if (ec) return done.set_value();
                readReply(done);
            });
        });
        replied.get();
    }

private:
    void readReply(std::promise<void>& done) {
        buffer_.clear();
        ws_.async_read(buffer_, [this, &done](beast::error_code ec, std::size_t) {
            if (ec || ws_.got_text()) return done.set_value();
            readReply(done);
        });
    }

    net::io_context io_;
    net::executor_work_guard<net::io_context::executor_type> guard_;
    BareStream ws_;
    beast::flat_buffer buffer_;
    std::thread thread_;
};

struct Bench {
    ScriptedWorkstation workstation;
    std::shared_ptr<LinkJsonSession> session;

    Bench() {
        workstation.on("/bench/echo", [](PeerConnection& peer, const ScriptedWorkstation::Request& request) {
            ScriptedWorkstation::reply(peer, request);
        });
        session = std::make_shared<LinkJsonSession>("127.0.0.1", workstation.port(), 0, "", "");
        session->setRequestTimeout(std::chrono::seconds(30));
        if (!session->connect().isNone()) throw std::runtime_error("the session did not connect");
    }
    ~Bench() { session->disconnect(); }
};

void roundTrip(benchmark::State& state) {
    const std::size_t padding = static_cast<std::size_t>(state.range(0));
    Bench bench;
    BareClient bare(bench.workstation.port());
    json::object request{{"do", "/bench/echo"}};
    if (padding > 0) request["data"] = std::string(padding, 'x');
    json::object withId = request;
    withId["request_id"] = "00000000-0000-4000-8000-000000000000";
    const std::string bareText = LinkJsonSession::serializeRequest(withId);
    beast::flat_buffer buffer;
    bool failed = false;
    const auto library = [&] {
        if (!LinkJsonSession::wasSuccessful(bench.session->sendRequest(request, -1))) failed = true;
    };
    const int calls = padding > 0 ? 200 : 500;
    InterleavedRatio::compare(
        state, library, [&] { bare.roundTrip(bareText, buffer); }, ROUNDS, calls);
    BareThreadedClient threaded(bench.workstation.port());
    InterleavedRatio::against(
        state, "threaded", library, [&] { threaded.roundTrip(bareText); }, ROUNDS, calls);
    if (failed) state.SkipWithError("a request failed");
    state.counters["request_bytes"] = static_cast<double>(bareText.size());
}

void BM_RequestRoundTrip(benchmark::State& state) {
    roundTrip(state);
}
BENCHMARK(BM_RequestRoundTrip)->Arg(0)->Arg(16 * 1024)->ArgName("padding")->Iterations(1)->UseRealTime();

void BM_Download(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
    Bench bench;
    bench.workstation.putResource(json::object{{"resource_id", "bench-1"}, {"type", "JOB_RESULT"}},
                                  std::string(size, '\xA5'));
    BareClient bare(bench.workstation.port());
    Resource resource("bench-1", ResourceTypeEnum::JOB_RESULT);
    resource.info.size = size;
    std::string out;
    bool failed = false;
    const auto library = [&] {
        std::string content;
        if (!bench.session->retrieveFullResource(resource, content, 0).isNone() || content.size() != size) {
            failed = true;
        }
        benchmark::DoNotOptimize(content.data());
    };
    library();
    const std::optional<json::object> sent = bench.workstation.lastRequest("/JOB_RESULT/download");
    if (!sent) {
        state.SkipWithError("the download request was not seen");
        return;
    }
    const std::string bareText = LinkJsonSession::serializeRequest(*sent);
    const auto fresh = [&] {
        beast::flat_buffer buffer;
        if (bare.download(bareText, buffer) != size) failed = true;
    };
    beast::flat_buffer kept;
    const auto reused = [&] {
        if (bare.download(bareText, kept) != size) failed = true;
    };
    InterleavedRatio::compare(state, library, fresh, ROUNDS, 3, 1e3, "ms");
    // The same library figures against a bare client that keeps its buffer between downloads.
    InterleavedRatio::against(state, "reused", library, reused, ROUNDS, 3);
    state.counters["library_MB_s"] = static_cast<double>(size) / 1e3 / state.counters["library_ms"].value;
    state.counters["bare_fresh_MB_s"] = static_cast<double>(size) / 1e3 / state.counters["baseline_ms"].value;
    if (failed) state.SkipWithError("a download failed");
}
BENCHMARK(BM_Download)->Arg(64)->ArgName("MiB")->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
