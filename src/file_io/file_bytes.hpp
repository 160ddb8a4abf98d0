#pragma once
// Reading a file that the library is asked to open by name: the importers' whole files and prefixes,
// and the files an upload sends. Only a regular file is read, and its size and its bytes come from
// one open descriptor, so a file that another program replaces meanwhile gives the one file or the
// other, never the size of one and the bytes of the other; a FIFO, a device or a directory is
// refused without waiting for a writer and without reading for ever.
//
// The importers' error values: a name with a zero character (FileName), a path that is missing, a
// directory or otherwise not a regular file, an empty file, one that cannot be opened, and one that
// yields fewer bytes than it had when it was opened.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <new>
#include <string>
#include <utility>

#include "file_io/file_descriptor.hpp"
#include "json_common/logging/error_factory_json.hpp"
#include "json_common/logging/error_object.hpp"

namespace FileBytes {

// A regular file open for reading, with the size it had when it was opened.
class ReadableFile {
public:
    ReadableFile(FileDescriptor descriptor, std::uintmax_t size) noexcept
        : descriptor_(std::move(descriptor)), size_(size) {}
    int descriptor() const noexcept { return descriptor_.get(); }
    std::uintmax_t size() const noexcept { return size_; }

private:
    FileDescriptor descriptor_;
    std::uintmax_t size_;
};

// Why a name gave no regular file to read.
struct Refusal {
    enum class Reason {
        NOT_FOUND,    // the name cannot be examined (missing, a folder on the way not searchable, ...)
        NOT_REGULAR,  // a directory, FIFO, device or socket
        CANNOT_OPEN,  // a regular file that the caller may not open for reading
    };
    Reason reason;
    // The error number for NOT_FOUND and CANNOT_OPEN; EISDIR for a directory, 0 for any other file
    // that is not regular.
    int error;
    // The size the name showed before the open (CANNOT_OPEN).
    std::uintmax_t sizeByName;
};

// Opens the regular file at `path` for reading. A special file is refused by its name before it is
// opened (opening a FIFO would wait for a writer) and again by the open descriptor, opened without
// waiting, in case another file took the name meanwhile.
std::expected<ReadableFile, Refusal> openRegular(const std::filesystem::path& path);

// Reads from the descriptor's position until `count` bytes are in `out` or the file ends: 0 with
// `done` the number of bytes read, or the error number of the read that failed.
int readFully(int fd, char* out, std::size_t count, std::size_t& done);

// The whole file, read up to the size it had when opened; bytes appended meanwhile are not read.
std::expected<std::string, ErrorObject> readAll(const std::filesystem::path& path);

// At most the first `limit` bytes of the file (all of a shorter one).
std::expected<std::string, ErrorObject> readPrefix(const std::filesystem::path& path, std::size_t limit);

ErrorObject outOfMemory();

// Runs an importer's reading step and reports what a reader throws as an error value, memory
// exhaustion as such: an import never throws at its caller.
template <class F>
auto guarded(F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return std::unexpected(outOfMemory());
    } catch (const std::exception& e) {
        return std::unexpected(ErrorFactory::unexpectedException(e.what()));
    }
}

}  // namespace FileBytes
