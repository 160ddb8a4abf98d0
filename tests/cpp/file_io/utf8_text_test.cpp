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

struct RepairCase {
    const char* name;
    std::string text;
    // As read with Latin-1 for what is not UTF-8, and as shown in a message.
    std::string read;
    std::string shown;
};

void PrintTo(const RepairCase& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Repair : public testing::TestWithParam<RepairCase> {};

TEST_P(Utf8Repair, KeepsWhatIsWellFormedAndTreatsTheRestByteByByte) {
    const RepairCase& c = GetParam();
    EXPECT_EQ(Utf8Text::withLatin1Fallback(c.text), c.read);
    EXPECT_TRUE(Utf8Text::isWellFormed(Utf8Text::withLatin1Fallback(c.text)));
    EXPECT_EQ(Utf8Text::shown(c.text), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Repair,
    testing::Values(RepairCase{"Empty", "", "", ""}, RepairCase{"Ascii", "wave.bin", "wave.bin", "wave.bin"},
                    RepairCase{"AlreadyUtf8", "Messung_\xC3\xA4.dat", "Messung_\xC3\xA4.dat", "Messung_\xC3\xA4.dat"},
                    RepairCase{"Latin1", "Messung_\xE4.dat", "Messung_\xC3\xA4.dat", "Messung_\\xe4.dat"},
                    RepairCase{"Latin1HighAndLow", "\xFF\x80", "\xC3\xBF\xC2\x80", "\\xff\\x80"},
                    RepairCase{"MixedWithUtf8", "\xC2\xB5-\xB5", "\xC2\xB5-\xC2\xB5", "\xC2\xB5-\\xb5"},
                    RepairCase{"CutShortSequence", "\xE2\x84", "\xC3\xA2\xC2\x84", "\\xe2\\x84"},
                    RepairCase{"Surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", "\\xed\\xa0\\x80"}),
    ByRowName{});

}  // namespace
