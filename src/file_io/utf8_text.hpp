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

// The text as it is when it is well-formed UTF-8; otherwise the whole text read as Latin-1, each
// byte the character of its value (U+0000 to U+00FF): a file name written in the single-byte
// encoding of an older system becomes the name it meant there, and its bytes are the Latin-1
// encoding of the result.
std::string withLatin1Fallback(std::string_view text);

// The text as a message may show it: well-formed sequences as they are, every other byte as "\x"
// and two hex digits.
std::string shown(std::string_view text);

}  // namespace Utf8Text
