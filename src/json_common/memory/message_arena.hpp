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
//
// What a parsed message holds is counted: every block its storage takes from the heap (an arena's
// blocks and the arena itself, or each node of a large tree) is added, with the heap's own
// bookkeeping, to a count of the thread that takes it. The growth of that count over one parse is
// what the message holds, which is what a queue of messages waiting for their handler must charge.

#include <boost/json/memory_resource.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/storage_ptr.hpp>
#include <cstddef>
#include <mutex>

namespace MessageArena {

// The heap block that a request of `bytes` takes, bookkeeping included: one word of header,
// rounded up to 16 bytes, at least 32, as the C library's allocator lays its chunks out.
constexpr std::size_t heapBlock(std::size_t bytes) noexcept {
    const std::size_t chunk = (bytes + sizeof(std::size_t) + 15) & ~std::size_t{15};
    return chunk < 32 ? 32 : chunk;
}

// What the storage of messages has taken from the heap on this thread so far. It only grows (what
// is given back is not subtracted): only its growth over one parse means anything.
std::size_t takenOnThisThread() noexcept;
// Adds `bytes` to this thread's count: for what a storage takes from the heap on its own.
void countTaken(std::size_t bytes) noexcept;

// The default heap, counted in takenOnThisThread. One for the process and never destroyed, so a
// tree kept anywhere (or a copy of it) never outlives it; its storage_ptr is not reference-counted.
boost::json::memory_resource& countedHeap() noexcept;

class Resource final : public boost::json::memory_resource {
public:
    explicit Resource(std::size_t firstBlock) : arena_(firstBlock, boost::json::storage_ptr(&countedHeap())) {}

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
// typical tree of that size (later ones grow as it needs them), or for a large message the counted
// heap, node by node. Either way what the tree takes is counted on the thread that parses it; the
// arena object itself is counted here.
inline boost::json::storage_ptr forMessage(std::size_t textBytes) {
    if (textBytes > LARGEST_MESSAGE) return boost::json::storage_ptr(&countedHeap());
    // The arena, and the reference count and virtual table of its shared holder.
    countTaken(heapBlock(sizeof(Resource) + 2 * sizeof(void*)));
    return boost::json::make_shared_resource<Resource>(textBytes * 2 + 256);
}

}  // namespace MessageArena
