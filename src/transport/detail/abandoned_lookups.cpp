#include "transport/detail/abandoned_lookups.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "transport/host_text.hpp"

namespace {

class Registry {
public:
    // Refused only without memory: the registry then takes no thread, and each caller waits for
    // its lookup after all. Called once, when the registry is in place for the handlers to find.
    bool followForks() {
        followsForks_ = pthread_atfork(&lockForFork, &unlockInParent, &forgetInChild) == 0;
        return followsForks_;
    }

    static Registry& instance();

    // False, with `thread` untouched, when there is no memory left to remember it, or the fork
    // handlers could not be installed (a child would inherit the entries as they were).
    bool adopt(std::thread& thread, std::shared_ptr<const std::atomic<bool>>& ended) {
        if (!followsForks_) return false;
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(mutex_);
            try {
                if (entries_.size() == entries_.capacity()) entries_.reserve(2 * entries_.size() + 4);
                finished.reserve(entries_.size());
            } catch (const std::bad_alloc&) {
                return false;
            }
            reapInto(finished);
            entries_.push_back(Entry{std::move(thread), std::move(ended)});
        }
        for (std::thread& t : finished) t.join();
        return true;
    }

    std::size_t stuck() {
        std::vector<std::thread> finished;
        std::size_t count = 0;
        {
            std::lock_guard lock(mutex_);
            // Reaped here too, so that once the resolver answers again the threads it held do not
            // keep their stacks until the next one is given up on. Without memory to do so they
            // are only counted.
            try {
                finished.reserve(entries_.size());
                reapInto(finished);
            } catch (const std::bad_alloc&) {
            }
            for (const Entry& entry : entries_) {
                if (!*entry.ended) ++count;
            }
        }
        for (std::thread& t : finished) t.join();
        return count;
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<const std::atomic<bool>> ended;
    };

    // With the lock held, and room for every entry in `finished`: the threads whose lookups have
    // returned move there, to be joined outside the lock, and their entries go.
    void reapInto(std::vector<std::thread>& finished) {
        for (Entry& entry : entries_) {
            if (*entry.ended) finished.push_back(std::move(entry.thread));
        }
        std::erase_if(entries_, [](const Entry& entry) { return !entry.thread.joinable(); });
    }

public:
    // At exit: the threads whose lookups have returned are joined; one still waiting for the system
    // is let go, and ends with the process.
    void joinAll() {
        std::vector<Entry> left;
        {
            std::lock_guard lock(mutex_);
            left = std::move(entries_);
            entries_.clear();
        }
        for (Entry& entry : left) {
            if (*entry.ended) {
                entry.thread.join();
            } else {
                // It holds what it still uses itself, and touches nothing of the registry's.
                entry.thread.detach();
            }
        }
    }

private:
    // Held while the process is copied, so the child finds the registry whole and its lock free.
    static void lockForFork() { instance().mutex_.lock(); }
    static void unlockInParent() { instance().mutex_.unlock(); }
    static void forgetInChild() {
        Registry& registry = instance();
        for (Entry& entry : registry.entries_) {
            // Left behind unjoined and unreleased, without a call into the thread library or the
            // allocator: the handle names a thread of the parent, and the flag's other owner is
            // that thread, which never lets go here.
            std::construct_at(&entry.thread);
            std::construct_at(&entry.ended);
        }
        registry.entries_.clear();
        registry.mutex_.unlock();
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
    bool followsForks_ = false;
};

// Made while the library is loaded, before any of its threads can run, and its fork handlers
// registered right after: a fork while another thread was making it on first use would leave the child waiting
// for ever on a construction nobody finishes. It needs nothing of another file's statics. Never
// destroyed: the fork handlers refer to it for as long as the process lives, and so may a thread
// still in its lookup when the process ends.
Registry* const registry = new Registry;
// Only once the registry can be found: a fork between the two would find no registry to lock.
[[maybe_unused]] const bool registryFollowsForks = registry->followForks();

// The threads whose lookups have returned are joined when the program ends.
struct JoinedAtExit {
    ~JoinedAtExit() { registry->joinAll(); }
} joinedAtExit;

Registry& Registry::instance() {
    return *registry;
}

}  // namespace

std::size_t AbandonedLookups::stuck() noexcept {
    try {
        return Registry::instance().stuck();
    } catch (const std::exception&) {
        return 0;
    }
}

bool AbandonedLookups::isNumeric(std::string_view host, std::string_view service) noexcept {
    if (service.empty() || service.size() > 5) return false;
    // inet_pton would read the text only up to a zero in it: "127.0.0.1\0more" is no address.
    if (host.find('\0') != std::string_view::npos) return false;
    if (!std::ranges::all_of(service, [](char c) { return c >= '0' && c <= '9'; })) return false;
    // inet_pton needs a terminated text; longer ones are no address.
    char text[INET6_ADDRSTRLEN + 1] = {};
    if (host.empty() || host.size() >= sizeof(text)) return false;
    std::memcpy(text, host.data(), host.size());
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, text, address) == 1 || inet_pton(AF_INET6, text, address) == 1;
}

std::optional<ErrorObject> AbandonedLookups::refuseNewLookup(std::string_view host, std::string_view service) noexcept {
    try {
        if (std::optional<ErrorObject> refused = HostText::refuse(host, service)) return refused;
    } catch (const std::exception&) {
        return ErrorObject(ErrorCodeEnum::CONNECTION_DNS_ERROR, "dns error");
    }
    if (isNumeric(host, service) || stuck() < LIMIT) return std::nullopt;
    try {
        std::string where(host);
        where.append(":").append(service).append(": ");
        where.append(std::to_string(LIMIT))
            .append(" name lookups still wait for the system resolver; no new one starts until it answers");
        return ErrorObject(ErrorCodeEnum::CONNECTION_DNS_ERROR, "dns error: {0}", std::move(where));
    } catch (const std::exception&) {
        return ErrorObject(ErrorCodeEnum::CONNECTION_DNS_ERROR, "dns error");
    }
}

void AbandonedLookups::adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended) noexcept {
    try {
        if (Registry::instance().adopt(thread, ended)) return;
    } catch (const std::exception&) {
        // No memory to keep it.
    }
    // Slow, but neither a lost thread nor a fatal one: with nowhere to keep it, the caller waits
    // for the lookup after all.
    thread.join();
}
