#pragma once
// File names on their way to the operating system, whose calls take a name as a C string that
// ends at the first zero byte. A name with a zero inside would be cut short there and open another
// file than the one named ("written.xml\0.txt" writes "written.xml"), so every entry of the library
// that takes a file name refuses such a name before anything is read or written.

#include <filesystem>
#include <optional>
#include <string_view>

#include "json_common/logging/error_object.hpp"

namespace FileName {

// The reason every refusal gives, in the error value of the library and in the Python layer's
// exception alike.
inline constexpr std::string_view ZERO_CHARACTER_REASON = "a file name must not contain a zero character";

bool hasZeroCharacter(const std::filesystem::path& path) noexcept;

// FILE_COULD_NOT_BE_OPENED "file '{0}' could not be opened: {1}" with the name (each zero shown as
// "\0") and ZERO_CHARACTER_REASON when the name holds a zero character; nothing for any other name.
std::optional<ErrorObject> refuseZeroCharacter(const std::filesystem::path& path);

}  // namespace FileName
