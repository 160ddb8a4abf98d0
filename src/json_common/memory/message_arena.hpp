#pragma once
// Storage for one incoming message's JSON tree. An event is parsed on the worker thread and
// handled, then freed, on the callback thread: node by node, every free of memory that another
// thread allocated contends with that thread's allocations for the allocator's lock, which costs
// more than the parse itself for small frames. Parsed into one arena, a message takes a few blocks
// and gives them back at once, when the last value that uses the arena goes.
//
// Copies of a value share its storage, and they may end up on different threads: the arena takes
// a lock for every allocation, so sharing it stays safe. Its memory is given back only when the
// last value is gone; a value kept for long keeps its whole message.

#include <boost/json/memory_resource.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/storage_ptr.hpp>
#include <cstddef>
#include <mutex>

namespace MessageArena {

class Resource final : public boost::json::memory_resource {
public:
    explicit Resource(std::size_t firstBlock) : arena_(firstBlock) {}

private:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        std::lock_guard lock(mutex_);
        return arena_.allocate(bytes, align);
    }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

    std::mutex mutex_;
    boost::json::monotonic_resource arena_;
};

// Messages up to this size get an arena. The contention is a price per node, which weighs most on
// small messages; a large block, on the other hand, comes from and goes back to the system with
// each message (its pages faulted in anew every time), which costs large messages more than the
// nodes.
constexpr std::size_t LARGEST_MESSAGE = std::size_t{32} << 10;

// Storage for the tree of a message of `textBytes` bytes: an arena whose first block holds a
// typical tree of that size (later ones grow as it needs them), or the default storage for a large
// message.
inline boost::json::storage_ptr forMessage(std::size_t textBytes) {
    if (textBytes > LARGEST_MESSAGE) return {};
    return boost::json::make_shared_resource<Resource>(textBytes * 2 + 256);
}

}  // namespace MessageArena
