#pragma once
// Base64 with the standard alphabet, as the workstation's messages carry binary content. One
// encoder; three decoders, because three formats end and damage their text differently and each
// relies on its own rule:
// - decodeLeading: resource content in replies, cut at the first '=' or foreign character;
// - decodeGroups: the DC result payload in a rows event, whole groups of four characters;
// - decodeSpaced: the calibration mesh file as stored, with line breaks, refusing damage.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Base64 {

// Four characters for every started group of three bytes, padded with '='.
std::string encode(const char* data, std::size_t size);

// The bytes before the first '=' or the first character outside the alphabet; a final group of
// two or three characters gives one or two bytes, a lone character none. Never fails.
std::vector<char> decodeLeading(std::string_view text);

// The bytes the text stands for, four characters at a time. Throws std::runtime_error "Invalid
// Base64 string length." when the length is not a multiple of 4. Characters outside the alphabet
// are not rejected: they spoil the bytes of their group, and an '=' drops the byte it stands in for.
std::vector<std::uint8_t> decodeGroups(std::string_view text);

// The number of bytes decodeGroups gives for proper text (3 per group, less one per trailing
// '='); empty when the length is not a multiple of 4.
std::optional<std::size_t> decodedGroupsSize(std::string_view text);

// White space between characters is skipped and the first '=' ends the text; any other character
// outside the alphabet is refused, since decoding up to it would hand out truncated content as if
// whole. A final group of two or three characters gives one or two bytes, a lone character none.
// The error names the first foreign character and its offset.
std::expected<std::vector<std::byte>, std::string> decodeSpaced(std::string_view text);

}  // namespace Base64

// The DC result payload's decoder under the names DC dataset code has always called it by; they
// answer exactly as Base64::decodeGroups and Base64::decodedGroupsSize.
std::vector<std::uint8_t> decodeBase64(const std::string& text);
std::optional<std::size_t> decodedBase64Size(std::string_view text);
