/*
 * Checks an error from its making to its text: which variant alternative each constructor argument
 * becomes, how codes and names map to each other, and how parameters are put into a message
 * template. The formatting tests mostly call format_with_dynamic_params directly, with one table
 * of templates that must give a text and one of templates that must raise FormatError; both use
 * FormatCase rows. The last test goes through a whole ErrorObject and expects the formatter class
 * and the object's own accessor to give the same text.
 */
#include "json_common/logging/error_object.hpp"

#include <gtest/gtest.h>

#include <boost/json/string_view.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "json_common/logging/error_code_enum.hpp"
#include "json_common/logging/error_formatters.hpp"
#include "support/naming/case_name.hpp"

namespace {

TEST(ErrorObject, SuccessValueIsNoneWithItsText) {
    ErrorObject ok;
    EXPECT_TRUE(ok.isNone());
    EXPECT_EQ(ok.getMessageFormatted(), "no error occoured");
    ErrorObject copy = ok;
    EXPECT_EQ(copy.getErrorCodeEnum(), ErrorCodeEnum::NONE);
    EXPECT_EQ(copy.getMessageFormatString(), "no error occoured");
    EXPECT_TRUE(copy.getMessageParameters().empty());
}

TEST(ErrorObject, ConstructorMapsArgumentsByKind) {
    const char* pointer = "ptr";
    std::string owned = "owned";
    std::string_view view = "view";
    boost::json::string_view jsonView = "json";
    // The expected indexes are 0 bool, 1 double, 2 std::int64_t, 3 std::uint64_t and 4
    // std::string. Smaller signed integers such as the short widen to index 2. A const char*
    // converts to bool by a built-in conversion, so index 4 for the pointer and the literal shows
    // that text does not end up as true.
    ErrorObject e(ErrorCodeEnum::INVALID_PARAMETER, "t", 5, true, 0.5, std::uint64_t{7}, pointer, "literal",
                  std::move(owned), view, jsonView, short{-2});
    const auto& p = e.getMessageParameters();
    // Must stop the test on a mismatch, because the lines below index up to p[9]. Ten parameters
    // are kept here although formatting takes at most six: the constructor does not apply that
    // limit.
    ASSERT_EQ(p.size(), 10u);
    EXPECT_EQ(p[0].index(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(p[0]), 5);
    EXPECT_EQ(p[1].index(), 0u);
    EXPECT_EQ(p[2].index(), 1u);
    EXPECT_EQ(p[3].index(), 3u);
    for (int i : {4, 5, 6, 7, 8}) EXPECT_EQ(p[i].index(), 4u) << i;
    EXPECT_EQ(std::get<std::string>(p[4]), "ptr");
    EXPECT_EQ(std::get<std::string>(p[5]), "literal");
    EXPECT_EQ(std::get<std::string>(p[6]), "owned");
    EXPECT_EQ(std::get<std::string>(p[8]), "json");
    EXPECT_EQ(p[9].index(), 2u);
}

TEST(ErrorCodeNames, LookupsRunOverTheTable) {
    // Pins the table's size, so adding or removing a code means changing this number too.
    EXPECT_EQ(ERROR_CODE_NAMES.size(), 75u);
    EXPECT_EQ(errorCodeName(ErrorCodeEnum::CONNECTION_WAS_CLOSED), "CONNECTION_WAS_CLOSED");
    EXPECT_EQ(static_cast<std::uint64_t>(ErrorCodeEnum::CONNECTION_WAS_CLOSED), 0x1004u);
    // A number missing from the table still gets a name, whereas a name missing from it gives an
    // empty optional. Name lookup is exact: another case or a missing last letter finds nothing.
    EXPECT_EQ(errorCodeName(std::uint64_t{0x1FFF}), "UNKNOWN_ERR");
    EXPECT_EQ(errorCodeFromName("UNKNOWN_ERR"), ErrorCodeEnum::UNKNOWN_ERR);
    EXPECT_EQ(static_cast<std::uint64_t>(ErrorCodeEnum::UNKNOWN_ERR), 195948557u);
    EXPECT_FALSE(errorCodeFromName("connection_was_closed").has_value());
    EXPECT_FALSE(errorCodeFromName("CONNECTION_WAS_CLOSE").has_value());
    // Ties each stored length to its name and each name to its value. Two rows with the same name
    // but different values would fail here, as the lookup can return only one of them.
    for (const auto& row : ERROR_CODE_NAMES) {
        EXPECT_EQ(std::string_view(row.name).size(), row.length);
        EXPECT_EQ(errorCodeFromName(row.name), static_cast<ErrorCodeEnum>(row.value));
    }
    EXPECT_EQ(static_cast<std::uint64_t>(ErrorCodeEnum::POTENTIOSTAT_SWITCH_ON_ISSUE), 0x100004u);
    EXPECT_EQ(static_cast<std::uint64_t>(ErrorCodeEnum::ID_NOT_FOUND), 0x4010u);
}

struct FormatCase {
    std::string templ;
    std::vector<ErrorParameter> params;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase. The cut at 80 bytes matters because one template in the failure table is 5000 times
// 8, or 40000, bytes long.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.templ.substr(0, 80) << (c.templ.size() > 80 ? "..." : "");
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

class Formatting : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formatting, SubstitutesLikeTheStandardFormatter) {
    const auto& c = GetParam();
    EXPECT_EQ(format_with_dynamic_params(c.templ, c.params), c.expected);
}

using P = std::vector<ErrorParameter>;
// g++ 12 at -O3 takes the rows' text prepended to a temporary string for a copy of over 2^63
// bytes (a false positive of its -Wrestrict on std::string's insert); the table is as written.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Without parameters the template comes back as it is, doubled braces included; with one, "{{"
// becomes "{". Seven parameters give an error text as the result, not an exception. A plain double
// takes the shorter notation: 100000.0 is "1e+05", five characters against six, but 123456.0 stays
// "123456". By default a width pads text on the right and numbers on the left. Sixteen fields of
// 4096 bytes make 65536, exactly the 64 KiB allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Formatting,
    ::testing::Values(
        FormatCase{"value {0} and {1}", P{std::int64_t{5}, std::string("x")}, "value 5 and x"},
        FormatCase{"untouched {0} {{ }}", P{}, "untouched {0} {{ }}"},
        FormatCase{"{0} {{literal}}", P{std::string("a")}, "a {literal}"},
        FormatCase{"{}-{}", P{std::int64_t{1}, std::int64_t{2}}, "1-2"},
        FormatCase{"{1}{0}", P{std::int64_t{1}, std::int64_t{2}}, "21"},
        FormatCase{
            "{0}{1}{2}{3}{4}{5}",
            P{std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4}, std::int64_t{5}, std::int64_t{6}},
            "123456"},
        FormatCase{"x", P{true, true, true, true, true, true, true},
                   "Error: Too many parameters (7 > 6). Format string: 'x'"},
        FormatCase{"{}", P{0.1}, "0.1"}, FormatCase{"{}", P{0.0001}, "1e-04"}, FormatCase{"{}", P{100000.0}, "1e+05"},
        FormatCase{"{}", P{1.0}, "1"}, FormatCase{"{}", P{123456.0}, "123456"}, FormatCase{"{}", P{true}, "true"},
        FormatCase{"{:x}", P{std::int64_t{255}}, "ff"}, FormatCase{"{:#X}", P{std::uint64_t{255}}, "0XFF"},
        FormatCase{"{:>5}", P{std::string("ab")}, "   ab"}, FormatCase{"{:5}", P{std::string("ab")}, "ab   "},
        FormatCase{"{:*^6}", P{std::string("ab")}, "**ab**"}, FormatCase{"{:.2f}", P{3.14159}, "3.14"},
        FormatCase{"{:.15e}", P{1000.0}, "1.000000000000000e+03"}, FormatCase{"{:+}", P{std::int64_t{3}}, "+3"},
        FormatCase{"{:05}", P{std::int64_t{-42}}, "-0042"}, FormatCase{"{:6}", P{std::int64_t{42}}, "    42"},
        FormatCase{"{:.3}", P{std::string("abcdef")}, "abc"}, FormatCase{"{:d}", P{true}, "1"},
        FormatCase{"{}", P{std::numeric_limits<double>::infinity()}, "inf"}, FormatCase{"{:E}", P{1.5}, "1.500000E+00"},
        FormatCase{"{:g}", P{0.00001234}, "1.234e-05"},
        FormatCase{"{}", P{std::int64_t{-9223372036854775807LL - 1}}, "-9223372036854775808"},
        FormatCase{"{}", P{std::uint64_t{18446744073709551615ULL}}, "18446744073709551615"},
        // Fields may make up to 64 KiB beyond the text parameters, and a long parameter shown once
        // costs only itself.
        FormatCase{repeated("{0:4096}", 16), P{std::int64_t{7}}, repeated(std::string(4095, ' ') + "7", 16)},
        FormatCase{"[{}]", P{std::string(100000, 'p')}, "[" + std::string(100000, 'p') + "]"}),
    [](const auto& row) { return caseName(row.index, row.param.templ + " " + row.param.expected); });
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

class FormatFailure : public ::testing::TestWithParam<FormatCase> {};

// A row's `expected` names the error text where more than one failure could be the cause.
TEST_P(FormatFailure, RaisesTheFormatError) {
    const auto& c = GetParam();
    try {
        (void)format_with_dynamic_params(c.templ, c.params);
        // Records the failure when the call returns normally. An exception of another type is not
        // caught below and fails the test through GoogleTest.
        ADD_FAILURE() << "no FormatError for " << c.templ.substr(0, 80);
    } catch (const ErrorFormatters::FormatError& e) {
        // An empty `expected` accepts any FormatError, whatever its text.
        if (!c.expected.empty()) {
            EXPECT_EQ(e.what(), c.expected) << c.templ.substr(0, 80);
        }
    }
}

// The limit is 64 KiB plus the size of the text parameters. "{0}{0}{0}" with 40000 bytes would
// make 120000, while 65536 + 40000 allows 105536.
const std::string TOO_LONG = "format error: the fields would add more than 64 KiB to the text parameters";

// Each row needs at least one parameter, since a template without any is returned unparsed and
// could not fail. Rejected here are an index past the last parameter, automatic and numbered
// fields mixed in one template, named fields, a width taken from another parameter, and options
// that do not suit the value's type. Sixteen wide fields fill the 64 KiB exactly, so the "{0}"
// after them goes over by one byte. Four of the emoji-filled fields would also just fit; the fifth
// does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFailure,
    ::testing::Values(FormatCase{"{1}", P{std::int64_t{1}}, ""}, FormatCase{"{", P{std::int64_t{1}}, ""},
                      FormatCase{"}", P{std::int64_t{1}}, ""}, FormatCase{"{0", P{std::int64_t{1}}, ""},
                      FormatCase{"{:x}", P{std::string("s")}, ""}, FormatCase{"{:+}", P{true}, ""},
                      FormatCase{"{}{1}", P{std::int64_t{1}, std::int64_t{2}}, ""},
                      FormatCase{"{:.2}", P{std::int64_t{1}}, ""}, FormatCase{"{:q}", P{1.0}, ""},
                      FormatCase{"{0:{1}}", P{std::int64_t{1}, std::int64_t{2}}, ""},
                      FormatCase{"{a}", P{std::int64_t{1}}, ""}, FormatCase{"{:99999999999}", P{std::int64_t{1}}, ""},
                      // Each field within the width bound, but together far beyond the template:
                      // 40 kB of "{:4096}" made a text of 20 MB.
                      FormatCase{repeated("{0:4096}", 5000), P{std::uint64_t{1}}, TOO_LONG},
                      FormatCase{repeated("{0:4096}", 16) + "{0}", P{std::int64_t{7}}, TOO_LONG},
                      // The bound counts bytes: a fill of four bytes makes 16 KiB of one field.
                      FormatCase{repeated("{0:\U0001F600^4096}", 5), P{std::string()}, TOO_LONG},
                      FormatCase{"{0}{0}{0}", P{std::string(40000, 'p')}, TOO_LONG}),
    [](const auto& row) { return "case" + std::to_string(row.index); });

TEST(Formatting, FormatErrorTextNamesTheKind) {
    try {
        // The braces make a one-element parameter list holding a bool. A sign option is refused
        // for it, and the message has to name that type.
        format_with_dynamic_params("{:+}", {true});
        FAIL();
    } catch (const ErrorFormatters::FormatError& e) {
        EXPECT_STREQ(e.what(), "format error: format-spec contains invalid formatting options for 'bool'");
    }
}

TEST(Formatting, DefaultFormatterAndAccessorAgree) {
    ErrorObject e(ErrorCodeEnum::CONNECTION_DNS_ERROR, "dns error: {0}", "host:1");
    ErrorFormatters::DefaultErrorFormatter f;
    // Calling through the base reference checks that the override is reached by way of the
    // abstract interface.
    const ErrorFormatters::AbstractFormatter& base = f;
    EXPECT_EQ(base.getFormatted(e), "dns error: host:1");
    EXPECT_EQ(e.getMessageFormatted(), "dns error: host:1");
}

}  // namespace
