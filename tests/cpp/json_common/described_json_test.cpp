/*
 * Checks the generic strict reader and writer, which work from Boost.Describe metadata, on two
 * small local structures, one nested in a vector of the other. The reader visits members in the
 * order of their description and throws for the first bad one, wherever the keys stand in the
 * text. Extra keys are ignored, and the writer emits description order.
 */
#include <gtest/gtest.h>

#include "json_common/described_json.hpp"
#include "support/naming/case_name.hpp"

namespace {

struct Inner {
    std::string uri;
    double gain;
};
// The empty list means no base classes. The order of the names here sets the order of checking and
// writing, and a member left out would be invisible to both.
BOOST_DESCRIBE_STRUCT(Inner, (), (uri, gain))

struct Outer {
    double duration;
    std::uint64_t index;
    bool enabled;
    std::vector<Inner> inner;
};
BOOST_DESCRIBE_STRUCT(Outer, (), (duration, index, enabled, inner))

struct Case {
    const char* name;
    const char* text;
    boost::json::error expected;
};

class StrictReader : public ::testing::TestWithParam<Case> {};

TEST_P(StrictReader, FirstBadMemberInDescriptionOrderDecides) {
    const auto& c = GetParam();
    try {
        // The returned value is dropped, since this call has to throw; the handler then compares
        // the code exactly.
        DescribedJson::readStrict<Outer>(boost::json::parse(c.text));
        FAIL() << c.name;
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::system::error_code(c.expected)) << c.name << ": " << e.what();
    }
}

// In {"duration":"x"} three later members are missing too, but duration is checked first, so
// not_number wins over size_mismatch. The unsigned index accepts no fraction, no negative number
// and not 18446744073709551616.0, which is 2^64, one above its largest value. Nested rows report
// the same codes as the top level.
INSTANTIATE_TEST_SUITE_P(
    Defects, StrictReader,
    ::testing::Values(
        Case{"not_object", "[]", boost::json::error::not_object},
        Case{"missing_first", R"({"index":1,"enabled":true,"inner":[]})", boost::json::error::size_mismatch},
        Case{"bad_first_before_missing_later", R"({"duration":"x"})", boost::json::error::not_number},
        Case{"fraction_for_unsigned", R"({"duration":1,"index":1.5,"enabled":true,"inner":[]})",
             boost::json::error::not_exact},
        Case{"two_pow_64_for_unsigned", R"({"duration":1,"index":18446744073709551616.0,"enabled":true,"inner":[]})",
             boost::json::error::not_exact},
        Case{"negative_for_unsigned", R"({"duration":1,"index":-1,"enabled":true,"inner":[]})",
             boost::json::error::not_exact},
        Case{"bool_kind", R"({"duration":1,"index":1,"enabled":1,"inner":[]})", boost::json::error::not_bool},
        Case{"nested_missing", R"({"duration":1,"index":1,"enabled":true,"inner":[{"uri":"a"}]})",
             boost::json::error::size_mismatch},
        Case{"nested_not_array", R"({"duration":1,"index":1,"enabled":true,"inner":{}})",
             boost::json::error::not_array}),
    ByRowName{});

TEST(StrictReader, IgnoresExtraKeysAndRoundTrips) {
    // The keys are in reverse order with an extra one on both levels, and gain is an integer,
    // which the double member accepts and writes back as 2E0.
    auto v = boost::json::parse(
        R"({"extra":0,"inner":[{"gain":2,"uri":"MAIN:1:POT","more":null}],"enabled":false,"index":7,"duration":0.5})");
    Outer o = DescribedJson::readStrict<Outer>(v);
    EXPECT_EQ(o.duration, 0.5);
    EXPECT_EQ(o.index, 7u);
    ASSERT_EQ(o.inner.size(), 1u);
    EXPECT_EQ(o.inner[0].uri, "MAIN:1:POT");
    EXPECT_EQ(boost::json::serialize(DescribedJson::write(o)),
              R"({"duration":5E-1,"index":7,"enabled":false,"inner":[{"uri":"MAIN:1:POT","gain":2E0}]})");
}

}  // namespace
