#pragma once

#include <cstdint>

// The process's global operator new, replaced for one test executable: it counts the allocations
// made from the moment it is armed and fails one of them, the nth, by throwing std::bad_alloc, as
// a machine out of memory would fail it. Every thread's allocations count, in whatever order the
// threads make them. Link its source into no executable but the one whose tests want it: every
// allocation of that process goes through it.
namespace FailingAllocation {

// Counts from zero again; the `nth` allocation from now on (the first is 1) fails, once. Zero
// counts without failing any.
void failNth(std::uint64_t nth);
// Stops counting; nothing fails from now on.
void disarm();
// The allocations counted since the last failNth.
std::uint64_t counted();
// Whether the allocation that was to fail has failed.
bool failed();

}  // namespace FailingAllocation
