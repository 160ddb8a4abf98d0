#include "file_io/file_bytes.hpp"

#include <algorithm>
#include <fstream>
#include <new>
#include <system_error>
#include <utility>

#include "file_io/file_name.hpp"

namespace FileBytes {

namespace {

namespace fs = std::filesystem;

// Pieces of at most 1 GiB keep each read within what every stream implementation handles.
constexpr std::size_t PIECE = std::size_t{1} << 30;

ErrorObject readError(const fs::path& path) {
    return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_READ, "file '{0}' could not be read: {1}", path.native(),
                       "an error occurred while reading the file");
}

// The size of a regular file that is not empty, or the error that ends the read.
std::expected<std::uintmax_t, ErrorObject> sizeOf(const fs::path& path) {
    std::error_code ec;
    // file_size refuses directories and other non-regular files; they count as not found, as
    // nothing importable is at that path.
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        return std::unexpected(ErrorObject(ErrorCodeEnum::FILE_NOT_FOUND, "file not found: '{0}'", path.native()));
    }
    if (size == 0) {
        return std::unexpected(ErrorObject(ErrorCodeEnum::FILE_IS_EMPTY, "file is empty: '{0}'", path.native()));
    }
    return size;
}

std::expected<std::string, ErrorObject> readUpTo(const fs::path& path, std::uintmax_t limit) {
    if (auto refused = FileName::refuseZeroCharacter(path)) return std::unexpected(std::move(*refused));
    try {
        const auto size = sizeOf(path);
        if (!size) return std::unexpected(size.error());
        std::ifstream stream(path, std::ios::binary);
        if (!stream.is_open()) {
            return std::unexpected(ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED,
                                               "file '{0}' could not be opened: {1}", path.native(),
                                               "could not open the file for reading"));
        }
        const std::uintmax_t wanted = std::min(*size, limit);
        if (wanted > std::string().max_size()) return std::unexpected(outOfMemory());
        std::string bytes;
        bytes.resize(static_cast<std::size_t>(wanted));
        std::size_t done = 0;
        while (done < bytes.size() && stream) {
            const std::size_t piece = std::min(PIECE, bytes.size() - done);
            stream.read(bytes.data() + done, static_cast<std::streamsize>(piece));
            done += static_cast<std::size_t>(stream.gcount());
        }
        // A file that shrank between the size query and the read is as unusable as an unreadable
        // one: importing what arrived would pass a truncated file off as complete.
        if (stream.bad() || done != bytes.size()) return std::unexpected(readError(path));
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::unexpected(outOfMemory());
    } catch (const std::exception& e) {
        return std::unexpected(ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                                           std::string_view(e.what())));
    }
}

}  // namespace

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
