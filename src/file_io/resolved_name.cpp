#include "file_io/resolved_name.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "file_io/link_protection.hpp"

namespace fs = std::filesystem;

namespace {

// As many links in a row as the system itself follows before it gives up with ELOOP.
constexpr int MAX_LINKS = 40;

constexpr int LOOK_UP_ONLY = O_PATH | O_CLOEXEC;

// The text of the link open at `link`, read from that descriptor, so it is the text of the link
// whose status was looked at, not of one put there meanwhile.
std::expected<std::string, int> readLink(int link, std::size_t hint) {
    std::string text(std::max<std::size_t>(hint + 1, 256), '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(link, "", text.data(), text.size());
        if (length < 0) return std::unexpected(errno);
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        if (text.size() >= (std::size_t{1} << 16)) return std::unexpected(ENAMETOOLONG);
        text.resize(text.size() * 2);
    }
}

bool mayFollow(int folder, const struct stat& link) {
    struct stat status {};
    if (::fstat(folder, &status) != 0) return false;
    // The protection asks for the file system user id; a library never sets one apart from the
    // effective user id, which it follows.
    return LinkProtection::mayFollow(status, link, ::geteuid());
}

}  // namespace

std::expected<ResolvedName, int> resolveName(const fs::path& path) {
    const fs::path parent = path.parent_path();
    FileDescriptor folder(::open(parent.empty() ? "." : parent.c_str(), LOOK_UP_ONLY | O_DIRECTORY));
    if (!folder.isOpen()) return std::unexpected(errno);
    std::string entry = path.filename().native();
    if (entry.empty()) return std::unexpected(EISDIR);
    const bool protectedLinks = LinkProtection::active();
    for (int hop = 0;; ++hop) {
        FileDescriptor link(::openat(folder.get(), entry.c_str(), LOOK_UP_ONLY | O_NOFOLLOW));
        if (!link.isOpen()) {
            if (errno == ENOENT) return ResolvedName{std::move(folder), std::move(entry), std::nullopt};
            return std::unexpected(errno);
        }
        struct stat status {};
        if (::fstat(link.get(), &status) != 0) return std::unexpected(errno);
        if (!S_ISLNK(status.st_mode)) return ResolvedName{std::move(folder), std::move(entry), status};
        if (hop == MAX_LINKS) return std::unexpected(ELOOP);
        if (protectedLinks && !mayFollow(folder.get(), status)) return std::unexpected(EACCES);
        auto text = readLink(link.get(), static_cast<std::size_t>(status.st_size));
        if (!text) return std::unexpected(text.error());
        if (text->empty()) return std::unexpected(ENOENT);
        const fs::path linked(std::move(*text));
        // A link that names a folder ("dir/", "/"): an open for writing refuses what it leads to.
        if (!linked.has_filename()) return std::unexpected(EISDIR);
        const fs::path up = linked.parent_path();
        if (!up.empty()) {
            const int from = linked.is_absolute() ? AT_FDCWD : folder.get();
            FileDescriptor next(::openat(from, up.c_str(), LOOK_UP_ONLY | O_DIRECTORY));
            if (!next.isOpen()) return std::unexpected(errno);
            folder = std::move(next);
        }
        entry = linked.filename().native();
    }
}

bool sameFile(int first, int second) noexcept {
    struct stat one {};
    struct stat other {};
    return ::fstat(first, &one) == 0 && ::fstat(second, &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}
