/*
 * Turns bytes into text and back, three bytes to four characters, by shifting them through a
 * 24-bit group. Encoding indexes the alphabet and decoding uses a reverse table built from it at
 * compile time, so the two directions cannot drift apart. Decoding reports no error: it returns
 * the bytes gathered before it stopped.
 */
#include "resource_base64.hpp"

#include <array>
#include <cstdint>

namespace ResourceBase64 {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies outside the sextet range 0 to 63, so no real value collides with it.
constexpr std::uint8_t NOT_IN_ALPHABET = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(NOT_IN_ALPHABET);
    for (std::size_t i = 0; i < ALPHABET.size(); ++i) {
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> DECODE = makeDecodeTable();

}  // namespace

std::string encode(const char* data, std::size_t size) {
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    // Without the unsigned char step a negative char would sign-extend and overwrite its
    // neighbours in the group.
    const auto byte = [data](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])); };
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        text.push_back(ALPHABET[group >> 18 & 0x3F]);
        text.push_back(ALPHABET[group >> 12 & 0x3F]);
        text.push_back(ALPHABET[group >> 6 & 0x3F]);
        text.push_back(ALPHABET[group & 0x3F]);
    }
    if (const std::size_t rest = size - i; rest > 0) {
        // Absent bytes count as zero bits: the single byte 0x4D gives sextets 19 and 16, hence
        // "TQ==".
        const std::uint32_t group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
        text.push_back(ALPHABET[group >> 18 & 0x3F]);
        text.push_back(ALPHABET[group >> 12 & 0x3F]);
        text.push_back(rest == 2 ? ALPHABET[group >> 6 & 0x3F] : '=');
        text.push_back('=');
    }
    return text;
}

std::vector<char> decode(std::string_view text) {
    std::vector<char> bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        const std::uint8_t sextet = DECODE[static_cast<unsigned char>(c)];
        if (sextet == NOT_IN_ALPHABET) break;
        group = group << 6 | sextet;
        if (++count == 4) {
            bytes.push_back(static_cast<char>(group >> 16 & 0xFF));
            bytes.push_back(static_cast<char>(group >> 8 & 0xFF));
            bytes.push_back(static_cast<char>(group & 0xFF));
            group = 0;
            count = 0;
        }
    }
    // What a shortened last group still holds: two characters carry one byte, three carry two.
    if (count == 2) {
        // Of twelve bits the low four are filler: "TQ" gives 19 << 6 | 16 = 1232, and 1232 >> 4 =
        // 0x4D.
        bytes.push_back(static_cast<char>(group >> 4 & 0xFF));
    } else if (count == 3) {
        bytes.push_back(static_cast<char>(group >> 10 & 0xFF));
        bytes.push_back(static_cast<char>(group >> 2 & 0xFF));
    }
    // A lone leftover character holds six bits, less than a byte, and is dropped.
    return bytes;
}

}  // namespace ResourceBase64
