#pragma once
// Reading the bytes of a file that an importer is asked to open, with the error values every
// importer reports: a name with a zero character (FileName), a path that is missing, a directory
// or otherwise not a regular file, an empty file, one that cannot be opened, and one that yields
// fewer bytes than it claimed.

#include <cstddef>
#include <exception>
#include <expected>
#include <filesystem>
#include <new>
#include <string>

#include "json_common/logging/error_factory_json.hpp"
#include "json_common/logging/error_object.hpp"

namespace FileBytes {

// The whole file, read up to the size it had when asked; bytes appended meanwhile are not read.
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
