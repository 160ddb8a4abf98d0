/*
 * Checks the Base64 size query and decoder with a table of texts, plus one test for characters
 * outside the alphabet. The size a row expects also picks the check: with a size the decoded bytes
 * are compared, without one the exact length error is demanded, so both functions must agree on
 * which lengths are valid.
 */
#include "jobs/dc/dataset/base64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>
#include "support/naming/case_name.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Base64Case {
    const char* name;
    std::string text;
    // No value marks a refused length. An empty text is not refused: it has size 0 and decodes to
    // no bytes.
    std::optional<std::size_t> size;
    Bytes bytes;
};

void PrintTo(const Base64Case& c, std::ostream* os) {
    *os << c.name;
}

class Base64 : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64, SizeAndBytes) {
    const Base64Case& c = GetParam();
    EXPECT_EQ(decodedBase64Size(c.text), c.size);
    if (c.size) {
        EXPECT_EQ(decodeBase64(c.text), c.bytes);
    } else {
        // The inner catch checks the message and rethrows, because EXPECT_THROW needs the
        // exception to leave the block.
        EXPECT_THROW(
            {
                try {
                    decodeBase64(c.text);
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "Invalid Base64 string length.");
                    throw;
                }
            },
            std::runtime_error);
    }
}

// "+/+/" holds the alphabet indexes 62, 63, 62, 63; their 24 bits regroup to FB FF BF.
INSTANTIATE_TEST_SUITE_P(Table, Base64,
                         testing::Values(Base64Case{"Empty", "", 0, {}}, Base64Case{"TwoPadding", "TQ==", 1, {'M'}},
                                         Base64Case{"OnePadding", "TWE=", 2, {'M', 'a'}},
                                         Base64Case{"NoPadding", "TWFu", 3, {'M', 'a', 'n'}},
                                         Base64Case{"TwoGroups", "TWFuTWE=", 5, {'M', 'a', 'n', 'M', 'a'}},
                                         Base64Case{"WholeAlphabetEnds", "+/+/", 3, {0xFB, 0xFF, 0xBF}},
                                         Base64Case{"AllZeroBits", "AAAA", 3, {0, 0, 0}},
                                         Base64Case{"FiveCharacters", "TWFuT", std::nullopt, {}},
                                         Base64Case{"OneCharacter", "T", std::nullopt, {}},
                                         Base64Case{"SixCharacters", "TWFu==", std::nullopt, {}}),
                         ByRowName{});

TEST(Base64, ForeignCharactersSpoilOnlyTheirGroup) {
    // No rejection: the group with the blank decodes to some three bytes, its neighbours intact.
    const Bytes bytes = decodeBase64("TWFuTW uTWFu");
    // Twelve characters, the blank included, make three groups and so nine bytes; bytes 3 to 5
    // come from "TW u" and stay unchecked.
    ASSERT_EQ(bytes.size(), 9u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{'M', 'a', 'n'}));
    EXPECT_EQ(Bytes(bytes.begin() + 6, bytes.end()), (Bytes{'M', 'a', 'n'}));
}

}  // namespace
