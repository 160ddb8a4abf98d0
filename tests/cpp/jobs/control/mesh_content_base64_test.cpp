// Decoding the base64 content of the calibration mesh file.

#include "jobs/calibration/jobs/get_mesh_json_file/mesh_content_base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A nullopt in `bytes` is not the same as an empty string: "" expects a successful decoding that
// yields no bytes.
struct MeshCase {
    std::string label;
    std::string content;
    std::optional<std::string> bytes;  // empty: refused
};

void PrintTo(const MeshCase& c, std::ostream* os) {
    *os << c.label;
}

// 57 bytes per 76-column line, 48 per 64-column line.
const std::string TEXT = "{\"mesh\":[[0.5,1.0,2.0],[1.5,2.5,3.5]],\"name\":\"calibration mesh QN4\",\"v\":1}";

// Three bytes form a 24-bit number that is cut into four 6-bit indexes: "ABC" is 0x414243, giving
// 16, 20, 9, 3 and so "QUJD".
std::string encode(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for texts shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += alphabet[(n >> s) & 63];
    }
    // One byte left fills two characters, the low four bits of the second being zero: "A" gives
    // "QQ==". Two bytes left fill three: "AB" gives "QUI=".
    if (bytes.size() - i == 1) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (bytes.size() - i == 2) {
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        for (int s = 18; s >= 6; s -= 6) out += alphabet[(n >> s) & 63];
        out += "=";
    }
    return out;
}

// The last line gets a line end too, even when it is shorter. `columns` must not be 0, or the loop
// would never advance.
std::string wrap(const std::string& text, std::size_t columns, const std::string& lineEnd) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += columns) out += text.substr(i, columns) + lineEnd;
    return out;
}

// TEXT must stay defined above, since encode(TEXT) runs during static initialization. Its 74 bytes
// encode to 100 characters, so both widths break inside the text. "QUJDRA" carries 36 bits, four
// bytes and four bits that are dropped. The "*" after "QQ==" does no harm because nothing after
// the padding is looked at.
const std::vector<MeshCase> CASES{
    {"FourCharactersGiveThreeBytes", "QUJD", "ABC"},
    {"TwoPaddingCharactersGiveOneByte", "QQ==", "A"},
    {"OnePaddingCharacterGivesTwoBytes", "QUI=", "AB"},
    {"UnpaddedSixCharactersGiveFourBytes", "QUJDRA", "ABCD"},
    {"SingleLeftoverCharacterGivesNothing", "QUJDR", "ABC"},
    {"WholeFile", encode(TEXT), TEXT},
    {"WrappedAt76", wrap(encode(TEXT), 76, "\n"), TEXT},
    {"WrappedAt64", wrap(encode(TEXT), 64, "\n"), TEXT},
    {"WrappedWithCrLf", wrap(encode(TEXT), 76, "\r\n"), TEXT},
    {"TextAfterPaddingIsIgnored", "QQ==garbage*", "A"},
    {"LeadingPaddingGivesNothing", "=QUJD", ""},
    {"EmptyContent", "", ""},
    {"ForeignCharacterIsRefused", "QUJD*QUJD", std::nullopt},
    {"UrlSafeAlphabetIsRefused", "QU-_", std::nullopt},
    {"NonAsciiIsRefused", "QUJD\xC3\xA9", std::nullopt},
};

class MeshContentBase64 : public ::testing::TestWithParam<MeshCase> {};

TEST_P(MeshContentBase64, DecodesSkippingLineBreaksOrRefuses) {
    const auto& c = GetParam();
    auto decoded = decodeMeshContentBase64(c.content);
    // Stops here because a refused content has no bytes to compare.
    if (!c.bytes) {
        EXPECT_FALSE(decoded.has_value());
        return;
    }
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    std::string text;
    for (std::byte b : *decoded) text += static_cast<char>(b);
    EXPECT_EQ(text, *c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Mesh, MeshContentBase64, ::testing::ValuesIn(CASES),
                         [](const auto& row) { return row.param.label; });

}  // namespace
