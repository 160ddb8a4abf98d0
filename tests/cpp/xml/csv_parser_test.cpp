/*
 * Drives the semicolon-separated number parser from a single cell up to whole tables. Most tests
 * take one row of a case list, hand the parser a text and a table that it writes into, and check
 * the return value first; the resulting values are compared only where the read is expected to
 * succeed. Three table readers are covered: parse() fills columns that already have their size,
 * parseWave() reads a given count of values per list, and parseWaveVariable() builds the table
 * from the text alone. Values put in beforehand show what a call wrote and what it left alone.
 */
#include "xml/csv_parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sample_serializable.hpp"
#include "support/naming/case_name.hpp"

namespace {

using Table = std::vector<std::vector<double>>;
constexpr double INF = std::numeric_limits<double>::infinity();
// A marker that none of the case texts contains, so finding it after a call proves that the slot
// was not written. It is exactly representable as a double, which makes comparing with == sound.
constexpr double UNTOUCHED = -777.0;

// ---- single values ----

struct ValueCase {
    const char* name;
    std::string field;
    bool valid;
    // Read only when valid is true; the rejected rows carry 0 as a filler.
    double expected;
};

class CsvValue : public testing::TestWithParam<ValueCase> {};

// The result variable starts at the marker, so a rejected field must both return false and leave
// the caller's number as it was. A parser that stored a partial result, such as 1.5 from "1.5x",
// would fail here even if it returned false.
TEST_P(CsvValue, AcceptsWholeGeneralNumbersOnly) {
    const auto& c = GetParam();
    double value = UNTOUCHED;
    ASSERT_EQ(parseCsvValue(c.field, value), c.valid);
    if (!c.valid) {
        EXPECT_EQ(value, UNTOUCHED) << "a rejected field stores nothing";
    } else if (std::isnan(c.expected)) {
        // NaN compares unequal even to itself, so an equality check could not pass for this row.
        EXPECT_TRUE(std::isnan(value));
    } else {
        EXPECT_EQ(value, c.expected);
    }
}

// Blanks, tabs and a carriage return around a number are dropped, but what remains must be a
// number to its last character: "1 5" and "0x10" fail although each begins with a digit.
// Out-of-range values are refused too, so "1e400" does not become infinity and "1e-400" does not
// become zero, while infinity spelled out as a word is accepted.
INSTANTIATE_TEST_SUITE_P(
    Fields, CsvValue,
    testing::Values(ValueCase{"Plain", "1.5", true, 1.5},
                    ValueCase{"PaddedWithBlankAndCarriageReturn", " 1.5\r", true, 1.5},
                    ValueCase{"Tabs", "\t-2\t", true, -2.0}, ValueCase{"Exponent", "1e3", true, 1000.0},
                    ValueCase{"NotANumber", "nan", true, std::nan("")}, ValueCase{"MinusInfinity", "-inf", true, -INF},
                    ValueCase{"InfinityWord", "Infinity", true, INF}, ValueCase{"PlusSign", "+1", false, 0},
                    ValueCase{"CommaDecimal", "1,5", false, 0}, ValueCase{"Hexadecimal", "0x10", false, 0},
                    ValueCase{"TrailingLetter", "1.5x", false, 0}, ValueCase{"InnerBlank", "1 5", false, 0},
                    ValueCase{"Empty", "", false, 0}, ValueCase{"BlanksOnly", "  ", false, 0},
                    ValueCase{"BeyondDoubleRange", "1e400", false, 0},
                    ValueCase{"BelowDoubleRange", "1e-400", false, 0}),
    ByRowName{});

TEST(CsvValue, CommaDecimalLocaleChangesNothing) {
    xml_test::ScopedCommaLocale locale;
    if (!locale.active()) {
        GTEST_SKIP() << "no comma-decimal locale (de_DE) is installed";
    }
    // Under a comma-decimal locale, functions such as strtod would stop at the dot and read "2.5"
    // as 2. Getting 2.5 here, and a refusal of "2,5", shows that the parser does not follow the
    // process locale.
    double value = 0.0;
    EXPECT_TRUE(parseCsvValue("2.5", value));
    EXPECT_EQ(value, 2.5);
    EXPECT_FALSE(parseCsvValue("2,5", value));
}

// ---- lines and cells ----

TEST(CsvParser, NextLineSkipsLineBreaksAndKeepsCarriageReturnsInside) {
    Table table;
    // The leading "\r\n\n" is skipped as line breaks. The first line then runs to the next "\n"
    // and keeps its trailing carriage return, giving "a;b\r". The blank line is skipped in the
    // same way, and the "\r" between c and d does not split the second line.
    const char* text = "\r\n\na;b\r\n\nc\rd\n";
    CsvParser parser(table, text);
    std::string_view line;
    ASSERT_TRUE(parser.getNextLine(line));
    EXPECT_EQ(line, "a;b\r");
    ASSERT_TRUE(parser.getNextLine(line));
    EXPECT_EQ(line, "c\rd");
    EXPECT_FALSE(parser.getNextLine(line));
    EXPECT_EQ(line, "c\rd") << "no line leaves the argument alone";
}

TEST(CsvParser, NullTextReadsAsEmpty) {
    Table table;
    CsvParser parser(table, nullptr);
    std::string_view line;
    EXPECT_FALSE(parser.getNextLine(line));
    // An empty text is a valid variable table with no lists, so this succeeds although there is no
    // line to fetch.
    EXPECT_TRUE(parser.parseWaveVariable());
    EXPECT_TRUE(table.empty());
}

TEST(CsvParser, TokenizeKeepsEmptyAndUntrimmedCells) {
    using V = std::vector<std::string_view>;
    // A cell lies on both sides of each semicolon, so n semicolons give n + 1 cells: two give
    // three here, the last one empty. Blanks stay in the cell, and an empty line still gives one
    // empty cell.
    EXPECT_EQ(CsvParser::tokenize("a; b;"), (V{"a", " b", ""}));
    EXPECT_EQ(CsvParser::tokenize(""), (V{""}));
    EXPECT_EQ(CsvParser::tokenize("abc"), (V{"abc"}));
    EXPECT_EQ(CsvParser::tokenize(";;"), (V{"", "", ""}));
}

// ---- data tables ----

struct DataCase {
    const char* name;
    std::string text;
    // Sets the number of columns and also the number of rows to read, since parse() takes its row
    // count from the size of the table and not from the text.
    std::vector<std::size_t> column_sizes;
    bool ok;
    Table expected;  // checked only when ok
};

// Builds the table that parse() expects: one column per size, each slot holding the marker. A
// column that the text does not cover can then be told from one that was written.
Table sizedTable(const std::vector<std::size_t>& sizes) {
    Table table;
    for (std::size_t size : sizes) {
        table.emplace_back(size, UNTOUCHED);
    }
    return table;
}

// Three header lines of three cells each. A data table needs all three before its first row, and
// their cell counts must agree.
const std::string HEADER3 = "t;u;v\ns;V;A\nd;d;d\n";

class CsvDataTable : public testing::TestWithParam<DataCase> {};

TEST_P(CsvDataTable, ReadsExpectedRowsIntoPresizedColumns) {
    const auto& c = GetParam();
    Table table = sizedTable(c.column_sizes);
    CsvParser parser(table, c.text.c_str());
    // The mismatch rows print to standard error; capturing keeps that out of the test log. The
    // capture has to be ended before ASSERT_EQ can return, because googletest allows only one at a
    // time.
    testing::internal::CaptureStderr();
    const bool ok = parser.parse();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(ok, c.ok);
    if (c.ok) {
        EXPECT_EQ(table, c.expected);
    }
    // Runs for failed parses as well: a failed call may leave values behind, but the column
    // lengths must still be those the caller set.
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].size(), c.column_sizes[i]) << "parse never resizes a column";
    }
}

const double U = UNTOUCHED;

// The sizes decide how much text is read. With {1, 1, 1} a second line such as "not;a;row" is
// never looked at, while {2, 2, 2} with a single data line fails because the second row is
// missing. Extra fields are tolerated in the last row only; in an earlier row the next value would
// not start where a new line is expected.
INSTANTIATE_TEST_SUITE_P(
    Tables, CsvDataTable,
    testing::Values(
        DataCase{"TwoRows", HEADER3 + "1;2;3\n4;5;6\n", {2, 2, 2}, true, {{1, 4}, {2, 5}, {3, 6}}},
        DataCase{"CarriageReturnLineFeeds", "t;u\r\ns;V\r\nd;d\r\n1;2\r\n3; 4 \r\n", {2, 2}, true, {{1, 3}, {2, 4}}},
        DataCase{"FourthColumnLeftAlone", HEADER3 + "1;2;3\n", {1, 1, 1, 1}, true, {{1}, {2}, {3}, {U}}},
        DataCase{"NoRowsReadsNothing", HEADER3 + "garbage", {0, 0, 0}, true, {{}, {}, {}}},
        DataCase{"TextAfterLastRowIgnored", HEADER3 + "1;2;3\nnot;a;row\n", {1, 1, 1}, true, {{1}, {2}, {3}}},
        DataCase{"ExtraFieldsInLastRow", HEADER3 + "1;2;3;9", {1, 1, 1}, true, {{1}, {2}, {3}}},
        DataCase{"NoLineFeedAtEnd", HEADER3 + "1;2;3", {1, 1, 1}, true, {{1}, {2}, {3}}},
        DataCase{"ExtraFieldsInEarlierRow", HEADER3 + "1;2;3;9\n4;5;6\n", {2, 2, 2}, false, {}},
        DataCase{"TooFewFields", HEADER3 + "1;2\n", {1, 1, 1}, false, {}},
        DataCase{"EmptyLineBetweenRows", HEADER3 + "1;2;3\n\n4;5;6\n", {2, 2, 2}, false, {}},
        DataCase{"TextEndsBeforeLastRow", HEADER3 + "1;2;3\n", {2, 2, 2}, false, {}},
        DataCase{"InvalidValue", HEADER3 + "1;x;3\n", {1, 1, 1}, false, {}},
        DataCase{"EmptyField", HEADER3 + "1;;3\n", {1, 1, 1}, false, {}},
        DataCase{"MissingHeaderLine", "t;u\ns;V\n", {1, 1}, false, {}},
        DataCase{"HeaderCountsDiffer", "a;b;c\na;b;c\na;b\n1;2;3\n", {1, 1, 1}, false, {}},
        DataCase{"MoreHeaderCellsThanColumns", HEADER3 + "1;2;3\n", {1, 1}, false, {}},
        DataCase{"NoColumnsAtAll", HEADER3, {}, false, {}},
        // A column shorter than the first would be written past its end.
        DataCase{"ShorterLaterColumn", HEADER3 + "1;2;3\n4;5;6\n", {2, 1, 2}, false, {}}),
    ByRowName{});

TEST(CsvDataTable, HeaderMismatchIsReportedOnStandardError) {
    // Two ways to the same message: with three columns the third header line has just two cells,
    // and with two columns the header lines agree on three cells but the table has no third
    // column.
    for (const std::vector<std::size_t>& sizes : {std::vector<std::size_t>{1, 1, 1}, std::vector<std::size_t>{1, 1}}) {
        Table table = sizedTable(sizes);
        const std::string text = sizes.size() == 3 ? "a;b;c\na;b;c\na;b\n1;2;3\n" : HEADER3 + "1;2;3\n";
        CsvParser parser(table, text.c_str());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(parser.parse());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "column size mismatch\n");
    }
}

// ---- fixed wave tables ----

struct WaveCase {
    const char* name;
    std::string text;
    std::size_t lists;
    std::size_t count;
    bool ok;
    Table expected;
};

class CsvFixedWaveTable : public testing::TestWithParam<WaveCase> {};

TEST_P(CsvFixedWaveTable, ReadsOneWaveOfCountValuesPerList) {
    const auto& c = GetParam();
    // Each list starts with five values, more than any successful case asks for, so old values
    // left behind the new ones would show: after a count of 3, {1, 2, 3} must stand alone without
    // trailing nines.
    Table table(c.lists, std::vector<double>{9, 9, 9, 9, 9});
    CsvParser parser(table, c.text.c_str());
    ASSERT_EQ(parser.parseWave(c.count), c.ok);
    if (c.ok) {
        EXPECT_EQ(table, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, CsvFixedWaveTable,
    testing::Values(WaveCase{"TwoWaves", "h\nh\n1;2;3\n4;5;6\n", 2, 3, true, {{1, 2, 3}, {4, 5, 6}}},
                    WaveCase{"NoListsReadsNoData", "h\nh\nxyz", 0, 3, true, {}},
                    WaveCase{"CountZeroEmptiesEveryList", "h\nh\n", 2, 0, true, {{}, {}}},
                    WaveCase{"MissingHeader", "h\n", 1, 1, false, {}},
                    WaveCase{"ShortWave", "h\nh\n1;2\n4;5;6\n", 2, 3, false, {}},
                    WaveCase{"LongWave", "h\nh\n1;2;3;4\n4;5;6\n", 2, 3, false, {}},
                    // Two lists of a million values cannot come from a dozen characters: refused
                    // before any list grows.
                    WaveCase{"CountBeyondText", "h\nh\n1;2;3\n", 2, 1000000, false, {}}),
    ByRowName{});

TEST(CsvFixedWaveTable, CountBeyondTextLeavesListsUntouched) {
    Table table(2, std::vector<double>{9});
    CsvParser parser(table, "h\nh\n1;2;3\n");
    // With two lists the number of values, 2 * max, does not fit in size_t. A size check that let
    // the product wrap could accept this count, so the refusal has to come without relying on it,
    // and before either list is touched.
    EXPECT_FALSE(parser.parseWave(std::numeric_limits<std::size_t>::max()));
    EXPECT_EQ(table, (Table{{9}, {9}}));
}

// ---- variable wave tables ----

struct VariableCase {
    const char* name;
    std::string text;
    bool ok;
    Table expected;
};

class CsvVariableWaveTable : public testing::TestWithParam<VariableCase> {};

TEST_P(CsvVariableWaveTable, ReplacesTableByOneListPerNonEmptyLine) {
    const auto& c = GetParam();
    // These two lists must be gone after a successful read, even for an empty text, whose result
    // is an empty table.
    Table table{{42.0}, {43.0}};
    CsvParser parser(table, c.text.c_str());
    ASSERT_EQ(parser.parseWaveVariable(), c.ok);
    if (c.ok) {
        EXPECT_EQ(table, c.expected);
    }
}

// A carriage return ends a line here, unlike in getNextLine(), so "1;2\r3\r\n" gives two lists.
// Empty fields are dropped, which makes ";" a line with an empty list, whereas an empty line gives
// no list at all. A field of blanks is not empty: it is parsed as a number and fails.
INSTANTIATE_TEST_SUITE_P(Tables, CsvVariableWaveTable,
                         testing::Values(VariableCase{"EmptyFieldsAndLinesSkipped", "1;;2\n\n3", true, {{1, 2}, {3}}},
                                         VariableCase{"SemicolonOnlyGivesEmptyList", ";\n4;5;", true, {{}, {4, 5}}},
                                         VariableCase{"CarriageReturnEndsALine", "1;2\r3\r\n", true, {{1, 2}, {3}}},
                                         VariableCase{"EmptyText", "", true, {}},
                                         VariableCase{"OnlyLineBreaks", "\n\r\n", true, {}},
                                         VariableCase{"PaddedValues", " 1 ;\t2", true, {{1, 2}}},
                                         VariableCase{"LineOfBlanksFails", "1\n   \n2", false, {}},
                                         VariableCase{"InvalidValueFails", "1;x", false, {}}),
                         ByRowName{});

// ---- the allocation bound ----

struct FitCase {
    const char* name;
    std::size_t rows;
    std::size_t columns;
    std::size_t text_length;
    bool fits;
};

class CsvFitsInText : public testing::TestWithParam<FitCase> {};

// n values need at least n digits and n - 1 separators, so 2 rows of 2 columns need 4 + 3 = 7
// characters and 6 are too few. No values need no text, and a product of rows and columns that
// overflows must count as not fitting.
TEST_P(CsvFitsInText, NeedsOneCharacterAndOneSeparatorPerValue) {
    const auto& c = GetParam();
    EXPECT_EQ(CsvParser::fitsInText(c.rows, c.columns, c.text_length), c.fits);
}

constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();

INSTANTIATE_TEST_SUITE_P(Bounds, CsvFitsInText,
                         testing::Values(FitCase{"NoRows", 0, 5, 0, true}, FitCase{"NoColumns", 5, 0, 0, true},
                                         FitCase{"ExactlyEnough", 2, 2, 7, true},
                                         FitCase{"OneCharacterShort", 2, 2, 6, false},
                                         FitCase{"ProductOverflows", MAX, MAX, MAX, false},
                                         FitCase{"HugeRowsShortText", MAX / 2, 1, 100, false},
                                         FitCase{"EmptyText", 1, 1, 0, false}),
                         ByRowName{});

}  // namespace
