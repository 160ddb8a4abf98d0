#pragma once
// Resource content inside JSON requests and replies: base64 with the standard alphabet, '='
// padding and no line breaks; the decoder keeps what comes before the first '=' or foreign
// character (Base64::decodeLeading).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json_common/base64.hpp"

namespace ResourceBase64 {

inline std::string encode(const char* data, std::size_t size) {
    return Base64::encode(data, size);
}

inline std::vector<char> decode(std::string_view text) {
    return Base64::decodeLeading(text);
}

}  // namespace ResourceBase64
