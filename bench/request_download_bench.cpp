// The request path and the download path of the client session against the scripted loopback
// workstation, each next to a bare Beast client talking to the same workstation in the same run:
//
//   request_download_bench --benchmark_filter=RoundTrip   blocking request round trips, 68 B and 16 KiB
//   request_download_bench --benchmark_filter=Download    retrieveFullResource of 64 MiB
//   request_download_bench --benchmark_filter=Many        10,000 small downloads in a row
//
// ratio_* is library time over bare time (1.0 is parity, lower is better), median, min and max of
// interleaved rounds. The bare client is synchronous, with TCP_NODELAY like the library, and reads
// each download into a fresh buffer (bare_reused_* reads into one kept across downloads). For round
// trips, ratio_threaded_* compares against a bare client that, like the library, does its I/O on a
// thread of its own and hands each reply to the waiting caller: the price of those two thread hops
// is in that baseline too.
//
// The series of small downloads runs against a bare Beast peer of its own (TCP_NODELAY, reply and
// content written at once), so that each download costs two socket round trips and no delayed
// acknowledgement; it reports what the series leaves behind in the process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "interleaved_ratio.hpp"
#include "process_memory.hpp"
#include "session/link_json_session.hpp"
#include "support/session/link_json_session_test_access.hpp"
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
    const std::string bareText = LinkJsonSession::serializeRequest(withId).value();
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
    const std::string bareText = LinkJsonSession::serializeRequest(*sent).value();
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

// ---- a long series of small downloads -------------------------------------------------------

// A workstation for downloads alone, on one connection: every text message is answered with a
// reply and then `content` as one binary message.
class DownloadPeer {
public:
    explicit DownloadPeer(std::string content)
        : content_(std::move(content)), acceptor_(io_, net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~DownloadPeer() {
        beast::error_code ignored;
        acceptor_.close(ignored);
        thread_.join();
    }

    std::string port() const { return std::to_string(acceptor_.local_endpoint().port()); }

private:
    void serve() {
        beast::error_code ec;
        net::ip::tcp::socket socket(io_);
        acceptor_.accept(socket, ec);
        if (ec) return;
        socket.set_option(net::ip::tcp::no_delay(true), ec);
        BareStream ws(std::move(socket));
        ws.accept(ec);
        beast::flat_buffer buffer;
        while (!ec) {
            buffer.clear();
            ws.read(buffer, ec);
            if (ec || !ws.got_text()) continue;
            const json::value request = json::parse(beast::buffers_to_string(buffer.data()), ec);
            if (ec || !request.is_object() || !request.as_object().contains("request_id")) continue;
            const std::string reply = json::serialize(
                json::object{{"type", "REPLY"}, {"request_id", request.at("request_id")}, {"status", "SUCCESS"}});
            ws.text(true);
            ws.write(net::buffer(reply), ec);
            ws.binary(true);
            if (!ec) ws.write(net::buffer(content_), ec);
        }
    }

    const std::string content_;
    net::io_context io_;
    net::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

// Arg: downloads of 19 bytes, one after the other, after 500 to warm up. Counters: the rate over
// the whole series and over its first and last tenth (a series that leaves something behind slows
// down), the growth of resident memory over the series and per download, and the timers and
// cancellation signals left when it has ended.
void BM_ManyDownloads(benchmark::State& state) {
    const int downloads = static_cast<int>(state.range(0));
    const std::string content = "nineteen bytes long";
    for (auto _ : state) {
        DownloadPeer peer(content);
        auto session = std::make_shared<LinkJsonSession>("127.0.0.1", peer.port(), 0, "", "");
        if (!session->connect().isNone()) {
            state.SkipWithError("the session did not connect");
            return;
        }
        Resource resource("bench-small", ResourceTypeEnum::JOB_RESULT);
        resource.info.size = content.size();
        bool failed = false;
        const auto download = [&] {
            std::string out;
            if (!session->retrieveFullResource(resource, out, 0).isNone() || out != content) failed = true;
        };
        for (int i = 0; i < 500; ++i) download();
        const double before = residentMiB();
        const int tenth = downloads / 10;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < tenth; ++i) download();
        const auto firstTenth = std::chrono::steady_clock::now();
        for (int i = tenth; i < downloads - tenth; ++i) download();
        const auto lastTenth = std::chrono::steady_clock::now();
        for (int i = downloads - tenth; i < downloads; ++i) download();
        const auto end = std::chrono::steady_clock::now();
        const double growth = residentMiB() - before;
        const auto rate = [](int count, auto from, auto to) {
            return count / std::chrono::duration<double>(to - from).count();
        };
        state.counters["downloads_per_s"] = rate(downloads, start, end);
        state.counters["first_tenth_per_s"] = rate(tenth, start, firstTenth);
        state.counters["last_tenth_per_s"] = rate(tenth, lastTenth, end);
        state.counters["rss_growth_MiB"] = growth;
        state.counters["rss_bytes_per_download"] = growth * 1024.0 * 1024.0 / downloads;
        state.counters["live_timers_after"] = static_cast<double>(LinkJsonSessionTestAccess::liveTimers(*session));
        state.counters["signals_kept"] = static_cast<double>(LinkJsonSessionTestAccess::cancellationSignals(*session));
        session->disconnect();
        if (failed) state.SkipWithError("a download failed");
    }
}
BENCHMARK(BM_ManyDownloads)
    ->Arg(10'000)
    ->ArgName("downloads")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
