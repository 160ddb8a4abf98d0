/*
 * Checks the optional drift correction entry of a JSON object. The reader returns a value only for
 * an exact known name and an empty optional for everything else in its table, without raising an
 * error. The writer changes an object that already exists, so its tests also watch the
 * neighbouring member and the position of the entry.
 */
#include "json_common/job_parameters/drift_correction_json.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include "support/naming/case_name.hpp"

namespace {

struct ReadCase {
    const char* name;
    const char* text;
    std::optional<DriftCorrection> expected;
};

class DriftCorrectionReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DriftCorrectionReader, OnlyExactNamesCount) {
    const auto& c = GetParam();
    EXPECT_EQ(readOptionalDriftCorrection(boost::json::parse(c.text).as_object()), c.expected);
}

// A lower-case name, an unknown name, a number and null are all treated like a missing key, so a
// caller cannot tell bad input from absent input.
INSTANTIATE_TEST_SUITE_P(Defects, DriftCorrectionReader,
                         ::testing::Values(ReadCase{"missing", R"({})", std::nullopt},
                                           ReadCase{"full", R"({"drift_correction":"FULL"})", DriftCorrection::FULL},
                                           ReadCase{"dc_only", R"({"drift_correction":"DC_ONLY"})",
                                                    DriftCorrection::DC_ONLY},
                                           ReadCase{"off", R"({"drift_correction":"OFF"})", DriftCorrection::OFF},
                                           ReadCase{"lower_case", R"({"drift_correction":"off"})", std::nullopt},
                                           ReadCase{"number", R"({"drift_correction":2})", std::nullopt},
                                           ReadCase{"null", R"({"drift_correction":null})", std::nullopt},
                                           ReadCase{"unknown", R"({"drift_correction":"SOME"})", std::nullopt}),
                         ByRowName{});

struct WriteCase {
    const char* name;
    std::optional<DriftCorrection> drift;
    const char* text;
};

class DriftCorrectionWriter : public ::testing::TestWithParam<WriteCase> {};

TEST_P(DriftCorrectionWriter, WritesTheNameOrNothing) {
    const auto& c = GetParam();
    // Starts with an old value in front of another member, so that replacing it in place differs
    // visibly from appending a new entry.
    boost::json::object o{{"drift_correction", "stale"}, {"bias", 1}};
    // The row without a value starts without the key, so it shows that the writer adds nothing; it
    // does not show what happens to an entry already there.
    if (!c.drift) o.erase("drift_correction");
    writeOptionalDriftCorrection(o, c.drift);
    EXPECT_EQ(boost::json::serialize(o), c.text);
}

// DC_ONLY takes over the place of "stale", ahead of bias. The value 9 has no name and is written
// as FULL, so it would read back as FULL.
INSTANTIATE_TEST_SUITE_P(All, DriftCorrectionWriter,
                         ::testing::Values(WriteCase{"empty", std::nullopt, R"({"bias":1})"},
                                           WriteCase{"replaces_in_place", DriftCorrection::DC_ONLY,
                                                     R"({"drift_correction":"DC_ONLY","bias":1})"},
                                           WriteCase{"off", DriftCorrection::OFF,
                                                     R"({"drift_correction":"OFF","bias":1})"},
                                           WriteCase{"unknown_value", static_cast<DriftCorrection>(9),
                                                     R"({"drift_correction":"FULL","bias":1})"}),
                         ByRowName{});

TEST(DriftCorrection, KeyConstant) {
    // The tables above spell the key out, so this ties the shared constant to the same text.
    EXPECT_EQ(DRIFT_CORRECTION_KEY, "drift_correction");
}

}  // namespace
