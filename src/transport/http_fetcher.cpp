#include "transport/http_fetcher.hpp"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/json/serialize.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "json_common/logging/error_factory_json.hpp"
#include "json_common/number_text.hpp"
#include "threads/late_wake.hpp"
#include "threads/thread_failure.hpp"
#include "threads/thread_start.hpp"
#include "threads/wait_interruption.hpp"
#include "transport/detail/abandoned_lookups.hpp"
#include "transport/detail/interface_connect.hpp"

// GCC 12 takes the coroutine frames' sized operator delete for a mismatch with their allocation.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = net::ip::tcp;

namespace {

using FetchResult = std::expected<std::string, ErrorObject>;
constexpr auto asTuple = net::as_tuple(net::use_awaitable);

// What an answer may hold: the parser keeps its head and its body to these. A line of the chunked
// framing (a chunk size with its extensions, a trailer field) has no limit of its own in the
// parser: it stays in the read buffer until it ends, so the buffer's maximum is what bounds it.
constexpr std::size_t HEADER_LIMIT = 8 * 1024;
constexpr std::uint64_t BODY_LIMIT = 8 * 1024 * 1024;
constexpr std::size_t READ_BUFFER_LIMIT = 2 * HEADER_LIMIT;

// What one call shares with its fetch thread. Shared ownership, because a fetch abandoned during
// name resolution leaves its thread behind the returning call (see AbandonedLookups).
struct FetchCall {
    std::promise<FetchResult> promise;
    std::atomic<bool> resultSet{false};
    // Set before the result when the time limit ran out while the system resolver was still busy:
    // that lookup cannot be interrupted, so the caller returns without waiting for the thread.
    std::atomic<bool> abandonedInResolve{false};
    std::atomic<bool> threadDone{false};

    void setResult(FetchResult result) {
        if (!resultSet.exchange(true)) promise.set_value(std::move(result));
    }

    // The fetch's loop while it runs, so that a caller who gives up can stop it where it stands.
    void attach(net::io_context* context) {
        std::lock_guard lock(ioMutex);
        io = context;
    }
    // The caller gave up: the call's result is `error` (unless the fetch ended just before), and the
    // loop stops. A name lookup under way still ends in its own time, so the thread is left behind
    // like one abandoned in a lookup.
    void giveUp(ErrorObject error) {
        setResult(std::unexpected(std::move(error)));
        std::lock_guard lock(ioMutex);
        if (io != nullptr) io->stop();
    }

private:
    std::mutex ioMutex;
    net::io_context* io = nullptr;
};

// The state of one fetch on its own thread; both coroutines run there, so no locks.
struct FetchState {
    FetchState(net::io_context& io, FetchCall& call) : timer(io), call(call) {}

    // Sets the result once and stops the time-limit watch, so it never cancels a finished fetch.
    void finish(FetchResult result) {
        call.setResult(std::move(result));
        timer.cancel();
    }
    bool finished() const { return call.resultSet; }

    net::steady_timer timer;
    net::cancellation_signal cancel;
    bool resolving = false;
    FetchCall& call;
};

// now + timeout without leaving the clock's range: a huge limit simply never expires.
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::steady_clock::time_point now,
                                                    std::chrono::milliseconds timeout) {
    if (timeout <= std::chrono::milliseconds::zero()) return now;
    const auto room = std::chrono::floor<std::chrono::milliseconds>(std::chrono::steady_clock::time_point::max() - now);
    return timeout >= room ? std::chrono::steady_clock::time_point::max() : now + timeout;
}

// The timer's expiry is set before either coroutine starts, so a fetch that ends first always
// finds it armed and cancels it.
net::awaitable<void> fetchTimeoutWatch(FetchState& state, std::chrono::steady_clock::time_point setAt) {
    if (state.finished()) co_return;
    std::chrono::steady_clock::time_point moment = LateWake::wakeMoment(state.timer.expiry(), setAt);
    unsigned catchUps = 0;
    for (;;) {
        auto [ec] = co_await state.timer.async_wait(asTuple);
        if (ec || state.finished()) co_return;
        // Woken far past its moment, the process was stopped: an answer that arrived meanwhile
        // gets a short allowance to be read before the exchange is given up.
        std::chrono::steady_clock::time_point deadline = state.timer.expiry();
        if (!LateWake::catchUp(moment, std::chrono::steady_clock::now(), deadline, catchUps)) break;
        moment = deadline;
        state.timer.expires_at(moment);
    }
    // The resolver ignores cancellation, so the lookup is decided here; every other step is
    // interrupted by the signal and reports its own aborted operation.
    if (state.resolving) {
        state.call.abandonedInResolve = true;
        state.finish(std::unexpected(ErrorFactory::makeError<ErrorCodeEnum::OPERATION_TIMED_OUT>()));
    }
    state.cancel.emit(net::cancellation_type::all);
}

net::awaitable<void> fetchJson(FetchState& state, std::string target, std::string host, std::string port,
                               std::string localInterface) {
    // Cancellation shows up as the aborted step's error, which is what the caller is told.
    co_await net::this_coro::throw_if_cancelled(false);
    const auto executor = co_await net::this_coro::executor;

    tcp::resolver resolver(executor);
    state.resolving = true;
    auto [resolveEc, endpoints] = co_await resolver.async_resolve(host, port, asTuple);
    state.resolving = false;
    if (state.finished()) co_return;  // the time limit ran out during the lookup
    if (resolveEc) {
        state.finish(
            std::unexpected(ErrorObject(ErrorCodeEnum::CONNECTION_DNS_ERROR, "dns error: {0}", resolveEc.what())));
        co_return;
    }

    tcp::socket socket(executor);
    auto [connectEc, connected] = co_await InterfaceConnect::connect(socket, socket, endpoints, localInterface);
    (void)connected;
    if (connectEc) {
        state.finish(std::unexpected(ErrorObject(ErrorCodeEnum::CONNECTION_FAILED, "failed to connect")));
        co_return;
    }
    // One small request and its answer: nothing to gain from batching them.
    boost::system::error_code noDelayEc;
    socket.set_option(tcp::no_delay(true), noDelayEc);

    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::connection, "close");
    request.set(http::field::host, host);
    request.set(http::field::user_agent, "vorlan_link_lib");
    auto [writeEc, written] = co_await http::async_write(socket, request, asTuple);
    (void)written;
    if (writeEc) {
        state.finish(std::unexpected(
            ErrorObject(ErrorCodeEnum::FAILED_TO_WRITE_TO_SOCKET, "failed to write to socket: {0}", writeEc.what())));
        co_return;
    }

    beast::flat_buffer buffer(READ_BUFFER_LIMIT);
    http::response_parser<http::string_body> parser;
    parser.header_limit(HEADER_LIMIT);
    parser.body_limit(BODY_LIMIT);
    auto [readEc, read] = co_await http::async_read(socket, buffer, parser, asTuple);
    (void)read;
    if (readEc) {
        // A full buffer that the parser cannot take from: a line longer than the buffer holds.
        const std::string description = readEc == http::error::buffer_overflow
                                            ? "a chunk line or trailer of the answer is longer than " +
                                                  NumberText::fromUInt(READ_BUFFER_LIMIT) + " bytes"
                                            : readEc.what();
        state.finish(std::unexpected(
            ErrorObject(ErrorCodeEnum::FAILED_TO_READ_FROM_SOCKET, "failed to read from socket: {0}", description)));
        co_return;
    }
    http::response<http::string_body>& response = parser.get();

    // Only 200 carries the document; a redirection is reported, never followed.
    if (response.result_int() != 200) {
        const std::string_view reason =
            response.reason().empty() ? http::obsolete_reason(response.result()) : response.reason();
        state.finish(
            std::unexpected(ErrorObject(ErrorCodeEnum::CONNECTION_HTTP_ERROR, "http error code {0} occured: {1}",
                                        static_cast<std::int64_t>(response.result_int()), reason)));
        co_return;
    }

    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    state.finish(std::move(response.body()));
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void fetchThreadBody(std::shared_ptr<FetchCall> call, std::string target, std::string host, std::string port,
                     std::chrono::milliseconds timeout, std::string localInterface) {
    try {
        net::io_context io;
        // Detached before the loop goes.
        struct Attached {
            FetchCall& call;
            ~Attached() { call.attach(nullptr); }
        } attached{*call};
        call->attach(&io);
        FetchState state(io, *call);
        if (timeout != std::chrono::milliseconds::zero()) {
            const auto setAt = std::chrono::steady_clock::now();
            state.timer.expires_at(deadlineAfter(setAt, timeout));
            net::co_spawn(io, fetchTimeoutWatch(state, setAt), [&state](std::exception_ptr error) {
                if (!error) return;
                state.finish(std::unexpected(ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION,
                                                         "an unexpected exception occured: {0}", describe(error))));
            });
        }
        net::co_spawn(
            io, fetchJson(state, std::move(target), std::move(host), std::move(port), std::move(localInterface)),
            net::bind_cancellation_slot(state.cancel.slot(), [&state](std::exception_ptr error) {
                if (!error) return;
                state.finish(std::unexpected(ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION,
                                                         "an unexpected exception occured: {0}", describe(error))));
            }));
        io.run();
    } catch (...) {
        // Made without allocating where memory is what ran out: nothing leaves the thread.
        call->setResult(std::unexpected(ThreadFailure::errorOf(std::current_exception())));
    }
    // Every path above sets a result; this only keeps the caller from waiting forever if one
    // day a path does not.
    if (ThreadFailure::contain(
            [&] { call->setResult(std::unexpected(ErrorFactory::makeError<ErrorCodeEnum::OPERATION_TIMED_OUT>())); }))
        call->setResult(std::unexpected(ThreadFailure::outOfMemory()));
    call->threadDone = true;
}

// The thread goes on without its caller; the call's state stays with it until it is joined.
void abandon(std::thread worker, std::shared_ptr<FetchCall> call) {
    const std::atomic<bool>* ended = &call->threadDone;
    AbandonedLookups::adopt(std::move(worker), std::shared_ptr<const std::atomic<bool>>(std::move(call), ended));
}

}  // namespace

std::expected<std::string, ErrorObject> HttpFetcher::getJson(std::string_view target, std::string_view host,
                                                             std::string_view port, std::chrono::milliseconds timeout,
                                                             std::string_view localInterface) {
    // Against a resolver that hangs, each fetch would leave one more thread inside it; a numeric
    // address asks no name server and is fetched all the same.
    if (std::optional<ErrorObject> refused = AbandonedLookups::refuseNewLookup(host, port)) {
        return std::unexpected(std::move(*refused));
    }
    auto call = std::make_shared<FetchCall>();
    std::future<FetchResult> result = call->promise.get_future();
    std::expected<std::thread, ThreadStart::Refusal> started =
        ThreadStart::launch(ThreadStart::Kind::FETCH,
                            [call, target = std::string(target), host = std::string(host), port = std::string(port),
                             timeout, localInterface = std::string(localInterface)]() mutable {
                                fetchThreadBody(std::move(call), std::move(target), std::move(host), std::move(port),
                                                timeout, std::move(localInterface));
                            });
    if (!started) return std::unexpected(started.error().error());
    std::thread worker = std::move(*started);
    if (WaitInterruption::wait(result) == WaitInterruption::Outcome::INTERRUPTED) {
        call->giveUp(ErrorFactory::makeError<ErrorCodeEnum::STOPPED_MANUALLY>());
        abandon(std::move(worker), std::move(call));
        return result.get();
    }
    if (call->abandonedInResolve) {
        abandon(std::move(worker), std::move(call));
    } else {
        worker.join();
    }
    return result.get();
}

std::string HttpFetcher::makeErrorJsonReply(const boost::json::object&& error) {
    json::object reply;
    reply["type"] = "REPLY";
    reply["status"] = "FAILED";
    reply["error"] = error;
    return json::serialize(reply);
}
