#include "file_io/temporary_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr int ATTEMPTS = 64;

std::string randomSuffix() {
    static constexpr std::array<char, 16> HEX{'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::random_device device;
    std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    std::string suffix;
    for (int i = 0; i < 12; ++i, bits >>= 4) suffix.push_back(HEX[bits & 0xF]);
    return suffix;
}

// The target's name cut so that ".NAME.tmp-" and the suffix still fit into 255 bytes.
std::string baseOf(const std::string& target) {
    std::string base = target;
    if (base.size() > 200) base.resize(200);
    return base;
}

std::string candidateName(const std::string& base) {
    return "." + base + ".tmp-" + randomSuffix();
}

std::string descriptorLink(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// A descriptor of the file's own, so the folder stays the one it was made in.
FileDescriptor ownFolder(int folder) {
    return FileDescriptor(::fcntl(folder, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

FileDescriptor folderOf(const fs::path& target) {
    const fs::path folder = target.parent_path();
    return FileDescriptor(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

TemporaryFile::TemporaryFile(FileDescriptor folder, std::string base, std::string name, int fd)
    : folder_(std::move(folder)), base_(std::move(base)), name_(std::move(name)), fd_(fd) {}

std::unique_ptr<TemporaryFile> TemporaryFile::createIn(int folder, const std::string& target) {
    FileDescriptor own = ownFolder(folder);
    if (!own.isOpen()) return nullptr;
    const int fd = FileDescriptor::offStandardNumbers(::openat(own.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd >= 0) {
        // An unprivileged process names an unnamed file through its entry in /proc; without /proc
        // the file could never be named, so it is given up before anything is written into it.
        struct stat entry {};
        if (::lstat(descriptorLink(fd).c_str(), &entry) == 0) {
            return std::unique_ptr<TemporaryFile>(new TemporaryFile(std::move(own), baseOf(target), {}, fd));
        }
        ::close(fd);
    }
    // Whatever the reason (a file system without unnamed files, an older kernel, a folder that
    // cannot be written), the named form either works or gives the error worth reporting.
    return createNamedIn(own.get(), target);
}

std::unique_ptr<TemporaryFile> TemporaryFile::createNamedIn(int folder, const std::string& target) {
    FileDescriptor own = ownFolder(folder);
    if (!own.isOpen()) return nullptr;
    std::string base = baseOf(target);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::string candidate = candidateName(base);
        const int fd = FileDescriptor::offStandardNumbers(
            ::openat(own.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd >= 0) {
            return std::unique_ptr<TemporaryFile>(
                new TemporaryFile(std::move(own), std::move(base), std::move(candidate), fd));
        }
        if (errno != EEXIST) return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

std::unique_ptr<TemporaryFile> TemporaryFile::createBeside(const fs::path& target) {
    const FileDescriptor folder = folderOf(target);
    if (!folder.isOpen()) return nullptr;
    return createIn(folder.get(), target.filename().native());
}

std::unique_ptr<TemporaryFile> TemporaryFile::createNamedBeside(const fs::path& target) {
    const FileDescriptor folder = folderOf(target);
    if (!folder.isOpen()) return nullptr;
    return createNamedIn(folder.get(), target.filename().native());
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty() && !kept_) ::unlinkat(folder_.get(), name_.c_str(), 0);
}

int TemporaryFile::giveName() {
    if (!name_.empty()) return 0;
    if (fd_ < 0) return EBADF;
    const std::string link = descriptorLink(fd_);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::string candidate = candidateName(base_);
        if (::linkat(AT_FDCWD, link.c_str(), folder_.get(), candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name_ = std::move(candidate);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int TemporaryFile::closeDescriptor() noexcept {
    if (fd_ < 0) return 0;
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

int TemporaryFile::renameOnto(const std::string& target) noexcept {
    if (name_.empty()) return ENOENT;
    if (::renameat(folder_.get(), name_.c_str(), folder_.get(), target.c_str()) != 0) return errno;
    kept_ = true;
    return 0;
}
