#include "transport/name_lookup.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "transport/abandoned_lookups.hpp"

namespace net = boost::asio;
using tcp = net::ip::tcp;

// What the caller and the lookup's thread share. The thread keeps its part alive for as long as it
// runs, so a caller who gives up leaves nothing behind that the thread could still reach.
struct NameLookup::Shared {
    std::mutex mutex;
    // Where and whom to tell; gone once the answer is posted or the caller gave up.
    std::optional<Executor> executor;
    Handler handler;
    bool givenUp = false;
    bool answered = false;
    // The thread's last step, for AbandonedLookups.
    std::atomic<bool> ended{false};
};

NameLookup::~NameLookup() {
    giveUp();
}

std::expected<void, ThreadStart::Refusal> NameLookup::start(std::string host, std::string service, Executor executor,
                                                            Handler handler) {
    // Against a resolver that hangs, each attempt would leave one more thread inside it.
    if (auto refused = AbandonedLookups::refuseWhenFull(ThreadStart::Kind::LOOKUP)) return std::unexpected(*refused);
    auto shared = std::make_shared<Shared>();
    shared->executor.emplace(executor);
    shared->handler = std::move(handler);
    std::expected<std::thread, ThreadStart::Refusal> started =
        ThreadStart::launch(ThreadStart::Kind::LOOKUP, [shared, host = std::move(host), service = std::move(service)] {
            lookUp(shared, host, service);
            shared->ended = true;
        });
    if (!started) return std::unexpected(started.error());
    shared_ = std::move(shared);
    thread_ = std::move(*started);
    return {};
}

void NameLookup::lookUp(const std::shared_ptr<Shared>& shared, const std::string& host, const std::string& service) {
    boost::system::error_code error;
    Results results;
    try {
        // A context of the lookup's own that never runs: the synchronous resolve asks the system on
        // this very thread and starts no thread of Asio's that anyone would have to join.
        net::io_context io(1);
        tcp::resolver resolver(io);
        results = resolver.resolve(host, service, error);
    } catch (const std::exception&) {
        error = net::error::no_memory;
        results = Results();
    }
    std::lock_guard lock(shared->mutex);
    if (shared->givenUp) return;
    shared->answered = true;
    try {
        net::post(*shared->executor, [handler = std::move(shared->handler), error,
                                      results = std::move(results)]() mutable { handler(error, std::move(results)); });
    } catch (const std::exception&) {
        // Nobody is told, as when the system never answers: the caller's time limit decides.
    }
    shared->executor.reset();
}

void NameLookup::giveUp() {
    if (!shared_) return;
    Handler handler;
    bool answered = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->givenUp = true;
        answered = shared_->answered;
        shared_->executor.reset();
        handler.swap(shared_->handler);
    }
    // What the handler holds is released here, on the caller's side, while the executor's context
    // still exists; the thread never touches either again.
    handler = nullptr;
    if (answered) {
        // Past its answer the thread only unwinds: nothing it does waits for anyone.
        thread_.join();
    } else {
        const std::atomic<bool>* ended = &shared_->ended;
        AbandonedLookups::adopt(std::move(thread_), std::shared_ptr<const std::atomic<bool>>(shared_, ended));
    }
    shared_.reset();
}
