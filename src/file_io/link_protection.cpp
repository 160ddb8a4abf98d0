#include "file_io/link_protection.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "file_io/file_descriptor.hpp"

namespace LinkProtection {

bool active() {
    FileDescriptor setting(::open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC));
    if (!setting.isOpen()) return true;
    char value = '1';
    if (::read(setting.get(), &value, 1) != 1) return true;
    return value != '0';
}

bool mayFollow(const struct stat& folder, const struct stat& link, uid_t follower) noexcept {
    if (link.st_uid == follower) return true;
    constexpr mode_t SHARED = S_ISVTX | S_IWOTH;
    if ((folder.st_mode & SHARED) != SHARED) return true;
    return folder.st_uid == link.st_uid;
}

}  // namespace LinkProtection
