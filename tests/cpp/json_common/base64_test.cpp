#include "json_common/base64.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/naming/case_name.hpp"

namespace {

// The three decoders, each with the rule its format relies on.
enum class Decoder {
    Leading,  // resource content: stops at the first '=' or foreign character, never fails
    Groups,   // DC result payload: whole groups of four, a wrong length refused
    Spaced,   // calibration mesh file: skips white space, stops at '=', refuses foreign characters
};

struct Base64Case {
    const char* name;
    Decoder decoder;
    std::string text;
    std::optional<std::string> bytes;  // empty: refused
};

void PrintTo(const Base64Case& c, std::ostream* os) {
    *os << c.name;
}

// 57 bytes per 76-column line, 48 per 64-column line.
const std::string MESH = "{\"mesh\":[[0.5,1.0,2.0],[1.5,2.5,3.5]],\"name\":\"calibration mesh QN4\",\"v\":1}";
// MESH in base64, as a workstation holding the file would send it unwrapped.
const std::string MESH_TEXT =
    "eyJtZXNoIjpbWzAuNSwxLjAsMi4wXSxbMS41LDIuNSwzLjVdXSwibmFtZSI6ImNhbGlicmF0aW9uIG1lc2ggUU40IiwidiI6MX0=";

std::string wrap(const std::string& text, std::size_t columns, const std::string& lineEnd) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += columns) out += text.substr(i, columns) + lineEnd;
    return out;
}

// What the decoder gives, as text; empty when it refuses.
std::optional<std::string> decoded(Decoder decoder, const std::string& text) {
    switch (decoder) {
        case Decoder::Leading: {
            const std::vector<char> bytes = Base64::decodeLeading(text);
            return std::string(bytes.begin(), bytes.end());
        }
        case Decoder::Groups:
            try {
                const std::vector<std::uint8_t> bytes = Base64::decodeGroups(text);
                return std::string(bytes.begin(), bytes.end());
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid Base64 string length.");
                return std::nullopt;
            }
        case Decoder::Spaced: {
            const auto bytes = Base64::decodeSpaced(text);
            if (!bytes) return std::nullopt;
            std::string out;
            for (const std::byte b : *bytes) out += static_cast<char>(b);
            return out;
        }
    }
    return std::nullopt;
}

// decodeBase64, the DC payload decoder under its dataset name; empty when it refuses.
std::optional<std::string> decodedThroughDatasetName(const std::string& text) {
    try {
        const std::vector<std::uint8_t> bytes = decodeBase64(text);
        return std::string(bytes.begin(), bytes.end());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid Base64 string length.");
        return std::nullopt;
    }
}

class Base64Decode : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Decode, GivesTheBytesItsFormatExpectsOrRefuses) {
    const Base64Case& c = GetParam();
    EXPECT_EQ(decoded(c.decoder, c.text), c.bytes);
    if (c.decoder == Decoder::Groups) {
        // The size a payload is checked by before it is decoded.
        EXPECT_EQ(Base64::decodedGroupsSize(c.text), c.bytes ? std::optional(c.bytes->size()) : std::nullopt);
        // The same decoder under the names DC dataset code calls it by.
        EXPECT_EQ(decodedBase64Size(c.text), c.bytes ? std::optional(c.bytes->size()) : std::nullopt);
        EXPECT_EQ(decodedThroughDatasetName(c.text), c.bytes);
    }
}

using enum Decoder;

INSTANTIATE_TEST_SUITE_P(
    Table, Base64Decode,
    testing::Values(
        // Resource content.
        Base64Case{"LeadingStopsAtPadding", Leading, "Zm9v=Zm9v", "foo"},
        Base64Case{"LeadingStopsAtForeignCharacter", Leading, "Zm9v*Zm9v", "foo"},
        Base64Case{"LeadingStopsAtLineBreak", Leading, "Zm9v\nYmFy", "foo"},
        Base64Case{"LeadingTwoCharacterTailGivesOneByte", Leading, "Zm9vYg", "foob"},
        Base64Case{"LeadingThreeCharacterTailGivesTwoBytes", Leading, "Zm9vYmE", "fooba"},
        Base64Case{"LeadingLoneCharacterGivesNothing", Leading, "Zm9vY", "foo"},
        Base64Case{"LeadingNothingDecodable", Leading, "=abc", ""}, Base64Case{"LeadingEmpty", Leading, "", ""},
        Base64Case{"LeadingHighBytes", Leading, "//4APj8=", std::string("\xff\xfe\x00\x3e\x3f", 5)},
        // DC result payload.
        Base64Case{"GroupsEmpty", Groups, "", ""}, Base64Case{"GroupsTwoPadding", Groups, "TQ==", "M"},
        Base64Case{"GroupsOnePadding", Groups, "TWE=", "Ma"}, Base64Case{"GroupsNoPadding", Groups, "TWFu", "Man"},
        Base64Case{"GroupsTwoGroups", Groups, "TWFuTWE=", "ManMa"},
        Base64Case{"GroupsWholeAlphabetEnds", Groups, "+/+/", "\xFB\xFF\xBF"},
        Base64Case{"GroupsAllZeroBits", Groups, "AAAA", std::string(3, '\0')},
        Base64Case{"GroupsFiveCharacters", Groups, "TWFuT", std::nullopt},
        Base64Case{"GroupsOneCharacter", Groups, "T", std::nullopt},
        Base64Case{"GroupsSixCharacters", Groups, "TWFu==", std::nullopt},
        // Calibration mesh file.
        Base64Case{"SpacedFourCharactersGiveThreeBytes", Spaced, "QUJD", "ABC"},
        Base64Case{"SpacedTwoPaddingCharactersGiveOneByte", Spaced, "QQ==", "A"},
        Base64Case{"SpacedOnePaddingCharacterGivesTwoBytes", Spaced, "QUI=", "AB"},
        Base64Case{"SpacedUnpaddedSixCharactersGiveFourBytes", Spaced, "QUJDRA", "ABCD"},
        Base64Case{"SpacedSingleLeftoverCharacterGivesNothing", Spaced, "QUJDR", "ABC"},
        Base64Case{"SpacedWholeFile", Spaced, MESH_TEXT, MESH},
        Base64Case{"SpacedWrappedAt76", Spaced, wrap(MESH_TEXT, 76, "\n"), MESH},
        Base64Case{"SpacedWrappedAt64", Spaced, wrap(MESH_TEXT, 64, "\n"), MESH},
        Base64Case{"SpacedWrappedWithCrLf", Spaced, wrap(MESH_TEXT, 76, "\r\n"), MESH},
        Base64Case{"SpacedTextAfterPaddingIsIgnored", Spaced, "QQ==garbage*", "A"},
        Base64Case{"SpacedLeadingPaddingGivesNothing", Spaced, "=QUJD", ""},
        Base64Case{"SpacedEmptyContent", Spaced, "", ""},
        Base64Case{"SpacedForeignCharacterIsRefused", Spaced, "QUJD*QUJD", std::nullopt},
        Base64Case{"SpacedUrlSafeAlphabetIsRefused", Spaced, "QU-_", std::nullopt},
        Base64Case{"SpacedNonAsciiIsRefused", Spaced, "QUJD\xC3\xA9", std::nullopt}),
    ByRowName{});

TEST(Base64, EncodedTextDecodesBackThroughEveryDecoder) {
    const std::string text = Base64::encode(MESH.data(), MESH.size());
    EXPECT_EQ(text, MESH_TEXT);
    for (const Decoder decoder : {Leading, Groups, Spaced}) {
        EXPECT_EQ(decoded(decoder, text), MESH) << static_cast<int>(decoder);
    }
}

TEST(Base64, GroupsForeignCharactersSpoilOnlyTheirGroup) {
    // No rejection: the group with the blank decodes to some three bytes, its neighbours intact.
    const std::vector<std::uint8_t> bytes = Base64::decodeGroups("TWFuTW uTWFu");
    ASSERT_EQ(bytes.size(), 9u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "Man");
    EXPECT_EQ(std::string(bytes.begin() + 6, bytes.end()), "Man");
    EXPECT_EQ(decodeBase64("TWFuTW uTWFu"), bytes);
}

TEST(Base64, SpacedNamesTheFirstForeignCharacterAndItsOffset) {
    const auto bytes = Base64::decodeSpaced("QU\nJD*QUJD");
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), "Invalid base64 character (code 42) at offset 5");
}

}  // namespace
