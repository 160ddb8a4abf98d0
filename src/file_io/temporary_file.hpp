#pragma once
// The new file that takes an old file's place in one rename, so a failed write never costs the
// file that was there. It is made in the target's folder (same file system, so the rename can
// work) and without a name where the file system allows it: a process killed while writing then
// leaves nothing behind, since a file without a name disappears with its last descriptor. It gets
// a name only once complete, just before the rename; where unnamed files cannot be made it has a
// hidden name from the start (".NAME.tmp-<hex>"), which it removes again unless the rename made it
// the target. Between its naming and the rename (and from its start, where it is named from the
// start) a kill or a power cut leaves that hidden file behind, with what had been written into it.
//
// It holds its own descriptor of the folder and does everything there relative to it: the folder
// it was made in is the folder it is named and renamed in, whatever happens to the folder's name.

#include <filesystem>
#include <memory>
#include <string>

#include "file_io/file_descriptor.hpp"

class TemporaryFile {
public:
    // A new file in the folder open at `folder` (any descriptor of it, also a look-up-only one),
    // beside its entry `target`, open for writing, unnamed where the folder's file system allows
    // it; null with errno set when none could be made. 0666 lets the umask decide its permissions,
    // as for a file created the ordinary way.
    static std::unique_ptr<TemporaryFile> createIn(int folder, const std::string& target);
    // The same, always with a name: the form a file system without unnamed files gets.
    static std::unique_ptr<TemporaryFile> createNamedIn(int folder, const std::string& target);
    // The same beside a file given by its name.
    static std::unique_ptr<TemporaryFile> createBeside(const std::filesystem::path& target);
    static std::unique_ptr<TemporaryFile> createNamedBeside(const std::filesystem::path& target);

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // Closes the descriptor if it is still open and removes the name unless it was kept.
    ~TemporaryFile();

    int descriptor() const noexcept { return fd_; }
    bool isUnnamed() const noexcept { return name_.empty(); }
    // The file's name in its folder; empty while it has none.
    const std::string& name() const noexcept { return name_; }

    // Gives an unnamed file a hidden name beside the target; nothing to do for a named one. 0, or
    // the error number. Its names stay within the usual 255-byte limit of a directory entry even
    // when the target's name is near it.
    int giveName();
    // Closes the descriptor: 0, or the close's error number.
    int closeDescriptor() noexcept;
    // Renames the (named) file over the entry `target` of its folder: 0, or the error number. After
    // it succeeded the file is the target and no name is removed any more.
    int renameOnto(const std::string& target) noexcept;

private:
    TemporaryFile(FileDescriptor folder, std::string base, std::string name, int fd);

    FileDescriptor folder_;
    std::string base_;
    std::string name_;
    int fd_;
    bool kept_ = false;
};
