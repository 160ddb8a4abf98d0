#include "file_io/file_replacement.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "file_io/file_descriptor.hpp"
#include "file_io/resolved_name.hpp"
#include "file_io/sticky_folder.hpp"
#include "file_io/temporary_file.hpp"
#include "json_common/write_signal_guard.hpp"
#include "threads/wait_interruption.hpp"

namespace fs = std::filesystem;

namespace FileReplacement {

namespace {

std::atomic<Seam> seamForTesting{nullptr};

void reach(Moment moment) {
    if (const Seam seam = seamForTesting.load(std::memory_order_acquire)) seam(moment);
}

Failure failed(Step step, int error, fs::path folder = {}) {
    return Failure{step, error, std::move(folder)};
}

fs::path folderOf(const fs::path& name) {
    fs::path folder = name.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// A folder open for reading, where `place` is open: what a sync of its entries needs. A folder the
// caller may write but not read (a drop box) gives none.
FileDescriptor openForSync(int place) {
    return FileDescriptor(::openat(place, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The folders one call made for a new name, outermost first, each as its entry in the folder that
// holds it, with that folder open where the entry was made and open for syncing the entry. A call
// that fails takes them away again, deepest first, each from the folder it was made in, so a failed
// save leaves the tree as it found it, and a link swapped in meanwhile for one of them leads the
// removal nowhere; each goes only while it is still empty (the removal refuses anything else), so
// whatever another writer put there meanwhile stays, and with it the folders above it.
class CreatedFolders {
public:
    CreatedFolders() = default;
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;
    ~CreatedFolders() {
        if (kept_) return;
        // The failure was read already; the clean-up must not change what a caller sees in errno.
        const int error = errno;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            (void)::unlinkat(it->holder.get(), it->entry.c_str(), AT_REMOVEDIR);
        }
        errno = error;
    }

    void add(FileDescriptor holder, std::string entry, FileDescriptor syncable) {
        made_.push_back(Made{std::move(holder), std::move(entry), std::move(syncable)});
    }
    // The new file is in place: the folders hold it now and stay.
    void keep() noexcept { kept_ = true; }
    // Syncs the entry of each folder made, from the deepest up.
    std::optional<Failure> sync() const;

private:
    struct Made {
        FileDescriptor holder;    // the folder the entry was made in, open where it was
        std::string entry;        // the made folder's name there
        FileDescriptor syncable;  // the same folder open for reading
    };
    std::vector<Made> made_;
    bool kept_ = false;
};

// Whether the caller may make entries in the folder open at `place` (the mkdir then says why not,
// if it may not).
bool mayWriteInto(int place) {
    return ::faccessat(place, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// Makes the missing folders above the target, outermost first, and notes each one made here; a
// folder another writer made meanwhile is as good as one of ours (and is not ours to take away).
// Each folder is made in the folder made before it, held open, not by its name again, so a link
// swapped in for one of them meanwhile never sends the next one elsewhere. Each folder that gets a
// new entry is opened for reading first, so that entry can be synced: one the caller may write but
// not read refuses the save before anything is made, as it is refused where the new file itself
// would go into such a folder.
std::optional<Failure> makeMissingFolders(const fs::path& parent, CreatedFolders& created) {
    if (parent.empty()) return std::nullopt;
    std::vector<fs::path> missing;
    for (fs::path folder = parent;;) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) == 0) break;
        // Not there, or below something that is no folder (the mkdir then says so).
        if (errno != ENOENT && errno != ENOTDIR) return failed(Step::FOLDER, errno, folder);
        missing.push_back(folder);
        fs::path up = folder.parent_path();
        if (up.empty() || up == folder) break;
        folder = std::move(up);
    }
    if (missing.empty()) return std::nullopt;
    // Where the outermost missing folder goes: the existing folder above it, found as an open for
    // writing would find it.
    FileDescriptor place(::open(folderOf(missing.back()).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!place.isOpen()) return failed(Step::FOLDER, errno, missing.back());
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const std::string entry = it->filename().native();
        FileDescriptor syncable = openForSync(place.get());
        if (!syncable.isOpen()) {
            const int unreadable = errno;
            // A folder that cannot be written is the mkdir's to report.
            if (mayWriteInto(place.get())) return failed(Step::OPEN, unreadable);
        }
        if (::mkdirat(place.get(), entry.c_str(), 0777) == 0) {
            // Made although its holder could not be read (it changed meanwhile): it goes again.
            const bool isSyncable = syncable.isOpen();
            FileDescriptor made(::openat(place.get(), entry.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            const int lost = errno;
            created.add(std::move(place), entry, std::move(syncable));
            if (!isSyncable) return failed(Step::OPEN, EACCES);
            // Swapped for something else the moment it was made.
            if (!made.isOpen()) return failed(Step::FOLDER, lost, *it);
            place = std::move(made);
            continue;
        }
        const int error = errno;
        if (error == EEXIST) {
            // Made meanwhile by another writer: reached as an open would reach it.
            FileDescriptor theirs(::openat(place.get(), entry.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (theirs.isOpen()) {
                place = std::move(theirs);
                continue;
            }
        }
        return failed(Step::FOLDER, error, *it);
    }
    return std::nullopt;
}

// Copies everything from the start of `from` into `to`, which does not wait (O_NONBLOCK): where
// `to` has no room, waits for it a slice at a time and asks between slices whether the caller gives
// up. 0, EINTR when the caller gave up, or the error number of the failure.
int copyGivingUp(int from, int to) {
    if (::lseek(from, 0, SEEK_SET) != 0) return errno;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        std::string_view rest(buffer.data(), static_cast<std::size_t>(got));
        while (!rest.empty()) {
            const ssize_t written = ::write(to, rest.data(), rest.size());
            if (written >= 0) {
                rest.remove_prefix(static_cast<std::size_t>(written));
                continue;
            }
            if (errno != EAGAIN && errno != EINTR) return errno;
            pollfd room{to, POLLOUT, 0};
            const int ready = ::poll(&room, 1, static_cast<int>(WaitInterruption::SLICE.count()));
            if (ready < 0 && errno != EINTR) return errno;
            if (ready != 1 && WaitInterruption::requested()) return EINTR;
        }
    }
}

// A file of memory only, for content on its way to a file written in place.
FileDescriptor memoryFile() {
    return FileDescriptor(::memfd_create("vorlan-content", MFD_CLOEXEC));
}

// Whether the host limits the size of the files it writes: the memory file would count against the
// limit, which a FIFO does not.
bool fileSizeLimited() {
    rlimit limit{};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
}

// A FIFO or a device holds no earlier content to protect and cannot be replaced by a rename: it is
// written in place, as an ordinary open would. It was opened without waiting; now that a reader is
// there (or the device took the open), writes wait as usual again. A reader that goes away part-way
// (a crashed plotter, a `head`) fails the write with EPIPE (the replacement's signal guard keeps
// SIGPIPE from the host).
//
// A caller that can give its waits up (WaitInterruption: a script's Ctrl-C) can give this one up
// too, although a reader that takes nothing (a stalled plotter) would hold the write for ever: the
// content is made in memory first and then goes to the file a slice at a time. The call then fails
// with EINTR, and the reader has what went so far.
std::optional<Failure> writeInPlace(FileDescriptor file, const Writer& write) {
    if (WaitInterruption::active() && !fileSizeLimited()) {
        if (FileDescriptor content = memoryFile(); content.isOpen()) {
            if (const int error = write(content.get()); error != 0) return failed(Step::WRITE, error);
            if (const int error = copyGivingUp(content.get(), file.get()); error != 0) {
                return failed(Step::WRITE, error);
            }
            if (const int closed = file.close(); closed != 0) return failed(Step::CLOSE, closed);
            return std::nullopt;
        }
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (const int error = write(file.get()); error != 0) return failed(Step::WRITE, error);
    if (const int closed = file.close(); closed != 0) return failed(Step::CLOSE, closed);
    return std::nullopt;
}

// The replacement looks like the file it replaces: its permissions, and its owner and group where
// the caller may give the file away (root may; anyone may keep a group they belong to). Set-user-
// and set-group-ID belonged to the old content and are not carried over.
void keepAttributes(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    (void)::fchmod(fd, old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX));
}

// A rename or a new folder is on disk only once the folder holding its entry is.
std::optional<Failure> syncFolder(int directory) {
    // A file system that keeps no folders of its own on disk refuses to sync one: nothing to wait
    // for there.
    if (::fsync(directory) != 0 && errno != EINVAL) return failed(Step::WRITE, errno);
    return std::nullopt;
}

std::optional<Failure> CreatedFolders::sync() const {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        if (auto failure = syncFolder(it->syncable.get())) return failure;
    }
    return std::nullopt;
}

// Whether the rename may replace the regular file `existing` in the folder open at `folder`: a
// folder with the sticky bit refuses it for another user's file there.
bool mayReplace(int folder, const struct stat& existing) {
    struct stat status {};
    if (::fstat(folder, &status) != 0) return true;  // the rename says what is wrong, if anything
    return !StickyFolder::restricts(status, existing, ::geteuid()) || StickyFolder::actsAsAnyOwner();
}

bool sameEntry(const std::optional<struct stat>& one, const std::optional<struct stat>& other) {
    if (!one || !other) return !one && !other;
    return one->st_dev == other->st_dev && one->st_ino == other->st_ino;
}

// Whether the name, resolved by hand, ends where the open for writing ended: at the regular file
// it opened, or, where it found nothing, at an entry that does not exist either.
bool endsWhereTheOpenEnded(const ResolvedName& target, const std::optional<struct stat>& opened) {
    if (!opened) return !target.status;
    return target.status && S_ISREG(target.status->st_mode) && sameEntry(target.status, opened);
}

// Whether two resolutions of a name lead to the same entry of the same folder.
bool leadToTheSame(const ResolvedName& one, const ResolvedName& other) {
    return one.entry == other.entry && sameFile(one.folder.get(), other.folder.get()) &&
           sameEntry(one.status, other.status);
}

// Whether the name still leads to the same entry of the same folder as when it was resolved.
bool stillLeadsTo(const fs::path& path, const ResolvedName& first) {
    const auto again = resolveName(path);
    return again && leadToTheSame(*again, first);
}

int writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

std::optional<Failure> replace(const fs::path& path, const Writer& write) {
    if (!path.has_filename()) return failed(Step::OPEN, EISDIR);
    // A FIFO's reader that goes away, or the host's file size limit, fails a write with an error
    // number instead of ending the host with SIGPIPE or SIGXFSZ.
    const WriteSignalGuard quiet;
    CreatedFolders created;
    if (auto failure = makeMissingFolders(path.parent_path(), created)) return failure;

    // Where the name leads just before the open, so that a link placed or swapped while the open
    // runs (when the open itself found nothing, say) shows as a difference afterwards.
    const auto beforeTheOpen = resolveName(path);

    // The name opened for writing, as an ordinary save would open it but without truncating it:
    // whatever that open refuses (a read-only file, another user's file, a directory, a FIFO
    // without a reader, which O_NONBLOCK makes refuse at once, a link the system's protection does
    // not follow) is refused here too.
    std::optional<struct stat> existing;
    {
        FileDescriptor current(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (current.isOpen()) {
            struct stat status {};
            if (::fstat(current.get(), &status) != 0) return failed(Step::OPEN, errno);
            if (!S_ISREG(status.st_mode)) return writeInPlace(std::move(current), write);
            existing = status;
        } else if (errno != ENOENT) {
            return failed(Step::OPEN, errno);
        }
    }
    reach(Moment::OPENED);

    // The rename replaces an entry of a folder, not what a name leads to: that entry must be the
    // file the open reached (or, for a new file, where the open would have made it).
    if (!beforeTheOpen) return failed(Step::OPEN, beforeTheOpen.error());
    const auto target = resolveName(path);
    if (!target) return failed(Step::OPEN, target.error());
    if (!leadToTheSame(*target, *beforeTheOpen) || !endsWhereTheOpenEnded(*target, existing)) {
        return failed(Step::OPEN, EAGAIN);
    }
    // Another user's file in a shared folder with the sticky bit opens for writing, but the rename
    // would be refused once everything was written: refused now, as the open refuses a file the
    // caller may not write.
    if (existing && !mayReplace(target->folder.get(), *existing)) return failed(Step::OPEN, EPERM);
    // Readable, so the folder can be synced once it holds the new entry; a folder the caller may
    // write but not read is refused here, before anything is written into it.
    FileDescriptor folder(::openat(target->folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) return failed(Step::OPEN, errno);

    std::unique_ptr<TemporaryFile> file = TemporaryFile::createIn(folder.get(), target->entry);
    if (!file) return failed(Step::OPEN, errno);
    if (existing) keepAttributes(file->descriptor(), *existing);
    if (const int error = write(file->descriptor()); error != 0) return failed(Step::WRITE, error);
    // On disk before it takes the old file's place, so a crash leaves the one or the other.
    if (::fsync(file->descriptor()) != 0) return failed(Step::WRITE, errno);
    if (const int error = file->giveName(); error != 0) return failed(Step::WRITE, error);
    if (const int error = file->closeDescriptor(); error != 0) return failed(Step::CLOSE, error);
    reach(Moment::WRITTEN);
    // Writing took a while: the name must still lead to the entry that was checked. From here on
    // the rename works on that folder and that entry alone and follows no link.
    if (!stillLeadsTo(path, *target)) return failed(Step::OPEN, EAGAIN);
    if (const int error = file->renameOnto(target->entry); error != 0) return failed(Step::WRITE, error);
    created.keep();

    if (auto failure = syncFolder(folder.get())) return failure;
    return created.sync();
}

std::optional<Failure> replaceWith(const fs::path& path, std::string_view content) {
    return replace(path, [content](int fd) { return writeAll(fd, content); });
}

std::string describe(int error) {
    if (error <= 0) return "an error occurred while writing the file";
    return std::error_code(error, std::generic_category()).message();
}

Seam setSeamForTesting(Seam seam) noexcept {
    return seamForTesting.exchange(seam, std::memory_order_acq_rel);
}

}  // namespace FileReplacement
