#pragma once
// The system's protection of symbolic links in shared folders, for a writer that follows the links
// of a name itself, one at a time, instead of letting an open follow them: where the system has it
// on, a link that stands in a folder everyone may write and whose sticky bit is set is followed
// only by the link's owner or where the link belongs to the folder's owner. Anyone could place such
// a link to send someone else's save into a file of theirs; an ordinary open refuses to follow it
// (EACCES), and so must every writer that follows links on its own.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

namespace LinkProtection {

// Whether the system protects links so (its setting fs.protected_symlinks); also where the setting
// cannot be read, since that is how systems are set up by default.
bool active();

// Whether `follower` may follow the link whose own status is `link`, standing in the folder whose
// status is `folder`, where the protection is active.
bool mayFollow(const struct stat& folder, const struct stat& link, uid_t follower) noexcept;

// For tests: the protection taken as on (true) or off (false) whatever the system says; none: as
// the system says.
void setForTesting(std::optional<bool> active) noexcept;

}  // namespace LinkProtection
