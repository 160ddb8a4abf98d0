#include "file_io/utf8_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/naming/case_name.hpp"

namespace {

struct Utf8Case {
    const char* name;
    std::string text;
    bool wellFormed;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Check : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Check, TellsWellFormedFromMalformed) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(Utf8Text::isWellFormed(c.text), c.wellFormed);
    // The same inside a longer ASCII run, where whole words are skipped: the verdict must not
    // depend on where the sequence falls.
    for (std::size_t lead = 1; lead <= 9; ++lead) {
        EXPECT_EQ(Utf8Text::isWellFormed(std::string(lead, 'a') + c.text + "bcdefghij"), c.wellFormed) << lead;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Check,
    testing::Values(
        Utf8Case{"Empty", "", true}, Utf8Case{"Ascii", "voltage", true}, Utf8Case{"TwoBytes", "micro \xC2\xB5", true},
        Utf8Case{"ThreeBytes", "\xE2\x84\xA6", true}, Utf8Case{"FourBytes", "\xF0\x9F\x94\x8B", true},
        Utf8Case{"LastCodePoint", "\xF4\x8F\xBF\xBF", true}, Utf8Case{"LastBeforeSurrogates", "\xED\x9F\xBF", true},
        Utf8Case{"ByteFF", "volt\xFF", false}, Utf8Case{"ByteC0Overlong", "\xC0\x80", false},
        Utf8Case{"ByteC1Overlong", "\xC1\xBF", false}, Utf8Case{"ThreeByteOverlong", "\xE0\x9F\xBF", false},
        Utf8Case{"FourByteOverlong", "\xF0\x8F\xBF\xBF", false}, Utf8Case{"Surrogate", "\xED\xA0\x80", false},
        Utf8Case{"BeyondTheLastCodePoint", "\xF4\x90\x80\x80", false}, Utf8Case{"LeadF5", "\xF5\x80\x80\x80", false},
        Utf8Case{"LoneContinuation", "\x80", false}, Utf8Case{"CutShort", "\xE2\x84", false},
        Utf8Case{"ContinuationMissing", "\xE2\x84 ", false}),
    ByRowName{});

}  // namespace
