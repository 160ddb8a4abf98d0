#include "json_common/memory/message_arena.hpp"

namespace json = boost::json;

namespace MessageArena {

namespace {

thread_local std::size_t taken = 0;

// The default storage with every allocation counted; it gives back as the default storage does.
class CountedHeap final : public json::memory_resource {
private:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        void* block = json::storage_ptr()->allocate(bytes, align);
        taken += heapBlock(bytes);
        return block;
    }
    void do_deallocate(void* block, std::size_t bytes, std::size_t align) override {
        json::storage_ptr()->deallocate(block, bytes, align);
    }
    bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

std::size_t takenOnThisThread() noexcept {
    return taken;
}

void countTaken(std::size_t bytes) noexcept {
    taken += bytes;
}

namespace {

// Made while the library is loaded, before any thread of it parses a message: made on first use by
// a connection's worker instead, a fork meanwhile would leave a child that parses a message of its
// own waiting for ever on a construction nobody finishes. Never destroyed: trees held by other
// threads may still give their nodes back at exit.
CountedHeap* const heap = new CountedHeap();

}  // namespace

json::memory_resource& countedHeap() noexcept {
    return *heap;
}

}  // namespace MessageArena
