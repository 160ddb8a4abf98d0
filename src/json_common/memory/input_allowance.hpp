#pragma once
// How much a reader may build from what it was handed. A file or a payload carries counts (rows,
// wave sizes, wave indexes) that cost it a few bytes each but can name billions, and a reader that
// sized its lists by them would allocate far beyond its input. So every reader of such counts adds
// up what it is about to build before it builds it, and refuses the input as corrupt when that
// passes a small multiple of the input itself.
//
// What is built is counted in slots of 8 bytes: a number takes one, every list of numbers the
// slots of its list object besides its numbers, so lists of nothing are counted too. What the
// reader was handed is counted in units of the least it takes to place one number: 8 bytes of a
// binary payload, 1 character of a text table (a value and its separator take two).

#include <cstdint>
#include <limits>
#include <vector>

namespace InputAllowance {

inline constexpr std::uint64_t SLOT_BYTES = 8;
inline constexpr std::uint64_t LIST_SLOTS = sizeof(std::vector<double>) / SLOT_BYTES;

// Saturating arithmetic for counts from the input: a product that wraps must not pass for a small,
// plausible one.
inline constexpr std::uint64_t NO_BOUND = std::numeric_limits<std::uint64_t>::max();

inline std::uint64_t addSaturated(std::uint64_t a, std::uint64_t b) noexcept {
    const std::uint64_t sum = a + b;
    return sum < a ? NO_BOUND : sum;
}

inline std::uint64_t mulSaturated(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? NO_BOUND : product;
}

// `lists` lists holding `values` numbers in all.
inline std::uint64_t slots(std::uint64_t values, std::uint64_t lists) noexcept {
    return addSaturated(values, mulSaturated(lists, LIST_SLOTS));
}

// Four slots for every unit of input, plus a few pages so that a short input may still name a
// short table it does not hold in full (what it lacks reads as zeros or empty lists).
inline constexpr std::uint64_t SLOTS_PER_UNIT = 4;
inline constexpr std::uint64_t MIN_SLOTS = 4096;

inline std::uint64_t allowance(std::uint64_t units) noexcept {
    return addSaturated(mulSaturated(units, SLOTS_PER_UNIT), MIN_SLOTS);
}

// Whether building `slotCount` slots from an input of `units` units stays within the allowance.
inline bool fits(std::uint64_t slotCount, std::uint64_t units) noexcept {
    return slotCount <= allowance(units);
}

}  // namespace InputAllowance
