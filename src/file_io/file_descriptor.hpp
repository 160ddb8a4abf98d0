#pragma once
// An open descriptor of the operating system with one owner, closed when the owner lets it go,
// unless the owner closed it on purpose first and looked at the close's own result.
//
// A descriptor given to one never holds the number of a standard stream (0, 1, 2): a host that
// closed its standard error (a daemon that never reopened it) would otherwise find the library's
// next file there, and whatever anyone writes to standard error then (the library's diagnostics
// from another thread, the host's own messages) would go into that file.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(offStandardNumbers(fd)) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    // `fd` itself, or, when it took the number of a standard stream that the host had closed, a
    // close-on-exec copy above them, `fd` being closed. -1 with errno set when no copy could be made;
    // a negative `fd` (a failed open, errno telling why) comes back as it is.
    static int offStandardNumbers(int fd) noexcept {
        if (fd < 0 || fd > STDERR_FILENO) return fd;
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        ::close(fd);
        errno = error;
        return moved;
    }

    int get() const noexcept { return fd_; }
    bool isOpen() const noexcept { return fd_ >= 0; }

    // 0, or the error number of the close. The descriptor is gone either way: a close that fails
    // has still released it, and closing it again could close a descriptor someone else opened.
    int close() noexcept {
        if (fd_ < 0) return 0;
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    void reset() noexcept {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

    int fd_ = -1;
};
