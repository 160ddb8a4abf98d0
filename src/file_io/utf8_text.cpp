#include "file_io/utf8_text.hpp"

#include <cstdint>
#include <cstring>

namespace Utf8Text {

namespace {

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;

bool continuation(unsigned char c) noexcept {
    return (c & 0xC0) == 0x80;
}

}  // namespace

bool isWellFormed(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        // Measurement files are nearly all ASCII number tables: skip them a word at a time.
        if (end - p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            if ((word & HIGH_BITS) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // The second byte's range also rules out the overlong forms (after 0xE0 and 0xF0), the
        // surrogates (after 0xED) and what lies beyond U+10FFFF (after 0xF4).
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) return false;
        for (std::size_t i = 2; i < length; ++i) {
            if (!continuation(p[i])) return false;
        }
        p += length;
    }
    return true;
}

}  // namespace Utf8Text
