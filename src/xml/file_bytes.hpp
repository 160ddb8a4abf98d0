#pragma once
// Reading the bytes of a file that an importer is asked to open, with the error values every
// importer reports: a path that is missing, a directory or otherwise not a regular file, an empty
// file, one that cannot be opened, and one that yields fewer bytes than it claimed.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "json_common/logging/error_object.hpp"

namespace FileBytes {

// The whole file, read up to the size it had when asked; bytes appended meanwhile are not read.
std::expected<std::string, ErrorObject> readAll(const std::filesystem::path& path);

// At most the first `limit` bytes of the file (all of a shorter one).
std::expected<std::string, ErrorObject> readPrefix(const std::filesystem::path& path, std::size_t limit);

ErrorObject outOfMemory();

}  // namespace FileBytes
