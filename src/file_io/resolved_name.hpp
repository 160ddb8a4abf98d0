#pragma once
// A file name resolved as an open for writing resolves it, but held as an open folder and one entry
// of it: the folder where the chain of symbolic links at the name ends, and the entry there that
// the chain names last, also when that entry does not exist yet (an open for writing would make it
// there). Whatever a caller checks about the entry and then changes (a rename onto it) goes through
// the same folder descriptor, so no name is resolved twice without a check in between.
//
// The links are followed one at a time, each read from a descriptor of the link itself, with the
// system's own limits: at most 40 links in a row (ELOOP beyond), and a link that the system's link
// protection would not follow is refused with EACCES, as an ordinary open refuses it. The folders
// on the way are opened by the system as usual.

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "file_io/file_descriptor.hpp"

struct ResolvedName {
    // The folder that holds the entry, opened only to look things up in it (O_PATH).
    FileDescriptor folder;
    // One name in that folder, without any slash.
    std::string entry;
    // The entry's own status (not that of anything it points to), none where there is no entry.
    std::optional<struct stat> status;
};

// Where `path` leads: its last entry, or the error number of the failure.
std::expected<ResolvedName, int> resolveName(const std::filesystem::path& path);

// Whether two descriptors are of the same file or folder.
bool sameFile(int first, int second) noexcept;
