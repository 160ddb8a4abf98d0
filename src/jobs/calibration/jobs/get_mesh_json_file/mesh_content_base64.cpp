/*
 * Decodes base64 text in one pass through a 256-entry table built at compile time. Each character
 * adds six bits to a group, and four characters release three bytes; what is left at the end is
 * flushed separately.
 */
#include "jobs/calibration/jobs/get_mesh_json_file/mesh_content_base64.hpp"

#include <array>
#include <cstdint>

namespace {

constexpr std::int8_t SKIP = -2;
constexpr std::int8_t FOREIGN = -1;

// The casts to unsigned char keep the index within 0 to 255 even where char is signed.
constexpr std::array<std::int8_t, 256> makeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = FOREIGN;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    for (char c : {' ', '\t', '\n', '\r', '\f', '\v'}) table[static_cast<unsigned char>(c)] = SKIP;
    return table;
}

constexpr std::array<std::int8_t, 256> TABLE = makeTable();

}  // namespace

std::expected<std::vector<std::byte>, std::string> decodeMeshContentBase64(std::string_view text) {
    std::vector<std::byte> out;
    // Never more than the text can hold.
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Must come before the lookup: "=" is not in the table and would be reported as foreign.
        if (c == '=') break;
        const std::int8_t sextet = TABLE[c];
        if (sextet == SKIP) continue;
        if (sextet == FOREIGN) {
            return std::unexpected("Invalid base64 character (code " + std::to_string(c) + ") at offset " +
                                   std::to_string(i));
        }
        // "TWFu" gives 19, 22, 5, 46, so group becomes 0x4D616E and the bytes 4D 61 6E.
        group = (group << 6) | static_cast<std::uint32_t>(sextet);
        if (++count == 4) {
            out.push_back(static_cast<std::byte>(group >> 16));
            out.push_back(static_cast<std::byte>(group >> 8));
            out.push_back(static_cast<std::byte>(group));
            group = 0;
            count = 0;
        }
    }
    // Leftover low bits are dropped: "TQ" leaves 1232, and 1232 >> 4 is 0x4D.
    if (count == 2) {
        out.push_back(static_cast<std::byte>(group >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<std::byte>(group >> 10));
        out.push_back(static_cast<std::byte>(group >> 2));
    }
    return out;
}
