#include "file_io/file_name.hpp"

#include <string>

namespace FileName {

bool hasZeroCharacter(const std::filesystem::path& path) noexcept {
    return path.native().find('\0') != std::string::npos;
}

std::optional<ErrorObject> refuseZeroCharacter(const std::filesystem::path& path) {
    if (!hasZeroCharacter(path)) return std::nullopt;
    // The name as text that any reader of the message can print whole.
    std::string shown;
    for (const char c : path.native()) {
        if (c == '\0') {
            shown += "\\0";
        } else {
            shown += c;
        }
    }
    return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED, "file '{0}' could not be opened: {1}", shown,
                       std::string(ZERO_CHARACTER_REASON));
}

}  // namespace FileName
