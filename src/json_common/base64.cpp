/*
 * Turns bytes into padded Base64 text and back, with one lookup table behind all the decoding.
 * decodeLeading and decodeSpaced filter the characters by their own rules and feed the remaining
 * sextets to a GroupReader, which packs them into bytes. decodeGroups does its own arithmetic on
 * fixed groups of four, because there an '=' counts by its position in the group. The two
 * functions outside the namespace only forward.
 */
#include "json_common/base64.hpp"

#include <array>
#include <stdexcept>

namespace Base64 {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Sextets end at 63, so neither marker can be mistaken for one. '=' is not in the alphabet and is
// therefore FOREIGN too.
constexpr std::uint8_t FOREIGN = 0xFF;
constexpr std::uint8_t SPACE = 0xFE;

// The sextet of each alphabet character; FOREIGN for every other one, SPACE for white space.
constexpr std::array<std::uint8_t, 256> makeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(FOREIGN);
    for (std::size_t i = 0; i < ALPHABET.size(); ++i) {
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::uint8_t>(i);
    }
    for (const char c : {' ', '\t', '\n', '\r', '\f', '\v'}) table[static_cast<unsigned char>(c)] = SPACE;
    return table;
}

constexpr std::array<std::uint8_t, 256> TABLE = makeTable();

// The cast keeps the index within 0 to 255 where char is signed; a byte such as 0xC3 would
// otherwise index below the table.
std::uint8_t sextetOf(char c) {
    return TABLE[static_cast<unsigned char>(c)];
}

// Collects sextets and hands out bytes: three for each full group, and what a shortened last
// group still holds (two characters carry one byte, three carry two).
template <class Byte>
class GroupReader {
public:
    explicit GroupReader(std::size_t textSize) { bytes_.reserve(textSize / 4 * 3 + 2); }

    // Takes values up to 63 only: a marker passed in would overwrite bits of the sextets before
    // it, so callers filter first.
    void add(std::uint8_t sextet) {
        group_ = group_ << 6 | sextet;
        if (++count_ == 4) {
            bytes_.push_back(static_cast<Byte>(group_ >> 16 & 0xFF));
            bytes_.push_back(static_cast<Byte>(group_ >> 8 & 0xFF));
            bytes_.push_back(static_cast<Byte>(group_ & 0xFF));
            group_ = 0;
            count_ = 0;
        }
    }

    // Two sextets hold 12 bits and three hold 18; the shifts keep the upper 8 or 16 and drop the
    // rest unchecked. The buffer is moved out, hence the call on an rvalue.
    std::vector<Byte> finish() && {
        if (count_ == 2) {
            bytes_.push_back(static_cast<Byte>(group_ >> 4 & 0xFF));
        } else if (count_ == 3) {
            bytes_.push_back(static_cast<Byte>(group_ >> 10 & 0xFF));
            bytes_.push_back(static_cast<Byte>(group_ >> 2 & 0xFF));
        }
        return std::move(bytes_);
    }

private:
    std::vector<Byte> bytes_;
    std::uint32_t group_ = 0;
    int count_ = 0;
};

}  // namespace

std::string encode(const char* data, std::size_t size) {
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    // Going through unsigned char prevents sign extension, which would set the bits of the
    // neighbouring bytes in the group.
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
        // The absent bytes count as zero bits: the single byte 0x4D gives the sextets 19 and 16,
        // so "TQ==".
        const std::uint32_t group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
        text.push_back(ALPHABET[group >> 18 & 0x3F]);
        text.push_back(ALPHABET[group >> 12 & 0x3F]);
        text.push_back(rest == 2 ? ALPHABET[group >> 6 & 0x3F] : '=');
        text.push_back('=');
    }
    return text;
}

std::vector<char> decodeLeading(std::string_view text) {
    GroupReader<char> reader(text.size());
    for (const char c : text) {
        const std::uint8_t sextet = sextetOf(c);
        if (sextet == FOREIGN || sextet == SPACE) break;
        reader.add(sextet);
    }
    return std::move(reader).finish();
}

std::vector<std::uint8_t> decodeGroups(std::string_view text) {
    if (text.size() % 4 != 0) {
        throw std::runtime_error("Invalid Base64 string length.");
    }
    // A foreign character (white space included) counts as all ones, so it spoils only the bytes
    // of its own group.
    const auto value = [](char c) -> std::uint32_t {
        const std::uint8_t sextet = sextetOf(c);
        // Both markers become 0xFF, whose two extra high bits run into the sextet before. For '='
        // padding this does no harm, since those bits belong only to bytes that are dropped below.
        return sextet == SPACE ? FOREIGN : sextet;
    };
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const char c2 = text[i + 2];
        const char c3 = text[i + 3];
        const std::uint32_t a = value(text[i]) << 18 | value(text[i + 1]) << 12 | value(c2) << 6 | value(c3);
        bytes.push_back(static_cast<std::uint8_t>(a >> 16 & 0xFF));
        // Each '=' drops just its own byte, in any group and not only the last; in the first two
        // positions it counts as a foreign character.
        if (c2 != '=') bytes.push_back(static_cast<std::uint8_t>(a >> 8 & 0xFF));
        if (c3 != '=') bytes.push_back(static_cast<std::uint8_t>(a & 0xFF));
    }
    return bytes;
}

std::optional<std::size_t> decodedGroupsSize(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t size = text.size() / 4 * 3;
    // Only the end of the text is looked at, and the double '=' must be tested first because it
    // also ends with a single one. "TQ==" gives 3 - 2 = 1.
    if (text.ends_with("==")) {
        size -= 2;
    } else if (text.ends_with('=')) {
        size -= 1;
    }
    return size;
}

std::expected<std::vector<std::byte>, std::string> decodeSpaced(std::string_view text) {
    GroupReader<std::byte> reader(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Must come before the lookup, which would report '=' as foreign. Nothing after it is
        // examined.
        if (c == '=') break;
        const std::uint8_t sextet = sextetOf(c);
        if (sextet == SPACE) continue;
        if (sextet == FOREIGN) {
            // The offset is zero-based in the text as given, skipped white space included.
            return std::unexpected("Invalid base64 character (code " + std::to_string(static_cast<unsigned char>(c)) +
                                   ") at offset " + std::to_string(i));
        }
        reader.add(sextet);
    }
    return std::move(reader).finish();
}

}  // namespace Base64

std::vector<std::uint8_t> decodeBase64(const std::string& text) {
    return Base64::decodeGroups(text);
}

std::optional<std::size_t> decodedBase64Size(std::string_view text) {
    return Base64::decodedGroupsSize(text);
}
