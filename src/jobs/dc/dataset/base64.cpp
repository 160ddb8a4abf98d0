/*
 * Decodes standard base64 four characters at a time through a 256-entry table built at compile
 * time. Each group becomes a 24-bit number, from which up to three bytes are cut. The size
 * function works from the length and trailing padding alone, without decoding.
 */
#include "jobs/dc/dataset/base64.hpp"

#include <array>
#include <stdexcept>

namespace {

// Real sextets are 0 to 63, so 255 cannot be mistaken for one; '=' maps to it too.
constexpr std::uint8_t NOT_IN_ALPHABET = 255;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) {
        entry = NOT_IN_ALPHABET;
    }
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> DECODE = makeDecodeTable();

std::uint32_t sextet(char c) {
    return DECODE[static_cast<unsigned char>(c)];
}

}  // namespace

std::vector<std::uint8_t> decodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) {
        throw std::runtime_error("Invalid Base64 string length.");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const char c2 = text[i + 2];
        const char c3 = text[i + 3];
        // An '=' puts 255 here, but its bits stay below the bytes kept before it: "TQ==" gives 19
        // and 16, hence the single byte 77.
        const std::uint32_t a = (sextet(text[i]) << 18) | (sextet(text[i + 1]) << 12) | (sextet(c2) << 6) | sextet(c3);
        bytes.push_back(static_cast<std::uint8_t>((a >> 16) & 0xFF));
        if (c2 != '=') {
            bytes.push_back(static_cast<std::uint8_t>((a >> 8) & 0xFF));
        }
        if (c3 != '=') {
            bytes.push_back(static_cast<std::uint8_t>(a & 0xFF));
        }
    }
    return bytes;
}

std::optional<std::size_t> decodedBase64Size(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t size = text.size() / 4 * 3;
    // Tested first, because such text also ends with a single '='. "TQ==" gives 3 - 2 = 1; empty
    // text gives 0.
    if (text.ends_with("==")) {
        size -= 2;
    } else if (text.ends_with('=')) {
        size -= 1;
    }
    return size;
}
