/*
 * Compares mode bits and owners taken from stat results, and separately asks the kernel for the
 * capability that overrides them.
 */
#include "file_io/sticky_folder.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace StickyFolder {

bool restricts(const struct stat& folder, const struct stat& entry, uid_t who) noexcept {
    return (folder.st_mode & S_ISVTX) != 0 && entry.st_uid != who && folder.st_uid != who;
}

bool actsAsAnyOwner() noexcept {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return true;
    // CAP_FOWNER is 3, so this tests bit 3 of the first 32-bit word.
    return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

}  // namespace StickyFolder
