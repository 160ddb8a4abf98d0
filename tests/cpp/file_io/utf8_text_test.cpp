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

// The bytes of a text whose characters are all below U+0100, as Latin-1 writes them.
std::string asLatin1(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            bytes += text[i];
        } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
            bytes += static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        } else {
            return "(a character beyond Latin-1)";
        }
    }
    return bytes;
}

TEST_P(Utf8Repair, KeepsAWellFormedTextAndReadsAnyOtherAsLatin1Throughout) {
    const RepairCase& c = GetParam();
    const std::string read = Utf8Text::withLatin1Fallback(c.text);
    EXPECT_EQ(read, c.read);
    EXPECT_TRUE(Utf8Text::isWellFormed(read));
    // A name that was not UTF-8 can be told back: its Latin-1 bytes are the file's.
    if (!Utf8Text::isWellFormed(c.text)) {
        EXPECT_EQ(asLatin1(read), c.text);
    }
    EXPECT_EQ(Utf8Text::shown(c.text), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Repair,
    testing::Values(RepairCase{"Empty", "", "", ""}, RepairCase{"Ascii", "wave.bin", "wave.bin", "wave.bin"},
                    RepairCase{"AlreadyUtf8", "Messung_\xC3\xA4.dat", "Messung_\xC3\xA4.dat", "Messung_\xC3\xA4.dat"},
                    RepairCase{"Latin1", "Messung_\xE4.dat", "Messung_\xC3\xA4.dat", "Messung_\\xe4.dat"},
                    RepairCase{"Latin1HighAndLow", "\xFF\x80", "\xC3\xBF\xC2\x80", "\\xff\\x80"},
                    // Latin-1 "A-circumflex, micro sign, -, micro sign": the first two bytes also form
                    // a UTF-8 sequence, which is no reason to read them so.
                    RepairCase{"Latin1WithAPairThatLooksLikeUtf8", "\xC2\xB5-\xB5", "\xC3\x82\xC2\xB5-\xC2\xB5",
                               "\xC2\xB5-\\xb5"},
                    RepairCase{"Latin1CapitalBeforeADegreeSign", "Probe_\xC4\xB0_\xFC.dat",
                               "Probe_\xC3\x84\xC2\xB0_\xC3\xBC.dat", "Probe_\xC4\xB0_\\xfc.dat"},
                    RepairCase{"CutShortSequence", "\xE2\x84", "\xC3\xA2\xC2\x84", "\\xe2\\x84"},
                    RepairCase{"Surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", "\\xed\\xa0\\x80"}),
    ByRowName{});

}  // namespace
