#pragma once

#include <boost/asio/io_context.hpp>

// The I/O context of one connection's worker, whose owner releases what still waits in it before
// the objects that use it go.
//
// A WebSocket stream keeps the operations that wait for one of its locks inside itself, where only
// its service's shutdown reaches them, and only while the stream exists: a stream destroyed first
// takes them out of that reach. Each of them holds a share of the stream's state, so they and that
// state would then keep each other alive for ever. A loop stopped in the middle of a close leaves
// such operations behind.
class WorkerIoContext : public boost::asio::io_context {
public:
    using boost::asio::io_context::io_context;

    // Destroys, without running any of them, every handler that waits in the context, in its timers
    // and sockets, and in the objects of its services. Only once no thread runs the context; the
    // objects that use it may be destroyed afterwards, the context itself last.
    void releaseWaitingOperations() { shutdown(); }
};
