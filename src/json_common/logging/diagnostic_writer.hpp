#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// The one way the library writes to standard output and standard error.
//
// Those streams belong to the host, and a host's stream may be a pipe that nobody reads just then
// (a service's log pipe, a parent that reads its child's output only at the end). A write to such a
// pipe waits until someone reads it, and a diagnostic written so would hold the thread that wrote
// it: the network thread in the middle of a connection, the callback thread, a disconnect. So a
// diagnostic never waits. What the stream takes at once is written at once; what it cannot take
// waits in memory, up to PENDING_LIMIT bytes a stream, and goes out with the next diagnostic or at
// the process's exit; beyond that it is dropped, and the stream is told how many lines were dropped
// ("vorlan_link: 12 diagnostic lines dropped, standard error could not take them") before the next
// line that it takes. A single line longer than PENDING_LIMIT is cut to it (ending in " [cut]").
//
// Nothing of the host's stream is changed to get there: its file description is not made
// non-blocking (the host would see its own writes fail), its buffers are not flushed (that could
// wait). A pipe is written with a write that asks it not to wait (or, on kernels without that,
// through a non-blocking open of its own through /proc), a terminal through a non-blocking open of
// its own (through /proc, or by its name without /proc; with neither, its lines are given up), a
// socket with a non-blocking send, a file as usual. A stream with no reader left, or one the host
// opened for reading only, takes nothing, and no SIGPIPE is raised for it.
//
// A forked child starts with nothing waiting (what waited is the parent's to write). At exit, what
// still waits is written for as long as the streams take it, for at most EXIT_BOUND. No write and no
// exit waits longer than EXIT_BOUND for another thread that is in the middle of a line, and none
// waits for its own thread: a host's signal handler that exits or writes while its thread was in
// the middle of a line gives up what waits (a write from there is dropped and counted).
class DiagnosticWriter {
public:
    enum class Stream {
        STANDARD_OUTPUT,
        STANDARD_ERROR,
    };

    static constexpr std::size_t PENDING_LIMIT = 64 * 1024;
    static constexpr std::chrono::milliseconds EXIT_BOUND{200};

    // Hands `text` (whole lines, with their line ends) to `stream`, after what waits for it already.
    static void write(Stream stream, std::string text) noexcept;

    // Writes what waits for both streams, waiting at most `bound` for them to take it. True when
    // nothing waits any more. What the exit does, and what a test calls to leave nothing behind.
    static bool flush(std::chrono::milliseconds bound) noexcept;
};
