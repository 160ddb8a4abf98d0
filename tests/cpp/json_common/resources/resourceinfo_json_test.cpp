/*
 * Checks how resource metadata is converted between JSON and its object form. Table rows cover the
 * reader's fallback for the enums and the size, and later tests cover full output, the optional
 * header document and unknown enum values. A size that is numeric but not exactly representable is
 * the one defect here that throws rather than falling back.
 */
#include "json_common/resources/resourceinfo_json.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "cpp/json_common/json_expect.hpp"
#include "support/naming/case_name.hpp"

namespace {

struct ReadCase {
    const char* name;
    const char* text;
    ResourceTypeEnum type;
    ResourceSubTypeEnum sub_type;
    ResourceCreatedByEnum created_by;
    std::uint64_t size;
    // When set, the four expected values before it are only placeholders and are not compared.
    std::optional<boost::json::error> raises;
};

class ResourceInfoReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ResourceInfoReader, FallsBackPerMemberExceptForInexactSize) {
    const auto& c = GetParam();
    if (c.raises) {
        JsonExpect::expectThrows<ResourceInfo>(c.text, *c.raises);
        // No object exists after a failed read, so there is nothing left to compare.
        return;
    }
    const auto info = JsonExpect::read<ResourceInfo>(c.text);
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.sub_type, c.sub_type);
    EXPECT_EQ(info.created_by, c.created_by);
    EXPECT_EQ(info.size, c.size);
}

using T = ResourceTypeEnum;
using S = ResourceSubTypeEnum;
using C = ResourceCreatedByEnum;
constexpr auto NOT_EXACT = boost::json::error::not_exact;

// Enum names must match exactly, including case: "job" falls back to CLIENT, and the number 6 is
// not taken as an enum value. A size that is no JSON number reads as 0, even the string "4096". A
// number must fit an unsigned 64-bit integer without loss: 4096.0 passes, but -1, 1.5 and 2 to the
// power of 64, one more than the maximum, are refused.
INSTANTIATE_TEST_SUITE_P(
    Defects, ResourceInfoReader,
    ::testing::Values(
        ReadCase{"not_an_object", R"("x")", T::UNDEFINED, S::DEFAULT, C::CLIENT, 0, {}},
        ReadCase{"all_names",
                 R"({"type":"JOB_RESULT","sub_type":"DATASET_AC","created_by":"JOB"})",
                 T::JOB_RESULT,
                 S::DATASET_AC,
                 C::JOB,
                 0,
                 {}},
        ReadCase{"unknown_type_name", R"({"type":"MOVIE"})", T::UNDEFINED, S::DEFAULT, C::CLIENT, 0, {}},
        ReadCase{"created_by_lower_case", R"({"created_by":"job"})", T::UNDEFINED, S::DEFAULT, C::CLIENT, 0, {}},
        ReadCase{"type_as_number", R"({"type":6})", T::UNDEFINED, S::DEFAULT, C::CLIENT, 0, {}},
        ReadCase{"size_integer", R"({"size":4096})", T::UNDEFINED, S::DEFAULT, C::CLIENT, 4096, {}},
        ReadCase{"size_integral_double", R"({"size":4096.0})", T::UNDEFINED, S::DEFAULT, C::CLIENT, 4096, {}},
        ReadCase{"size_string", R"({"size":"4096"})", T::UNDEFINED, S::DEFAULT, C::CLIENT, 0, {}},
        ReadCase{"size_null", R"({"size":null})", T::UNDEFINED, S::DEFAULT, C::CLIENT, 0, {}},
        ReadCase{"size_negative", R"({"size":-1})", T::UNDEFINED, S::DEFAULT, C::CLIENT, 0, NOT_EXACT},
        ReadCase{"size_fraction", R"({"size":1.5})", T::UNDEFINED, S::DEFAULT, C::CLIENT, 0, NOT_EXACT},
        ReadCase{"size_double_two_pow_64", R"({"size":1.8446744073709551616e19})", T::UNDEFINED, S::DEFAULT, C::CLIENT,
                 0, NOT_EXACT}),
    ByRowName{});

TEST(ResourceInfoJson, WritesTenMembersInOrderAndReadsThemBack) {
    ResourceInfo info;
    info.resource_id = "r1";
    info.type = ResourceTypeEnum::JOB_RESULT;
    info.sub_type = ResourceSubTypeEnum::DATASET_AC;
    info.created_by = ResourceCreatedByEnum::JOB;
    info.job_id = "j1";
    info.name = "result";
    info.created = "2024-01-01T00:00:00";
    info.updated = "2024-01-02T00:00:00";
    info.size = 4096;
    // The header is arbitrary JSON held through a shared pointer, and it is embedded in the output
    // as an object, not as a quoted string.
    info.header = std::make_shared<boost::json::value>(boost::json::parse(R"({"a":[1,2]})"));
    const auto v = boost::json::value_from(info);
    EXPECT_EQ(boost::json::serialize(v),
              R"({"resource_id":"r1","type":"JOB_RESULT","sub_type":"DATASET_AC","created_by":"JOB","job_id":"j1",)"
              R"("name":"result","created":"2024-01-01T00:00:00","updated":"2024-01-02T00:00:00","size":4096,)"
              R"("header":{"a":[1,2]}})");

    const auto back = boost::json::value_to<ResourceInfo>(v);
    EXPECT_EQ(back.resource_id, "r1");
    EXPECT_EQ(back.type, ResourceTypeEnum::JOB_RESULT);
    EXPECT_EQ(back.sub_type, ResourceSubTypeEnum::DATASET_AC);
    EXPECT_EQ(back.created_by, ResourceCreatedByEnum::JOB);
    EXPECT_EQ(back.job_id, "j1");
    EXPECT_EQ(back.name, "result");
    EXPECT_EQ(back.created, "2024-01-01T00:00:00");
    EXPECT_EQ(back.updated, "2024-01-02T00:00:00");
    EXPECT_EQ(back.size, 4096u);
    // Must be an assertion that stops the test, because the next line dereferences the pointer.
    ASSERT_TRUE(back.header);
    // Compares the documents behind the pointers, as the two pointers need not be equal after a
    // round trip.
    EXPECT_EQ(*back.header, *info.header);
}

TEST(ResourceInfoJson, NullHeaderReadsAsNoneAndWritesNull) {
    const auto info = JsonExpect::read<ResourceInfo>(R"({"header":null})");
    // JSON null becomes an empty pointer, not a pointer to a null value, and the writer turns the
    // empty pointer back into null.
    EXPECT_FALSE(info.header);
    EXPECT_TRUE(boost::json::value_from(info).at("header").is_null());
}

TEST(ResourceInfoJson, UnknownEnumValuesAreWrittenAsTheUnspecifiedNames) {
    ResourceInfo info;
    // None of the three casts below yields a value that the writer has a name for. It then writes
    // the same names that the reader falls back to, so the output stays readable.
    info.type = static_cast<ResourceTypeEnum>(42);
    info.sub_type = static_cast<ResourceSubTypeEnum>(-1);
    info.created_by = static_cast<ResourceCreatedByEnum>(9);
    const auto v = boost::json::value_from(info);
    EXPECT_EQ(v.at("type"), boost::json::value("UNDEFINED"));
    EXPECT_EQ(v.at("sub_type"), boost::json::value("DEFAULT"));
    EXPECT_EQ(v.at("created_by"), boost::json::value("CLIENT"));
}

TEST(ResourceInfoJson, CopiesShareTheHeader) {
    const auto info = JsonExpect::read<ResourceInfo>(R"({"header":{"x":1}})");
    const ResourceInfo copy = info;
    // Comparing addresses shows that copying does not clone the document. A change made through
    // one copy's header would be visible in the other.
    EXPECT_EQ(copy.header.get(), info.header.get());
}

}  // namespace
