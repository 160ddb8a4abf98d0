#pragma once
// Texts read from a file reach Python as str, which only well-formed UTF-8 can become. Checking
// them once where they enter keeps a text that cannot be read from ever standing in an object.

#include <string_view>

namespace Utf8Text {

// True when `text` is well-formed UTF-8: every sequence complete and in its shortest form, no
// UTF-16 surrogate, nothing beyond U+10FFFF.
bool isWellFormed(std::string_view text) noexcept;

}  // namespace Utf8Text
