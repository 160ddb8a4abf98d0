#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "json_common/logging/diagnostic_writer.hpp"

// Reads what the non-blocking `fd` holds now and appends it to `into`; false once `fd` has ended
// (no writer left).
inline bool readAvailable(int fd, std::string& into) {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return got < 0;
        }
    }
}

// Standard output or standard error as a service or a parent process may give them: a pipe that
// nobody reads just now, already full, so that any further write to it waits. The pipe's write end
// is blocking, as the host's stream would be. release() (or the destructor) lets whatever waits for
// the pipe go on: it puts the test's own stream back, reads the pipe until its last writer is gone
// and keeps what it read.
//
// While the stream is full the test must not print to it: a failed expectation reports only after
// release().
class FullStandardStream {
public:
    explicit FullStandardStream(int stream) : stream_(stream) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        readEnd_ = ends[0];
        ::fcntl(readEnd_, F_SETFL, ::fcntl(readEnd_, F_GETFL) | O_NONBLOCK);
        // Filled through a non-blocking description of the test's own, which is then made blocking.
        const int flags = ::fcntl(ends[1], F_GETFL);
        ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
        const std::string filler(4096, 'f');
        while (::write(ends[1], filler.data(), filler.size()) > 0 || errno == EINTR) {
        }
        ::fcntl(ends[1], F_SETFL, flags);
        saved_ = ::fcntl(stream_, F_DUPFD_CLOEXEC, 0);
        // Nothing of the test's own output may wait for the stream meanwhile.
        std::fflush(nullptr);
        ::dup2(ends[1], stream_);
        ::close(ends[1]);
        full_ = true;
    }

    ~FullStandardStream() { release(); }
    FullStandardStream(const FullStandardStream&) = delete;
    FullStandardStream& operator=(const FullStandardStream&) = delete;

    bool isFull() const { return full_; }

    // The test's stream comes back; what the library still keeps for the full one is written to
    // /dev/null first, so that none of it reaches a later test's output. Then the pipe is read to
    // its end: a write that waited for it ends, and goes on to the test's stream.
    void release() {
        if (!full_) return;
        full_ = false;
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(nowhere, stream_);
        ::close(nowhere);
        // Bounded, should some writer never let go of the pipe.
        std::thread reader([this] {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (takeAvailable()) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                pollfd readable{readEnd_, POLLIN, 0};
                (void)::poll(&readable, 1, static_cast<int>(left.count()));
            }
        });
        (void)DiagnosticWriter::flush(std::chrono::milliseconds(1000));
        ::dup2(saved_, stream_);
        ::close(saved_);
        reader.join();
        ::close(readEnd_);
    }

    // Reads what the pipe holds now into read(); false once the pipe has ended (no writer left).
    bool takeAvailable() { return readAvailable(readEnd_, read_); }

    // Everything read from the pipe so far, the filler included.
    const std::string& read() const { return read_; }

private:
    int stream_;
    int readEnd_ = -1;
    int saved_ = -1;
    bool full_ = false;
    std::string read_;
};
