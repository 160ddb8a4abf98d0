/*
 * Reads the kernel's symlink setting afresh at each call unless a test has forced an answer, and
 * separately judges a single link from two stat results, without consulting that setting.
 */
#include "file_io/link_protection.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "file_io/file_descriptor.hpp"

namespace LinkProtection {

namespace {

// -1: as the system says; 0 and 1: as a test says.
std::atomic<int> forcedForTesting{-1};

}  // namespace

bool active() {
    if (const int forced = forcedForTesting.load(std::memory_order_acquire); forced >= 0) return forced != 0;
    FileDescriptor setting(::open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC));
    if (!setting.isOpen()) return true;
    char value = '1';
    if (::read(setting.get(), &value, 1) != 1) return true;
    return value != '0';
}

bool mayFollow(const struct stat& folder, const struct stat& link, uid_t follower) noexcept {
    if (link.st_uid == follower) return true;
    constexpr mode_t SHARED = S_ISVTX | S_IWOTH;
    // Both bits must be set: a folder of mode 1777 goes on to the owner comparison, while 0777 or
    // 1755 lets the link be followed.
    if ((folder.st_mode & SHARED) != SHARED) return true;
    return folder.st_uid == link.st_uid;
}

void setForTesting(std::optional<bool> active) noexcept {
    forcedForTesting.store(active ? (*active ? 1 : 0) : -1, std::memory_order_release);
}

}  // namespace LinkProtection
