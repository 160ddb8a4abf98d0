#pragma once
// What the file tests need to put a writer or a reader into trouble: a scratch folder of the
// test's own, FIFOs, and an unprivileged user where the test runs as root (in a forked child, or
// for the calling process for a while where a child cannot carry the work, such as a session
// with threads of its own).

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace FileTrouble {

// The user that unprivileged cases run as where the tests run as root.
inline constexpr uid_t UNPRIVILEGED_ID = 65534;

// A folder of the test's own below /tmp, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = "/tmp/vl-file-trouble-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
    // Anyone may make and replace files in it, as in a shared folder without the sticky bit.
    void shareWithEveryone() const { ::chmod(path_.c_str(), 0777); }

private:
    std::filesystem::path path_;
};

inline std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeContent(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().native());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool makeFifo(const std::filesystem::path& path) {
    return ::mkfifo(path.c_str(), 0666) == 0;
}

inline bool unnamedFilesWorkIn(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// How a child ended.
struct ChildEnd {
    bool exited = false;
    int status = 0;  // the exit code, or the signal that ended it
};

// How the forked `child` ended, once it has; nothing known for a child that was never made.
inline ChildEnd endOf(pid_t child) {
    ChildEnd end;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return end;
    end.exited = WIFEXITED(status);
    end.status = end.exited ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? WTERMSIG(status) : -1);
    return end;
}

// Runs `body` in a forked child (bounded by an alarm) and waits for it; `body` returns the exit code.
inline ChildEnd inChild(const std::function<int()>& body, unsigned seconds = 30) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        std::_Exit(body());
    }
    return endOf(child);
}

// Runs `body` in a forked child (bounded by an alarm) that writes into the FIFO at `fifo`, while
// this process reads `taken` bytes from it and then goes away as a reader (a `head`, a plotter that
// crashed); the FIFO then has no reader left. Waits for the child; `read` is what was read.
inline ChildEnd withAReaderThatGoesAway(const std::filesystem::path& fifo, std::size_t taken,
                                        const std::function<int()>& body, std::size_t& read) {
    read = 0;
    // Opened before the child exists, so the child's open for writing finds a reader at once.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reader);  // the child's copy would keep the FIFO read
        ::alarm(30);
        std::_Exit(body());
    }
    std::string buffer(taken, '\0');
    while (child > 0 && read < taken) {
        pollfd ready{reader, POLLIN, 0};
        if (::poll(&ready, 1, 20000) != 1) break;
        const ssize_t n = ::read(reader, buffer.data() + read, taken - read);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) break;
        read += static_cast<std::size_t>(n);
    }
    ::close(reader);
    return endOf(child);
}

// The exit code of a child that could not become unprivileged.
inline constexpr int NO_UNPRIVILEGED_USER = 77;

// Runs `body` in a forked child as the unprivileged user (where the test runs as root) or as
// the caller (who is unprivileged already).
inline ChildEnd asUnprivilegedChild(const std::function<int()>& body) {
    return inChild([&] {
        if (::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(UNPRIVILEGED_ID, UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0 ||
                ::setresuid(UNPRIVILEGED_ID, UNPRIVILEGED_ID, UNPRIVILEGED_ID) != 0) {
                return NO_UNPRIVILEGED_USER;
            }
        }
        return body();
    });
}

// The calling process's effective ids as the unprivileged user until the guard ends, where the
// test runs as root; the real and saved ids stay root, so the guard can switch back.
class UnprivilegedForAWhile {
public:
    UnprivilegedForAWhile() {
        if (::geteuid() != 0) {
            active_ = true;
            return;
        }
        if (::setresgid(-1, UNPRIVILEGED_ID, -1) != 0) return;
        if (::setresuid(-1, UNPRIVILEGED_ID, -1) != 0) {
            ::setresgid(-1, 0, -1);
            return;
        }
        switched_ = active_ = true;
    }
    ~UnprivilegedForAWhile() {
        if (switched_) {
            ::setresuid(-1, 0, -1);
            ::setresgid(-1, 0, -1);
        }
    }
    UnprivilegedForAWhile(const UnprivilegedForAWhile&) = delete;
    UnprivilegedForAWhile& operator=(const UnprivilegedForAWhile&) = delete;
    bool active() const noexcept { return active_; }

private:
    bool active_ = false;
    bool switched_ = false;
};

}  // namespace FileTrouble
