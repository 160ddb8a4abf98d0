#pragma once
// The rule of a folder whose sticky bit is set (/tmp and other shared folders): an entry there may
// be removed or replaced only by its owner, by the folder's owner, or by a process that may act as
// the owner of any file. An open for writing does not ask this, so a file anyone may write (0666)
// opens; a save that replaces the file by a rename is refused at the rename. Asked beforehand, the
// save can be refused before anything is written.

#include <sys/stat.h>
#include <sys/types.h>

namespace StickyFolder {

// Whether the folder whose status is `folder` keeps `who` from replacing the entry whose status is
// `entry` unless `who` may act as the owner of any file.
bool restricts(const struct stat& folder, const struct stat& entry, uid_t who) noexcept;

// Whether the calling thread may act as the owner of any file (CAP_FOWNER in its effective set);
// also where that cannot be read, so the rename itself decides then.
bool actsAsAnyOwner() noexcept;

}  // namespace StickyFolder
