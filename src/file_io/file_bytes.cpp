#include "file_io/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

#include "file_io/file_name.hpp"

namespace FileBytes {

namespace {

namespace fs = std::filesystem;

// Pieces of at most 1 GiB keep each read within what every system call handles in one go.
constexpr std::size_t PIECE = std::size_t{1} << 30;

ErrorObject readError(const fs::path& path) {
    return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_READ, "file '{0}' could not be read: {1}", path.native(),
                       "an error occurred while reading the file");
}

std::unexpected<Refusal> refused(Refusal::Reason reason, int error, std::uintmax_t sizeByName = 0) {
    return std::unexpected(Refusal{reason, error, sizeByName});
}

int typeError(mode_t mode) {
    return S_ISDIR(mode) ? EISDIR : 0;
}

// An importer's error for a name that gave no file to read. Directories and other special files
// count as not found, as nothing importable is at that path; a file that cannot be opened but is
// empty anyway is reported as empty, as the size is the first thing an importer looks at.
ErrorObject importError(const fs::path& path, const Refusal& refusal) {
    if (refusal.reason == Refusal::Reason::CANNOT_OPEN) {
        if (refusal.sizeByName == 0) {
            return ErrorObject(ErrorCodeEnum::FILE_IS_EMPTY, "file is empty: '{0}'", path.native());
        }
        return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED, "file '{0}' could not be opened: {1}",
                           path.native(), "could not open the file for reading");
    }
    return ErrorObject(ErrorCodeEnum::FILE_NOT_FOUND, "file not found: '{0}'", path.native());
}

std::expected<std::string, ErrorObject> readUpTo(const fs::path& path, std::uintmax_t limit) {
    if (auto refusedName = FileName::refuseZeroCharacter(path)) return std::unexpected(std::move(*refusedName));
    try {
        auto file = openRegular(path);
        if (!file) return std::unexpected(importError(path, file.error()));
        if (file->size() == 0) {
            return std::unexpected(ErrorObject(ErrorCodeEnum::FILE_IS_EMPTY, "file is empty: '{0}'", path.native()));
        }
        const std::uintmax_t wanted = std::min(file->size(), limit);
        if (wanted > std::string().max_size()) return std::unexpected(outOfMemory());
        std::string bytes;
        bytes.resize(static_cast<std::size_t>(wanted));
        std::size_t done = 0;
        // A file that shrank after it was opened is as unusable as an unreadable one: importing
        // what arrived would pass a truncated file off as complete.
        if (readFully(file->descriptor(), bytes.data(), bytes.size(), done) != 0 || done != bytes.size()) {
            return std::unexpected(readError(path));
        }
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::unexpected(outOfMemory());
    } catch (const std::exception& e) {
        return std::unexpected(ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                                           std::string_view(e.what())));
    }
}

}  // namespace

std::expected<ReadableFile, Refusal> openRegular(const fs::path& path) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return refused(Refusal::Reason::NOT_FOUND, errno);
    if (!S_ISREG(named.st_mode)) return refused(Refusal::Reason::NOT_REGULAR, typeError(named.st_mode));
    FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!descriptor.isOpen()) {
        const int error = errno;
        // Gone between the look and the open: as missing as it was before.
        if (error == ENOENT) return refused(Refusal::Reason::NOT_FOUND, error);
        return refused(Refusal::Reason::CANNOT_OPEN, error, static_cast<std::uintmax_t>(named.st_size));
    }
    struct stat opened {};
    if (::fstat(descriptor.get(), &opened) != 0) {
        return refused(Refusal::Reason::CANNOT_OPEN, errno, static_cast<std::uintmax_t>(named.st_size));
    }
    if (!S_ISREG(opened.st_mode)) return refused(Refusal::Reason::NOT_REGULAR, typeError(opened.st_mode));
    return ReadableFile(std::move(descriptor), static_cast<std::uintmax_t>(opened.st_size));
}

int readFully(int fd, char* out, std::size_t count, std::size_t& done) {
    done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, out + done, std::min(PIECE, count - done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

ErrorObject outOfMemory() {
    return ErrorObject(ErrorCodeEnum::OUT_OF_MEMORY, "out of memory");
}

std::expected<std::string, ErrorObject> readAll(const fs::path& path) {
    return readUpTo(path, static_cast<std::uintmax_t>(-1));
}

std::expected<std::string, ErrorObject> readPrefix(const fs::path& path, std::size_t limit) {
    return readUpTo(path, limit);
}

}  // namespace FileBytes
