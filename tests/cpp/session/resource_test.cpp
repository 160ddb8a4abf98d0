/*
 * Checks the value type that describes a resource, and the Base64 coding its data pieces are
 * measured in. Resources are built empty, from an id and type, or from a filled information
 * struct, and then read back through the accessors. The encoding rows run both ways, while the
 * decoding rows feed text that breaks off, where the decoder keeps what it has so far.
 */
#include "session/resource.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_common/base64.hpp"
#include "support/naming/case_name.hpp"

namespace {

// Only the type has an undefined value here; sub type and creator start at ordinary ones, so they
// cannot show that a resource is empty.
TEST(Resource, EmptyResourceIsInvalidWithEveryFieldEmpty) {
    const Resource empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.getId(), "");
    EXPECT_EQ(empty.getType(), ResourceTypeEnum::UNDEFINED);
    EXPECT_EQ(empty.info.sub_type, ResourceSubTypeEnum::DEFAULT);
    EXPECT_EQ(empty.info.created_by, ResourceCreatedByEnum::CLIENT);
    EXPECT_EQ(empty.getSize(), 0u);
    EXPECT_EQ(empty.info.header, nullptr);
}

TEST(Resource, KnownOnlyByIdAndType) {
    const Resource resource("abc", ResourceTypeEnum::WAVE);
    EXPECT_TRUE(resource.isValid());
    EXPECT_EQ(resource.getId(), "abc");
    EXPECT_EQ(resource.getType(), ResourceTypeEnum::WAVE);
    EXPECT_EQ(resource.getName(), "");
    EXPECT_EQ(resource.getSize(), 0u);
}

TEST(Resource, AccessorsReadTheInformation) {
    ResourceInfo info;
    info.resource_id = "r1";
    info.type = ResourceTypeEnum::JOB_RESULT;
    info.name = "result";
    info.created = "2026-01-01T10:00:00";
    info.updated = "2026-01-02T11:00:00";
    info.size = 1234;
    info.header = std::make_shared<boost::json::value>(boost::json::object{{"k", 1}});
    // The struct is moved from here, so the checks below compare with literals and not with its
    // fields.
    const Resource resource(std::move(info));
    EXPECT_EQ(resource.getId(), "r1");
    EXPECT_EQ(resource.getType(), ResourceTypeEnum::JOB_RESULT);
    EXPECT_EQ(resource.getName(), "result");
    EXPECT_EQ(resource.getCreationDate(), "2026-01-01T10:00:00");
    EXPECT_EQ(resource.getLastUpdatedDate(), "2026-01-02T11:00:00");
    EXPECT_EQ(resource.getSize(), 1234u);
    ASSERT_NE(resource.info.header, nullptr);
}

TEST(Resource, FullPieceIsHalfAMebibyteOfBase64) {
    // The limit is 384 * 1024, a multiple of 3: 131072 groups of three bytes become four
    // characters each, 524288 in all, with no padding.
    EXPECT_EQ(Resource::DATA_CHUNK_SIZE_LIMIT, 393216u);
    const std::string piece(Resource::DATA_CHUNK_SIZE_LIMIT, 'x');
    EXPECT_EQ(Base64::encode(piece.data(), piece.size()).size(), 524288u);
}

// Strings rather than C strings, because the bytes may include a zero.
struct EncodeCase {
    const char* name;
    std::string bytes;
    std::string text;
};

class Base64Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Base64Encode, StandardAlphabetWithPadding) {
    EXPECT_EQ(Base64::encode(GetParam().bytes.data(), GetParam().bytes.size()), GetParam().text);
    const std::vector<char> back = Base64::decodeLeading(GetParam().text);
    EXPECT_EQ(std::string(back.begin(), back.end()), GetParam().bytes);
}

// The last row gives its length, as the literal would otherwise end at the zero byte. Its five
// bytes make one full group, "//4A", and a rest of two, "Pj8=".
INSTANTIATE_TEST_SUITE_P(Resource, Base64Encode,
                         testing::Values(EncodeCase{"Empty", "", ""}, EncodeCase{"OneByte", "f", "Zg=="},
                                         EncodeCase{"TwoBytes", "fo", "Zm8="}, EncodeCase{"ThreeBytes", "foo", "Zm9v"},
                                         EncodeCase{"SixBytes", "foobar", "Zm9vYmFy"},
                                         EncodeCase{"HighBytes", std::string("\xff\xfe\x00\x3e\x3f", 5), "//4APj8="}),
                         ByRowName{});

struct DecodeCase {
    const char* name;
    std::string text;
    std::string bytes;
};

class Base64Decode : public testing::TestWithParam<DecodeCase> {};

// Broken input is no error here: the decoder returns the bytes completed before the stop and
// ignores what follows, even if it is valid Base64.
TEST_P(Base64Decode, KeepsWhatCameBeforeTheFirstStop) {
    const std::vector<char> bytes = Base64::decodeLeading(GetParam().text);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), GetParam().bytes);
}

// Each character carries 6 bits and only whole bytes count: a tail of two has 12 bits and gives
// one byte, three have 18 and give two, and a single one gives none. So "Zm9vYg" is "foo" plus
// "b".
INSTANTIATE_TEST_SUITE_P(Resource, Base64Decode,
                         testing::Values(DecodeCase{"StopsAtPadding", "Zm9v=Zm9v", "foo"},
                                         DecodeCase{"StopsAtForeignCharacter", "Zm9v*Zm9v", "foo"},
                                         DecodeCase{"StopsAtLineBreak", "Zm9v\nYmFy", "foo"},
                                         DecodeCase{"TwoCharacterTailGivesOneByte", "Zm9vYg", "foob"},
                                         DecodeCase{"ThreeCharacterTailGivesTwoBytes", "Zm9vYmE", "fooba"},
                                         DecodeCase{"LoneCharacterGivesNothing", "Zm9vY", "foo"},
                                         DecodeCase{"NothingDecodable", "=abc", ""}, DecodeCase{"Empty", "", ""}),
                         ByRowName{});

}  // namespace
