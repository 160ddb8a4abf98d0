#pragma once

#include <cstddef>

namespace SessionEventQueue {

// The most memory that a session's queued events may hold (their parsed trees, closures and queue
// entries) before its worker stops reading, unless changed. A few MiB: large enough that a burst
// of live data never stalls the reader (some thousands of small events), small enough that a
// handler slower than the stream cannot take the machine's memory.
inline constexpr std::size_t DEFAULT_BYTE_LIMIT = std::size_t{4} << 20;

}  // namespace SessionEventQueue
