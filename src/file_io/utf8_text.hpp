#pragma once
// Texts that reach Python as str, or the workstation inside a text message, must be well-formed
// UTF-8: a str cannot hold anything else, and a WebSocket peer ends the connection at a text
// message that is not. Checking them once where they enter, or once before they leave, keeps a
// text that cannot be read from ever standing in an object or on the wire.

#include <string>
#include <string_view>

namespace Utf8Text {

// True when `text` is well-formed UTF-8: every sequence complete and in its shortest form, no
// UTF-16 surrogate, nothing beyond U+10FFFF.
bool isWellFormed(std::string_view text) noexcept;

// The text with every byte that is no part of a well-formed sequence read as the Latin-1
// character of its value (U+0080 to U+00FF), and everything else kept: a file name written in the
// single-byte encoding of an older system becomes the name it meant there, and a name in UTF-8
// stays as it is.
std::string withLatin1Fallback(std::string_view text);

// The text as a message may show it: well-formed sequences as they are, every other byte as "\x"
// and two hex digits.
std::string shown(std::string_view text);

}  // namespace Utf8Text
