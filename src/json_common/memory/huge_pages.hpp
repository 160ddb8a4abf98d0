#pragma once
// Large result buffers (result payloads, tables read from files, downloads) are written once,
// front to back, right after they are allocated. Faulting them in 4 KiB pages was most of the time
// of such reads, many times the copy itself on virtual machines; backed by 2 MiB pages the same
// buffer takes a few hundred faults instead of tens of thousands.

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace HugePages {

// Below this a buffer has too few whole huge pages to be worth a system call.
constexpr std::size_t MIN_BYTES = std::size_t{8} << 20;

// Asks for huge pages behind the whole 2 MiB pages of [data, data + bytes), which must not have
// been written yet. Only a hint: where the kernel has none to give, nothing changes.
inline void advise(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (data == nullptr || bytes < MIN_BYTES) return;
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (first + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t end = (first + bytes) & ~(HUGE_PAGE - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// `count` value-initialised elements in memory advised as above before it is written.
template <class T>
std::vector<T> sizedVector(std::size_t count) {
    std::vector<T> values;
    values.reserve(count);
    advise(values.data(), count * sizeof(T));
    values.resize(count);
    return values;
}

// `columns` lists of `count` value-initialised elements each, laid out as sizedVector does.
template <class T>
std::vector<std::vector<T>> sizedColumns(std::size_t columns, std::size_t count) {
    std::vector<std::vector<T>> table;
    table.reserve(columns);
    for (std::size_t column = 0; column < columns; ++column) table.push_back(sizedVector<T>(count));
    return table;
}

}  // namespace HugePages
