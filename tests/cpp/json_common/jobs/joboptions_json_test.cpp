/*
 * Checks the JSON conversion of JobOptions in both directions from two tables of cases. A reading
 * row goes through value_to and, when its text is an object, through jobOptionsFromJson too, and
 * both must give the same record. A writing row is compared as text, then converted back.
 */
#include "json_common/jobs/joboptions_json.hpp"

#include <gtest/gtest.h>

#include "cpp/json_common/json_expect.hpp"
#include "support/naming/case_name.hpp"

namespace {

struct ReadCase {
    const char* name;
    const char* text;
    JobOptions expected;
};

class JobOptionsReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(JobOptionsReader, OnlyJsonTrueSetsAnOption) {
    const auto& c = GetParam();
    EXPECT_EQ(JsonExpect::read<JobOptions>(c.text), c.expected);
    // get_object needs a value that holds an object, so the bare "true" row is checked through
    // value_to alone.
    if (const auto v = boost::json::parse(c.text); v.is_object()) {
        EXPECT_EQ(jobOptionsFromJson(v.get_object()), c.expected);
    }
}

// Expected pairs are bypass_queue, then discard_result_data. In "one_set" the unknown key changes
// nothing, which leaves {false, true}.
INSTANTIATE_TEST_SUITE_P(
    Defects, JobOptionsReader,
    ::testing::Values(ReadCase{"not_an_object", "true", {}}, ReadCase{"empty", "{}", {}},
                      ReadCase{"both_true", R"({"bypass_queue":true,"discard_result_data":true})", {true, true}},
                      ReadCase{"string_true", R"({"bypass_queue":"true"})", {}},
                      ReadCase{"number_one", R"({"discard_result_data":1})", {}},
                      ReadCase{"explicit_false", R"({"bypass_queue":false})", {}},
                      ReadCase{"one_set", R"({"discard_result_data":true,"other":true})", {false, true}}),
    ByRowName{});

struct WriteCase {
    const char* name;
    JobOptions options;
    const char* text;
};

class JobOptionsWriter : public ::testing::TestWithParam<WriteCase> {};

TEST_P(JobOptionsWriter, WritesOnlyTheSetOptionsAndRoundTrips) {
    const auto& c = GetParam();
    // The comparison is exact, so key order counts: bypass_queue comes first when both are set.
    EXPECT_EQ(JsonExpect::write(c.options), c.text);
    // An option left out of the JSON has to read back as false.
    EXPECT_EQ(boost::json::value_to<JobOptions>(boost::json::value_from(c.options)), c.options);
}

INSTANTIATE_TEST_SUITE_P(
    All, JobOptionsWriter,
    ::testing::Values(WriteCase{"none", {}, "{}"}, WriteCase{"bypass", {true, false}, R"({"bypass_queue":true})"},
                      WriteCase{"discard", {false, true}, R"({"discard_result_data":true})"},
                      WriteCase{"both", {true, true}, R"({"bypass_queue":true,"discard_result_data":true})"}),
    ByRowName{});

}  // namespace
