#pragma once
// Replacing a file by name without ever losing the file that was there: the one place where the
// library writes a file, for the exporter's save and the resource download alike.
//
// The new content goes into an unnamed file beside the target (a named hidden one where the file
// system has no unnamed files), is synced, gets a name and takes the target's place in one rename;
// then the folder is synced, and the folder above each folder the call created, from the deepest
// up. Until then nothing is reported as done, and until the rename the old file stays as it was. A
// call that fails leaves nothing behind: no temporary file, and none of the folders it made (each
// one goes while it is still empty, deepest first, from the folder it was made in, so a link put in
// its place meanwhile is not followed); the failure it reports is the one that stopped it. Only the
// disk itself can fail a call after the rename, when a folder's sync reports an error: the name
// then holds the new content.
//
// Every folder the call would change (the one the new file goes into, the existing one above the
// first folder it makes, each folder it makes) is opened for reading before anything goes into it,
// so that its change can be synced: a folder the caller may write but not read (a drop box) refuses
// the call before anything is written or made.
//
// What an ordinary open for writing would do to the name is kept: a name the caller may not write
// (a read-only file, another user's file in a shared folder) is refused before anything is written,
// and so is another user's file in a folder with the sticky bit, which such an open may write but
// the rename could not replace; a symbolic link is followed, also one whose file does not exist yet
// (that file is created); a FIFO or a device is written in place, opened without waiting (a socket,
// which no open reaches, is refused), so a FIFO without a reader is refused at once instead of
// hanging, one whose reader goes away fails the write with EPIPE, and one whose reader takes
// nothing fails it with EINTR once a caller that can give its waits up (WaitInterruption) gives up;
// a directory is refused. Neither the EPIPE nor a file grown to the host's size limit (EFBIG) ends
// the host: SIGPIPE and SIGXFSZ, raised by the writes on the calling thread, are kept from the host
// whatever its dispositions.
//
// The file that the rename replaces is the file that the open for writing reached, and a new file
// goes where that open would have made it: the name is resolved once more, link by link, relative
// to folder descriptors and with the system's link protection, checked against what the open
// found (the same file, or still nothing), and checked again just before the rename. A name that
// leads elsewhere meanwhile (a link swapped in a shared folder) is refused with EAGAIN, and
// everything stays as it was.
//
// A replaced file keeps its permission bits (not set-user-ID or set-group-ID: those belonged to
// the old content) and, where the caller may give it away, its owner and group; otherwise the new
// file belongs to the caller, as any file it creates. Hard links to the old file keep the old
// content, and extended attributes and access control lists are not carried over.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace FileReplacement {

// Where a replacement stopped; each caller words its own error value from it.
enum class Step {
    FOLDER,  // a missing parent folder could not be examined or made
    OPEN,    // the name cannot be written: a directory, a FIFO without reader, no permission, a folder
             // that cannot be synced, ...
    WRITE,   // writing, syncing, naming or renaming the new file, or syncing a folder
    CLOSE,   // closing the new file
};

struct Failure {
    Step step;
    // The error number, or what the writer returned where it had none.
    int error;
    // FOLDER: the folder that could not be examined or made.
    std::filesystem::path folder;
};

// Writes the whole new content into the open descriptor: 0, or the error number of the failure
// (any other non-zero value where there is none).
using Writer = std::function<int(int fd)>;

// Replaces (or creates) the file at `path` with what `write` puts into it, creating missing parent
// folders first. Nothing once the new content is in place and on disk.
std::optional<Failure> replace(const std::filesystem::path& path, const Writer& write);

// The same with content in memory.
std::optional<Failure> replaceWith(const std::filesystem::path& path, std::string_view content);

// The system's message for an error number of a failure.
std::string describe(int error);

// For tests: the moments of a replacement of a regular file at which a test may change the folder
// under it, as another program could.
enum class Moment {
    OPENED,   // the name was opened for writing; nothing was followed by hand yet
    WRITTEN,  // the new content is complete and synced; the name has not been checked again yet
};
using Seam = void (*)(Moment);
// Calls `seam` at each moment of every replacement from now on (null: none); returns the previous.
Seam setSeamForTesting(Seam seam) noexcept;

}  // namespace FileReplacement
