#pragma once
// The base64 text in which the workstation sends its calibration mesh file (standard alphabet).
// The file is sent as stored, which may include line breaks, so white space between characters
// is skipped; the first "=" ends the text. Any other character outside the alphabet means the
// content is damaged: decoding it up to that point would hand out a truncated mesh as if whole.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

// The decoded bytes; a final group of two or three characters gives one or two bytes, a single
// leftover character none. The error names the first foreign character and its offset.
std::expected<std::vector<std::byte>, std::string> decodeMeshContentBase64(std::string_view text);
