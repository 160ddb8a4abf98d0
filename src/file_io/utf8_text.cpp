#include "file_io/utf8_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Utf8Text {

namespace {

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;

bool continuation(unsigned char c) noexcept {
    return (c & 0xC0) == 0x80;
}

// The length of the well-formed sequence that starts at `p`, 0 when none does.
std::size_t sequenceAt(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char lead = *p;
    if (lead < 0x80) return 1;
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
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!continuation(p[i])) return 0;
    }
    return length;
}

// Calls `keep(sequence)` for each well-formed sequence and `other(byte)` for each byte outside one.
template <class Keep, class Other>
void walk(std::string_view text, Keep keep, Other other) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        const std::size_t length = sequenceAt(p, end);
        if (length == 0) {
            other(*p);
            ++p;
            continue;
        }
        keep(std::string_view(reinterpret_cast<const char*>(p), length));
        p += length;
    }
}

}  // namespace

bool isWellFormed(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        // Measurement files and requests are nearly all ASCII (number tables, base64): skip them a
        // word at a time.
        if (end - p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            if ((word & HIGH_BITS) == 0) {
                p += 8;
                continue;
            }
        }
        const std::size_t length = sequenceAt(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

std::string withLatin1Fallback(std::string_view text) {
    if (isWellFormed(text)) return std::string(text);
    // The whole name, not only the bytes that fit no sequence: in a Latin-1 name a capital with an
    // accent before a sign ("\xC4\xB0": A with diaeresis, degree) also forms a UTF-8 sequence, and
    // a name read half one way and half the other could not be told back. Read as Latin-1
    // throughout, it can: each character is the byte it came from.
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
            continue;
        }
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
    }
    return out;
}

std::string shown(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    walk(
        text, [&](std::string_view sequence) { out.append(sequence); },
        [&](unsigned char byte) {
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        });
    return out;
}

}  // namespace Utf8Text
