#pragma once
// Writing downloaded content to a local file without ever losing the file that was there: the
// content goes into a new file beside the target, which then takes the target's place in one
// rename. Until that rename succeeds the old file stays as it was.

#include <filesystem>
#include <string_view>

#include "json_common/logging/error_object.hpp"

namespace FileReplacement {

// Replaces (or creates) the file at `path` with `content`. The parent directory must exist.
// A replaced file keeps its permissions, and through a symbolic link the linked file is replaced.
// Errors name `path` as given, with the system's message:
//   FILE_COULD_NOT_BE_OPENED "file '{0}' could not be opened: {1}" (also for a directory),
//   FILE_COULD_NOT_BE_WRITTEN "file '{0}' could not be written: {1}" (writing, syncing or the
//   final rename), FILE_COULD_NOT_BE_CLOSED "file '{0}' could not be closed: {1}".
ErrorObject replaceWith(const std::filesystem::path& path, std::string_view content);

}  // namespace FileReplacement
