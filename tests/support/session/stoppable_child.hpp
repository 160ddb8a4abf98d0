#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "support/thread_sanitizer.hpp"

// A forked child process that a test stops (SIGSTOP) and continues (SIGCONT), as a shell's Ctrl-Z,
// a debugger or a frozen cgroup stops a script: every thread of it stands still while the rest of
// the machine, a workstation stand-in in the parent among it, runs on. The child and the parent
// talk in lines over two pipes. The child ends by itself after a minute at the latest (an alarm),
// and the parent's destructor ends it.
//
// Fork only from a test whose other threads (the stand-in's) the child never touches: the child
// has the forking thread alone, makes its own client and leaves through _exit.
class StoppableChild {
public:
    // Whether a child forked from this test process may start threads: ThreadSanitizer ends such
    // a child, since its parent has threads already.
    static constexpr bool mayStartThreads() { return !underThreadSanitizer(); }

    // The child's side: what it says and hears.
    class Line {
    public:
        Line(int in, int out) : in_(in), out_(out) {}
        void say(const std::string& line);
        // The parent's next line; nothing when the parent is gone or `limit` passed.
        std::optional<std::string> hear(std::chrono::milliseconds limit);

    private:
        int in_;
        int out_;
    };

    // Runs `body` in the child; what it returns is its last line, after which the child ends.
    explicit StoppableChild(const std::function<std::string(Line&)>& body);
    ~StoppableChild();
    StoppableChild(const StoppableChild&) = delete;
    StoppableChild& operator=(const StoppableChild&) = delete;

    bool started() const { return pid_ > 0; }
    // The child's next line; nothing when it ended or `limit` passed.
    std::optional<std::string> hear(std::chrono::milliseconds limit);
    void say(const std::string& line);
    // How the child ended ("exited with 0", "killed by signal 6"), once it has said its last: one
    // that has not ended within `limit` is ended.
    std::string end(std::chrono::milliseconds limit);
    // Stops the child and waits until the system reports it stopped.
    bool stop();
    void resume();

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};
