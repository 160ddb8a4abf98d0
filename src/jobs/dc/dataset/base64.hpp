#pragma once
// The base64 text of a DC result payload inside a live-data rows event (standard alphabet, '='
// padding, groups of four characters, no line breaks).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bytes the text stands for. Throws std::runtime_error "Invalid Base64 string length." when
// the length is not a multiple of 4. Characters outside the alphabet are not rejected: they spoil
// the bytes of their group, and an '=' drops the byte it stands in for.
std::vector<std::uint8_t> decodeBase64(const std::string& text);

// The number of bytes the text decodes to (3 per group, less one per trailing '='); empty when
// the length is not a multiple of 4.
std::optional<std::size_t> decodedBase64Size(std::string_view text);
