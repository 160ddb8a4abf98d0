#pragma once
// Resource content inside JSON requests and replies: base64 with the standard alphabet, '='
// padding and no line breaks.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ResourceBase64 {

// Four characters for every started group of three bytes, padded with '='.
std::string encode(const char* data, std::size_t size);

// The bytes before the first '=' or the first character outside the alphabet; a final group of
// two or three characters gives one or two bytes, a lone character none. Never fails.
std::vector<char> decode(std::string_view text);

}  // namespace ResourceBase64
