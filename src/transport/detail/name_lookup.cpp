#include "transport/detail/name_lookup.hpp"

#include <pthread.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "threads/thread_failure.hpp"
#include "transport/detail/abandoned_lookups.hpp"
#include "transport/host_text.hpp"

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

namespace {

// The names the system answered lately, so that while its resolver hangs a name it answered before
// still reaches its host: a reconnect to an instrument must not wait behind a dead name of another.
// Asked only then; otherwise every lookup asks the system afresh. Bounded: the oldest answer goes.
class AnsweredNames {
public:
    static constexpr std::size_t CAPACITY = 32;

    // Refused only without memory; a fork then risks what it always did. Called once, when the
    // names are in place for the handlers to find.
    static bool followForks() { return pthread_atfork(&lockForFork, &unlockAfterFork, &unlockAfterFork) == 0; }

    static AnsweredNames& instance();

    void remember(const std::string& host, const std::string& service, const NameLookup::Results& results) noexcept {
        try {
            std::lock_guard lock(mutex_);
            std::erase_if(entries_, [&](const Entry& e) { return e.host == host && e.service == service; });
            if (entries_.size() >= CAPACITY) entries_.pop_back();
            entries_.push_front(Entry{host, service, results});
        } catch (const std::exception&) {
            // Without memory the answer is only not kept.
        }
    }

    std::optional<NameLookup::Results> find(std::string_view host, std::string_view service) noexcept {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (entry.host == host && entry.service == service) return entry.results;
        }
        return std::nullopt;
    }

private:
    struct Entry {
        std::string host;
        std::string service;
        NameLookup::Results results;
    };

    // Held while the process is copied, so that a forked child finds the list whole and its lock
    // free.
    static void lockForFork() { instance().mutex_.lock(); }
    static void unlockAfterFork() { instance().mutex_.unlock(); }

    std::mutex mutex_;
    std::deque<Entry> entries_;
};

// Made while the library is loaded, before any of its threads can run, and its fork handlers
// registered right after: a fork while another thread was making it on first use would leave the child waiting
// for ever on a construction nobody finishes. It needs nothing of another file's statics. Never
// destroyed: the fork handlers and lookup threads still running at exit refer to it.
AnsweredNames* const answeredNames = new AnsweredNames;
// Only once the names can be found: a fork between the two would find nothing to lock.
[[maybe_unused]] const bool answeredNamesFollowForks = AnsweredNames::followForks();

AnsweredNames& AnsweredNames::instance() {
    return *answeredNames;
}

void post(NameLookup::Executor executor, NameLookup::Handler handler, boost::system::error_code error,
          NameLookup::Results results) {
    net::post(executor, [handler = std::move(handler), error, results = std::move(results)]() mutable {
        handler(error, std::move(results));
    });
}

}  // namespace

NameLookup::~NameLookup() {
    giveUp();
}

std::expected<void, ThreadStart::Refusal> NameLookup::start(std::string host, std::string service, Executor executor,
                                                            Handler handler) {
    if (std::optional<ErrorObject> refused = HostText::refuse(host, service)) {
        // Neither looked up nor connected to: the text would reach another host than the one the
        // request names, or add lines to the request.
        refusal_ = std::move(*refused);
        post(executor, std::move(handler), net::error::host_not_found, Results());
        return {};
    }
    if (AbandonedLookups::isNumeric(host, service)) {
        // Asks no name server: answered here, without a thread, whatever the system resolver does.
        boost::system::error_code error;
        net::io_context io(1);
        tcp::resolver resolver(io);
        Results results =
            resolver.resolve(host, service, tcp::resolver::numeric_host | tcp::resolver::numeric_service, error);
        post(executor, std::move(handler), error, std::move(results));
        return {};
    }
    if (std::optional<ErrorObject> refused = AbandonedLookups::refuseNewLookup(host, service)) {
        // Against a resolver that hangs, each attempt would leave one more thread inside it. A name
        // it answered before is taken from that answer; any other fails as an unanswered lookup,
        // and the caller can tell why.
        std::optional<Results> known = AnsweredNames::instance().find(host, service);
        if (known) {
            post(executor, std::move(handler), {}, std::move(*known));
        } else {
            refusal_ = std::move(*refused);
            post(executor, std::move(handler), net::error::host_not_found_try_again, Results());
        }
        return {};
    }
    auto shared = std::make_shared<Shared>();
    shared->executor.emplace(executor);
    shared->handler = std::move(handler);
    std::expected<std::thread, ThreadStart::Refusal> started =
        ThreadStart::launch(ThreadStart::Kind::LOOKUP, [shared, host = std::move(host), service = std::move(service)] {
            if (const std::exception_ptr failure = ThreadFailure::contain([&] { lookUp(shared, host, service); }))
                ThreadFailure::report("exception on the name lookup thread", failure);
            shared->ended = true;
        });
    if (!started) return std::unexpected(started.error());
    shared_ = std::move(shared);
    thread_ = std::move(*started);
    return {};
}

const std::optional<ErrorObject>& NameLookup::refusal() const noexcept {
    return refusal_;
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
    if (!error && !results.empty()) {
        try {
            AnsweredNames::instance().remember(host, service, results);
        } catch (const std::bad_alloc&) {
            // Not kept for a resolver that hangs later; this lookup is answered all the same.
        }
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
