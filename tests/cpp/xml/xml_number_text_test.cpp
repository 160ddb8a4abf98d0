/*
 * Table-driven checks of turning numbers into text and back, followed by queries that read numbers
 * out of tinyxml2 elements. Each parameterized test takes a table row with an input and its
 * expected outcome; the two reading tables share one row type and one comparison, so reading a
 * leading number and reading a whole text can be set side by side. The last two tests work on real
 * documents: one covers the result codes for absent and unreadable numbers, the other writes the
 * same values before and after a switch to a comma-decimal locale. There the reference texts must
 * be written before the switch.
 */
#include "xml/xml_number_text.hpp"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "sample_serializable.hpp"
#include "support/naming/case_name.hpp"

namespace {

namespace N = VXml::XmlNumberText;

struct FormatCase {
    const char* name;
    double value;
    // Up to 17 significant digits, enough to tell any two doubles apart, with trailing zeros
    // dropped: 0.1 shows its rounding as 0.10000000000000001, while 1.5 stays 1.5.
    const char* precise;
    // The fewest characters that still read back as the same double, so the notation may change:
    // 100000 takes six characters and 1e+05 only five.
    const char* shortest;
};

class XmlNumberFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(XmlNumberFormat, WritesPreciseAndShortestForms) {
    const auto& c = GetParam();
    EXPECT_EQ(N::precise(c.value), c.precise);
    EXPECT_EQ(N::shortest(c.value), c.shortest);
}

INSTANTIATE_TEST_SUITE_P(Values, XmlNumberFormat,
                         testing::Values(FormatCase{"One", 1.0, "1", "1"}, FormatCase{"OneAndAHalf", 1.5, "1.5", "1.5"},
                                         FormatCase{"OneTenth", 0.1, "0.10000000000000001", "0.1"},
                                         FormatCase{"SmallExponent", 0.0001, "0.0001", "1e-04"},
                                         FormatCase{"LargeExponent", 1e20, "1e+20", "1e+20"},
                                         FormatCase{"HundredThousand", 100000.0, "100000", "1e+05"},
                                         FormatCase{"Negative", -2.25, "-2.25", "-2.25"},
                                         FormatCase{"Infinity", std::numeric_limits<double>::infinity(), "inf", "inf"}),
                         ByRowName{});

struct ParseCase {
    const char* name;
    const char* text;
    // Empty means that no number was read, which differs from reading zero: "0x" gives 0.0 in one
    // table below and nothing in the other.
    std::optional<double> expected;
};

void expectRead(const std::optional<double>& parsed, const ParseCase& c) {
    // Has to be the fatal form: it leaves this function on a mismatch, so an empty result is never
    // dereferenced below.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (c.expected) {
        // NaN compares unequal to itself, so an equality check would fail even for the right
        // result.
        if (std::isnan(*c.expected)) {
            EXPECT_TRUE(std::isnan(*parsed));
        } else {
            // Exact on purpose of the tables, with no tolerance; infinities compare equal here,
            // and so do 0.0 and -0.0, so the sign of a zero is not checked.
            EXPECT_EQ(*parsed, *c.expected);
        }
    }
}

class XmlNumberParse : public testing::TestWithParam<ParseCase> {};

TEST_P(XmlNumberParse, ReadsLikeTheCLibraryInTheCLocale) {
    expectRead(N::parse(GetParam().text), GetParam());
}

constexpr double INF = std::numeric_limits<double>::infinity();

// Reading stops at the first character that cannot continue the number and keeps what came before:
// "4.25xyz" gives 4.25, and "0x" and "0x-1" both give the 0 before the x. Out-of-range input is
// still a number, going to infinity or zero. Only a text with no number at its start, or a null
// pointer, gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, XmlNumberParse,
    testing::Values(ParseCase{"Plain", "1.5", 1.5}, ParseCase{"LeadingWhiteSpace", " \t\n2.5", 2.5},
                    ParseCase{"PlusSign", "+3", 3.0}, ParseCase{"MinusSign", "-3e2", -300.0},
                    ParseCase{"TrailingTextIgnored", "4.25xyz", 4.25}, ParseCase{"CommaEndsTheNumber", "1,5", 1.0},
                    ParseCase{"Hexadecimal", "0x10", 16.0}, ParseCase{"HexadecimalWithoutDigits", "0x", 0.0},
                    ParseCase{"Infinity", "-inf", -INF}, ParseCase{"NotANumber", "nan", std::nan("")},
                    ParseCase{"Overflow", "1e400", INF}, ParseCase{"NegativeOverflow", "-1e400", -INF},
                    ParseCase{"Underflow", "1e-400", 0.0}, ParseCase{"HugeExponent", "1e308000", INF},
                    ParseCase{"Letters", "abc", std::nullopt}, ParseCase{"Empty", "", std::nullopt},
                    ParseCase{"SignOnly", "-", std::nullopt}, ParseCase{"Null", nullptr, std::nullopt},
                    ParseCase{"TwoSigns", "--1", std::nullopt}, ParseCase{"PlusThenMinus", "+-1", std::nullopt},
                    ParseCase{"MinusAfterHexPrefix", "0x-1", 0.0}),
    ByRowName{});

class XmlNumberParseWhole : public testing::TestWithParam<ParseCase> {};

TEST_P(XmlNumberParseWhole, ReadsOneNumberAndNothingElse) {
    expectRead(N::parseWhole(GetParam().text), GetParam());
}

// White space may stand on both sides, but any other remainder refuses the text: "2V" leaves V and
// "0x" leaves x, so both give nothing. Overflow is no refusal here either, and "1e400" is
// infinity.
INSTANTIATE_TEST_SUITE_P(
    Texts, XmlNumberParseWhole,
    testing::Values(ParseCase{"Plain", "1.5", 1.5}, ParseCase{"WhiteSpaceAround", " \t-2.5e1\n ", -25.0},
                    ParseCase{"Hexadecimal", "0x10", 16.0}, ParseCase{"Infinity", "-inf", -INF},
                    ParseCase{"NotANumber", "nan", std::nan("")}, ParseCase{"Overflow", "1e400", INF},
                    ParseCase{"DecimalComma", "1,5", std::nullopt}, ParseCase{"Unit", "2V", std::nullopt},
                    ParseCase{"TwoNumbers", "1 2", std::nullopt},
                    ParseCase{"HexadecimalWithoutDigits", "0x", std::nullopt},
                    ParseCase{"Letters", "abc", std::nullopt}, ParseCase{"Empty", "", std::nullopt},
                    ParseCase{"Blank", " ", std::nullopt}, ParseCase{"TwoSigns", "--1", std::nullopt}),
    ByRowName{});

TEST(XmlNumberText, QueriesReportMissingAndUnreadableLikeTinyxml2) {
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(R"(<e a="2.5" b="x"><inner/></e>)"), tinyxml2::XML_SUCCESS);
    tinyxml2::XMLElement* e = doc.RootElement();
    // A value found nowhere in the document, so that a write by a failing query would show.
    double value = 7.0;
    // The root's first child is an element, so the root has no text of its own; a null element is
    // reported with the same code.
    EXPECT_EQ(N::queryText(e, &value), tinyxml2::XML_NO_TEXT_NODE);
    EXPECT_EQ(N::queryText(nullptr, &value), tinyxml2::XML_NO_TEXT_NODE);
    EXPECT_EQ(N::queryAttribute(e, "missing", &value), tinyxml2::XML_NO_ATTRIBUTE);
    EXPECT_EQ(N::queryAttribute(e, "b", &value), tinyxml2::XML_WRONG_ATTRIBUTE_TYPE);
    EXPECT_EQ(value, 7.0) << "a failed query leaves the value alone";
    EXPECT_EQ(N::queryAttribute(e, "a", &value), tinyxml2::XML_SUCCESS);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(N::attributeOr(e, "b", -1.0), -1.0);
    tinyxml2::XMLElement* text = e->InsertNewChildElement("t");
    text->SetText("abc");
    EXPECT_EQ(N::queryText(text, &value), tinyxml2::XML_CAN_NOT_CONVERT_TEXT);
    EXPECT_EQ(N::textOr(text, 3.0), 3.0);
}

// The host program may run under a comma-decimal locale; the texts must not notice.
TEST(XmlNumberText, CommaDecimalLocaleChangesNoTextWrittenOrRead) {
    tinyxml2::XMLDocument expected_doc;
    tinyxml2::XMLElement* expected = expected_doc.NewElement("e");
    N::setText(expected, 0.1);
    N::setAttribute(expected, "p", 1.5);
    N::setShortestAttribute(expected, "s", 2.5e-7);

    xml_test::ScopedCommaLocale locale;
    if (!locale.active()) {
        // Skipping returns from the test, so the checks below run only with the comma locale in
        // force.
        GTEST_SKIP() << "no comma-decimal locale (de_DE) is installed";
    }
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* e = doc.NewElement("e");
    N::setText(e, 0.1);
    N::setAttribute(e, "p", 1.5);
    N::setShortestAttribute(e, "s", 2.5e-7);
    EXPECT_STREQ(e->GetText(), expected->GetText());
    EXPECT_STREQ(e->Attribute("p"), "1.5");
    EXPECT_STREQ(e->Attribute("s"), "2.5e-07");

    double value = 0.0;
    ASSERT_EQ(N::queryText(e, &value), tinyxml2::XML_SUCCESS);
    EXPECT_EQ(value, 0.1);
    ASSERT_EQ(N::queryAttribute(e, "p", &value), tinyxml2::XML_SUCCESS);
    EXPECT_EQ(value, 1.5);
    // A reader that followed the locale would give 1.5 here.
    EXPECT_EQ(N::parse("1,5"), 1.0) << "a comma never becomes a decimal mark";
}

}  // namespace
