#pragma once

#include <string>
#include <vector>

// Keeps the calling thread's OpenSSL error queue as the caller left it across a call of the
// library.
//
// The queue is per thread and shared with the host: a host that reads its own TLS connection on
// the same thread takes the first entry it finds for the reason of its own failure, so an entry
// that the library leaves behind turns the host's "want read" into a failure of its connection.
// And Asio, like parts of OpenSSL, empties the whole queue before it calls OpenSSL, which would
// take the host's own entries away. So the guard takes the host's entries off the queue when it is
// made (the library then sees only its own errors there), and when it goes it drops what the
// library left and puts the host's entries back, in their order, with their texts and places. Only
// a mark the host had set is not restored: OpenSSL does not tell where one is.
class OpenSslErrorQueueGuard {
public:
    OpenSslErrorQueueGuard();
    ~OpenSslErrorQueueGuard();
    OpenSslErrorQueueGuard(const OpenSslErrorQueueGuard&) = delete;
    OpenSslErrorQueueGuard& operator=(const OpenSslErrorQueueGuard&) = delete;

private:
    void putBack() const noexcept;

    struct Entry {
        unsigned long code;
        std::string file;
        int line;
        std::string function;
        std::string data;
        bool hasData;
    };
    std::vector<Entry> host_;
};
