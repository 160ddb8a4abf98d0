#pragma once
// The new file that takes an old file's place in one rename, so a failed write never costs the
// file that was there: it is created beside the target (same directory, same file system) and
// removed again unless the rename made it the target.

#include <filesystem>
#include <memory>

class TemporaryFile {
public:
    // A new, exclusively created file beside `target`, open for writing; null with errno set when
    // none could be made. Its name stays within the usual 255-byte limit of a directory entry even
    // when the target's name is near it.
    static std::unique_ptr<TemporaryFile> createBeside(const std::filesystem::path& target);

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // Closes the descriptor if it is still open and removes the file unless it was kept.
    ~TemporaryFile();

    const std::filesystem::path& path() const noexcept { return path_; }
    int descriptor() const noexcept { return fd_; }
    // Hands the descriptor over (to a FILE stream, say); closing it is then the new owner's job.
    int releaseDescriptor() noexcept;
    // After the rename: the file is the target now and stays.
    void keep() noexcept { path_.clear(); }

private:
    TemporaryFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::filesystem::path path_;
    int fd_;
};
