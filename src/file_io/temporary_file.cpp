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

fs::path folderOf(const fs::path& target) {
    const fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The target's name cut so that ".NAME.tmp-" and the suffix still fit into 255 bytes.
std::string baseOf(const fs::path& target) {
    std::string base = target.filename().native();
    if (base.size() > 200) base.resize(200);
    return base;
}

fs::path candidateName(const fs::path& folder, const std::string& base) {
    return folder / ("." + base + ".tmp-" + randomSuffix());
}

std::string descriptorLink(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

TemporaryFile::TemporaryFile(fs::path folder, std::string base, fs::path path, int fd)
    : folder_(std::move(folder)), base_(std::move(base)), path_(std::move(path)), fd_(fd) {}

std::unique_ptr<TemporaryFile> TemporaryFile::createBeside(const fs::path& target) {
    fs::path folder = folderOf(target);
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        // An unprivileged process names an unnamed file through its entry in /proc; without /proc
        // the file could never be named, so it is given up before anything is written into it.
        struct stat entry {};
        if (::lstat(descriptorLink(fd).c_str(), &entry) == 0) {
            return std::unique_ptr<TemporaryFile>(new TemporaryFile(std::move(folder), baseOf(target), {}, fd));
        }
        ::close(fd);
    }
    // Whatever the reason (a file system without unnamed files, an older kernel, a folder that
    // cannot be written), the named form either works or gives the error worth reporting.
    return createNamedBeside(target);
}

std::unique_ptr<TemporaryFile> TemporaryFile::createNamedBeside(const fs::path& target) {
    fs::path folder = folderOf(target);
    std::string base = baseOf(target);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        fs::path candidate = candidateName(folder, base);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return std::unique_ptr<TemporaryFile>(
                new TemporaryFile(std::move(folder), std::move(base), std::move(candidate), fd));
        }
        if (errno != EEXIST) return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty() && !kept_) ::unlink(path_.c_str());
}

int TemporaryFile::giveName() {
    if (!path_.empty()) return 0;
    if (fd_ < 0) return EBADF;
    const std::string link = descriptorLink(fd_);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        fs::path candidate = candidateName(folder_, base_);
        if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            path_ = std::move(candidate);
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

int TemporaryFile::renameOnto(const fs::path& target) noexcept {
    if (path_.empty()) return ENOENT;
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
    kept_ = true;
    return 0;
}
