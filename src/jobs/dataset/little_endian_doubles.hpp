#pragma once
// Job-result payloads are plain runs of little-endian IEEE 754 doubles at any byte offset. This
// iterator reads them one by one, so a column or wave is built straight from the payload bytes:
// a list sized first would be zero-filled only to be overwritten, which on large payloads was
// close to half the decode. Read in order, the copy compiles down to a plain block copy.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "json_common/memory/huge_pages.hpp"

namespace LittleEndianDoubles {

static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559, "payloads hold IEEE 754 binary64");

class Iterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = double;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = double;

    Iterator() = default;
    explicit Iterator(const char* bytes) : bytes_(bytes) {}

    double operator*() const {
        std::uint64_t bits = 0;
        std::memcpy(&bits, bytes_, sizeof bits);
        if constexpr (std::endian::native == std::endian::big) bits = std::byteswap(bits);
        return std::bit_cast<double>(bits);
    }
    double operator[](difference_type n) const { return *(*this + n); }

    Iterator& operator++() {
        bytes_ += sizeof(double);
        return *this;
    }
    Iterator operator++(int) {
        Iterator before = *this;
        ++*this;
        return before;
    }
    Iterator& operator--() {
        bytes_ -= sizeof(double);
        return *this;
    }
    Iterator operator--(int) {
        Iterator before = *this;
        --*this;
        return before;
    }
    Iterator& operator+=(difference_type n) {
        bytes_ += n * static_cast<difference_type>(sizeof(double));
        return *this;
    }
    Iterator& operator-=(difference_type n) { return *this += -n; }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
        return (a.bytes_ - b.bytes_) / static_cast<difference_type>(sizeof(double));
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.bytes_ == b.bytes_; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.bytes_ <=> b.bytes_; }

private:
    const char* bytes_ = nullptr;
};

// Replaces `out` by the `count` doubles that start at `bytes`. On a little-endian machine the
// bytes already are the doubles: from an aligned start the list is filled by one block move, which
// at in-cache sizes is several times faster than the element loop the iterator gives.
inline void assign(std::vector<double>& out, const char* bytes, std::size_t count) {
    if (count > out.capacity()) {
        std::vector<double>().swap(out);
        out.reserve(count);
        HugePages::advise(out.data(), count * sizeof(double));
    }
    if constexpr (std::endian::native == std::endian::little) {
        if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(double) == 0) {
            const auto* first = reinterpret_cast<const double*>(bytes);
            out.assign(first, first + count);
            return;
        }
    }
    out.assign(Iterator(bytes), Iterator(bytes + count * sizeof(double)));
}

}  // namespace LittleEndianDoubles
