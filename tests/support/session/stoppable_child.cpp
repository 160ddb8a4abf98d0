#include "support/session/stoppable_child.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

namespace {

// Long enough for any scenario of a few stops of seconds each, short enough that a child which
// lost its parent does not linger.
constexpr unsigned CHILD_ALARM_SECONDS = 60;

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// One line from `fd`, read byte by byte so that nothing of the next one is taken.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        if (c == '\n') return line;
        line.push_back(c);
    }
}

}  // namespace

void StoppableChild::Line::say(const std::string& line) {
    writeAll(out_, line + "\n");
}

std::optional<std::string> StoppableChild::Line::hear(std::chrono::milliseconds limit) {
    return readLine(in_, limit);
}

StoppableChild::StoppableChild(const std::function<std::string(Line&)>& body) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0) return;
    if (::pipe(fromChild) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::alarm(CHILD_ALARM_SECONDS);
        Line line(toChild[0], fromChild[1]);
        line.say(body(line));
        ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (pid_ < 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return;
    }
    out_ = toChild[1];
    in_ = fromChild[0];
}

StoppableChild::~StoppableChild() {
    if (out_ >= 0) ::close(out_);
    if (in_ >= 0) ::close(in_);
    if (pid_ <= 0) return;
    // Its last line was all it had to say; one that is still there (a failed test, the fault
    // itself) is not waited for.
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

std::optional<std::string> StoppableChild::hear(std::chrono::milliseconds limit) {
    if (in_ < 0) return std::nullopt;
    return readLine(in_, limit);
}

void StoppableChild::say(const std::string& line) {
    if (out_ >= 0) writeAll(out_, line + "\n");
}

std::string StoppableChild::end(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return "not started";
    // A child that ends closes its end of the pipe; one that still has it open after `limit` is
    // ended.
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!closed && in_ >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{in_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        char c = 0;
        const ssize_t got = ::read(in_, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        closed = got <= 0;
    }
    if (!closed) ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (waited < 0) return "lost";
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

bool StoppableChild::stop() {
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return false;
    int status = 0;
    for (;;) {
        const pid_t waited = ::waitpid(pid_, &status, WUNTRACED);
        if (waited < 0 && errno == EINTR) continue;
        return waited == pid_ && WIFSTOPPED(status);
    }
}

void StoppableChild::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}
