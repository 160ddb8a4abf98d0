#include "file_io/file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "file_io/temporary_file.hpp"

namespace fs = std::filesystem;

namespace FileReplacement {

namespace {

std::string systemMessage(int error) {
    return std::error_code(error, std::generic_category()).message();
}

ErrorObject openError(const fs::path& path, int error) {
    return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED, "file '{0}' could not be opened: {1}", path.native(),
                       systemMessage(error));
}

ErrorObject writeError(const fs::path& path, int error) {
    return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_WRITTEN, "file '{0}' could not be written: {1}", path.native(),
                       systemMessage(error));
}

ErrorObject closeError(const fs::path& path, int error) {
    return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_CLOSED, "file '{0}' could not be closed: {1}", path.native(),
                       systemMessage(error));
}

// Closes the descriptor unless it was closed on purpose (and checked) before.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    // The close's own result: 0, or the error number.
    int close() noexcept {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// 0, or the error number of the first failing write.
int writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

ErrorObject replaceWith(const fs::path& path, std::string_view content) {
    if (!path.has_filename()) return openError(path, EISDIR);

    // Through a symbolic link the linked file is what gets replaced, not the link.
    fs::path target = path;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        fs::path resolved = fs::weakly_canonical(path, ec);
        if (!ec) target = std::move(resolved);
    }

    struct stat existing {};
    const bool targetExists = ::stat(target.c_str(), &existing) == 0;
    if (targetExists && S_ISDIR(existing.st_mode)) return openError(path, EISDIR);
    if (targetExists && !S_ISREG(existing.st_mode)) {
        // A device or a pipe holds no earlier content to protect and cannot be replaced by a
        // rename: write into it directly.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return openError(path, errno);
        Descriptor file(fd);
        if (const int error = writeAll(file.get(), content); error != 0) return writeError(path, error);
        if (const int error = file.close(); error != 0) return closeError(path, error);
        return ErrorObject{};
    }

    std::unique_ptr<TemporaryFile> temporary = TemporaryFile::createBeside(target);
    if (!temporary) return openError(path, errno);
    Descriptor file(temporary->releaseDescriptor());
    // The replacement keeps the permissions of the file it replaces.
    if (targetExists) ::fchmod(file.get(), existing.st_mode & 07777);
    if (const int error = writeAll(file.get(), content); error != 0) return writeError(path, error);
    // On disk before it takes the old file's place, so a crash leaves the one or the other.
    if (::fsync(file.get()) != 0) return writeError(path, errno);
    if (const int error = file.close(); error != 0) return closeError(path, error);
    if (::rename(temporary->path().c_str(), target.c_str()) != 0) return writeError(path, errno);
    temporary->keep();
    return ErrorObject{};
}

}  // namespace FileReplacement
