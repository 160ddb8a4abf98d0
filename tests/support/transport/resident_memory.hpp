#pragma once

#include <cstdint>
#include <optional>

// The process's resident memory as the system counts it, for tests that bound what a peer can make
// the process hold however the allocator hands the memory out.
namespace ResidentMemory {

// Starts the system's peak count afresh at the present use, so that a peak an earlier test reached
// does not hide this one's; false where the system does not allow it.
bool restartPeak();
// The resident set now (VmRSS) and its peak since the start or the last restart (VmHWM), in bytes;
// nothing when the system does not tell.
std::optional<std::uint64_t> now();
std::optional<std::uint64_t> peak();

}  // namespace ResidentMemory
