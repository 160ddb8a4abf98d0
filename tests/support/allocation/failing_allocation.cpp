/*
 * Replaces the global operator new and delete so that a test can make one chosen allocation fail.
 * The new forms go through allocate or allocateAligned, which first call countOne and then take
 * memory from the C heap; the nothrow forms wrap the same path in orNull. The FailingAllocation
 * functions steer countOne through the shared atomics, and the delete forms only free.
 */
#include "support/allocation/failing_allocation.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// The sanitizers intercept malloc and free, not a replaced operator new: the memory handed out
// here is still checked.

namespace {

std::atomic<bool> counting{false};
std::atomic<std::uint64_t> count{0};
// Zero: none fails.
std::atomic<std::uint64_t> failing{0};
std::atomic<bool> hasFailed{false};

// Throws for the one allocation that is to fail.
void countOne() {
    if (!counting.load(std::memory_order_relaxed)) return;
    // fetch_add gives the value before the addition, so the first allocation is number 1 and a
    // `failing` of 0 matches none. With failNth(3), the third call gets 2 back, becomes 3 and
    // throws; the fourth passes.
    const std::uint64_t number = count.fetch_add(1, std::memory_order_relaxed) + 1;
    if (number == failing.load(std::memory_order_relaxed)) {
        hasFailed.store(true);
        throw std::bad_alloc();
    }
}

void* allocate(std::size_t size) {
    // Counted before any memory is taken, so a failure made here has nothing to release.
    countOne();
    // malloc(0) may return null, which would pass for exhausted memory; one byte avoids that.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    countOne();
    const auto align = static_cast<std::size_t>(alignment);
    void* memory = nullptr;
    // posix_memalign refuses alignments below the size of a pointer, so a request for 4 is raised
    // to 8 where pointers have 8 bytes.
    if (::posix_memalign(&memory, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) == 0)
        return memory;
    throw std::bad_alloc();
}

template <class Allocation>
void* orNull(Allocation allocation) noexcept {
    try {
        return allocation();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

namespace FailingAllocation {

void failNth(std::uint64_t nth) {
    // Counting is off while the numbers are reset and comes back on last.
    counting.store(false);
    count.store(0);
    hasFailed.store(false);
    failing.store(nth);
    counting.store(true);
}

// Leaves the count and the failure flag as they are, so both can still be read afterwards.
void disarm() {
    counting.store(false);
    failing.store(0);
}

std::uint64_t counted() {
    return count.load();
}

bool failed() {
    return hasFailed.load();
}

}  // namespace FailingAllocation

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return orNull([&] { return allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return orNull([&] { return allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return orNull([&] { return allocateAligned(size, alignment); });
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return orNull([&] { return allocateAligned(size, alignment); });
}

// Memory from malloc and from posix_memalign both goes back through free, so every delete form can
// be the same.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
