/*
 * Stands in for the system's fsync in the test binary and notes each call made while a recording
 * runs, then passes the call on. The notes, the probe and the on/off flag live in one process-wide
 * state behind a mutex, so recordings must not overlap: a new one clears the list of the one
 * before it.
 */
#include "fsync_recorder.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace {

struct State {
    std::mutex mutex;
    bool recording = false;
    std::function<std::string()> probe;
    std::vector<FsyncRecorder::Sync> syncs;
};

State& state() {
    static State instance;
    return instance;
}

std::string pathOf(int fd) {
    std::string link(4096, '\0');
    // readlink writes no terminating zero, so the returned length cuts the buffer; a failed call
    // gives an empty path.
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link.data(), link.size());
    link.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    return link;
}

void note(int fd) {
    State& s = state();
    // Held while the probe runs, so a probe must not call fsync or syncs() itself: the mutex is
    // not recursive.
    std::lock_guard lock(s.mutex);
    if (!s.recording) return;
    struct stat status {};
    const bool folder = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    s.syncs.push_back({folder ? pathOf(fd) : std::string("file"), s.probe ? s.probe() : std::string()});
}

}  // namespace

extern "C" int fsync(int fd) {
    note(fd);
    using Fsync = int (*)(int);
    // RTLD_NEXT looks past this definition; an ordinary lookup could find this very function and
    // recurse.
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

namespace FsyncRecorder {

Recording::Recording(std::function<std::string()> probe) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.recording = true;
    s.probe = std::move(probe);
    s.syncs.clear();
}

Recording::~Recording() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.recording = false;
    s.probe = {};
}

std::vector<Sync> Recording::syncs() const {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.syncs;
}

}  // namespace FsyncRecorder
