#include "file_io/temporary_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

std::string randomSuffix() {
    static constexpr std::array<char, 16> HEX{'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::random_device device;
    std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    std::string suffix;
    for (int i = 0; i < 12; ++i, bits >>= 4) suffix.push_back(HEX[bits & 0xF]);
    return suffix;
}

}  // namespace

std::unique_ptr<TemporaryFile> TemporaryFile::createBeside(const fs::path& target) {
    std::string base = target.filename().native();
    if (base.size() > 200) base.resize(200);
    for (int attempt = 0; attempt < 64; ++attempt) {
        fs::path candidate = target.parent_path() / ("." + base + ".tmp-" + randomSuffix());
        // 0666 lets the umask decide, as for a file created the ordinary way.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::unique_ptr<TemporaryFile>(new TemporaryFile(std::move(candidate), fd));
        if (errno != EEXIST) return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
}

int TemporaryFile::releaseDescriptor() noexcept {
    return std::exchange(fd_, -1);
}
