/*
 * Reads /proc to tell which descriptors this process holds and which would survive into a program
 * it executes. For the child's view it starts `ls` on the child's own descriptor folder and parses
 * the listing that comes back through a pipe. For its own view it walks /proc/self/fd and filters
 * sockets by type and peer port. Both views yield link texts, so a socket found here can be
 * searched for in the child's list.
 */
#include "support/transport/exec_child_descriptors.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <sstream>

extern char** environ;

namespace ExecChildDescriptors {

namespace {

// readlink adds no terminator, so the string is built from the returned length. A target longer
// than 255 bytes is cut there, and a failed read gives an empty string.
std::string linkText(const std::string& path) {
    std::array<char, 256> target{};
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
    return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : std::string();
}

// Calls `visit` with each descriptor of this process and its link text.
void forEachOwnDescriptor(const std::function<void(int, const std::string&)>& visit) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return;
    const int own = ::dirfd(folder);
    // The numbers are gathered and the folder closed before `visit` runs, so a visitor that opens
    // or closes descriptors cannot disturb the walk.
    std::vector<int> descriptors;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const int fd = std::stoi(name);
        if (fd != own) descriptors.push_back(fd);
    }
    ::closedir(folder);
    for (const int fd : descriptors) {
        visit(fd, linkText("/proc/self/fd/" + std::to_string(fd)));
    }
}

int socketType(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 ? type : -1;
}

}  // namespace

std::vector<std::string> heldByExecedChild() {
    int output[2];
    // Close-on-exec on both ends keeps the pipe itself out of the child's listing; the copy that
    // dup2 puts on standard output does not carry the flag.
    if (::pipe2(output, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // ls lists the descriptors it was started with, and the folder it reads them from.
    char program[] = "ls";
    char option[] = "-l";
    char folder[] = "/proc/self/fd/";
    char* arguments[] = {program, option, folder, nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, "ls", &actions, nullptr, arguments, environ);
    // This process's write end must be closed before the read loop, or the pipe would never report
    // its end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string listing;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(output[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        listing.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    // Checked only after the pipe is drained and closed: with no child there is no writer left, so
    // the loop above ends at once.
    if (spawned != 0) return {};
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::vector<std::string> held;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        // The number before the arrow is the child's descriptor.
        const std::size_t numberEnd = arrow;
        // For a line ending in "7 -> socket:[42]", the last space before the arrow precedes "7",
        // and the target starts four characters after the arrow begins.
        const std::size_t numberStart = line.rfind(' ', numberEnd - 1) + 1;
        const int fd = std::stoi(line.substr(numberStart, numberEnd - numberStart));
        const std::string target = line.substr(arrow + 4);
        if (fd <= STDERR_FILENO || target.rfind("/proc/", 0) == 0) continue;
        held.push_back(target);
    }
    return held;
}

std::optional<std::string> socketConnectedTo(std::uint16_t port) {
    std::optional<std::string> found;
    forEachOwnDescriptor([&](int fd, const std::string& text) {
        if (text.rfind("socket:", 0) != 0 || socketType(fd) != SOCK_STREAM) return;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // Fails for a listening or unconnected socket, which has no peer and is passed over.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return;
        std::uint16_t peerPort = 0;
        if (peer.ss_family == AF_INET) {
            peerPort = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
        } else if (peer.ss_family == AF_INET6) {
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
        }
        // The walk goes on after a match, so with several matches the last one visited is
        // returned.
        if (peerPort == port) found = text;
    });
    return found;
}

std::vector<std::string> datagramSockets() {
    std::vector<std::string> found;
    forEachOwnDescriptor([&](int fd, const std::string& text) {
        if (text.rfind("socket:", 0) == 0 && socketType(fd) == SOCK_DGRAM) found.push_back(text);
    });
    return found;
}

}  // namespace ExecChildDescriptors
