#include "session/detail/oversized_reply_scan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/naming/case_name.hpp"

namespace {

const std::string ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Numbers, texts and objects, as a long list of resources has them.
std::string longPart() {
    std::string part = "[";
    for (int i = 0; i < 1000; ++i) {
        if (i > 0) part += ',';
        part += R"({"resource_id":"wave-)" + std::to_string(i) + R"(","size":)" + std::to_string(i * 1000) +
                R"(,"header":{"x":[1.5,-2e3,null,true]}})";
    }
    return part + "]";
}
const std::string LONG_PART = longPart();

struct ScanCase {
    const char* name;
    std::string message;
    // The request the message answers, as the scan finds it.
    std::optional<std::string> id;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanOfASkippedMessage : public ::testing::TestWithParam<ScanCase> {};

// Whatever pieces the message is skipped in: a split key, value or number must not change what
// is found.
TEST_P(ScanOfASkippedMessage, FindsTheTopLevelRequestIdInAnyPieces) {
    const ScanCase& c = GetParam();
    OversizedReplyScan scan;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, c.message.size()}) {
        std::optional<boost::json::string> found;
        for (std::size_t at = 0; at < c.message.size(); at += piece) {
            const std::string_view part = std::string_view(c.message).substr(at, piece);
            EXPECT_FALSE(scan.feed(part, false).has_value());
        }
        found = scan.feed({}, true);
        ASSERT_EQ(found.has_value(), c.id.has_value()) << "pieces of " << piece;
        if (c.id) {
            EXPECT_EQ(std::string(*found), *c.id) << "pieces of " << piece;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ScanOfASkippedMessage,
    ::testing::Values(
        ScanCase{"IdFirst", R"({"request_id":")" + ID + R"(","type":"REPLY","resources":)" + LONG_PART + "}", ID},
        ScanCase{"IdAfterTheLongPart",
                 R"({"type":"REPLY","status":"SUCCESS","resources":)" + LONG_PART + R"(,"request_id":")" + ID + "\"}",
                 ID},
        ScanCase{"KindAfterTheLongPart", R"({"request_id":")" + ID + R"(","x":)" + LONG_PART + R"(,"type":"REPLY"})",
                 ID},
        ScanCase{"IdWithSpacesAndComments",
                 "{ /* head */ \"request_id\" :\n \"" + ID + "\" , \"type\":\"REPLY\", \"data\": \"" +
                     std::string(5000, 'x') + "\" }",
                 ID},
        ScanCase{"AnEventNamesNoCall", R"({"type":"EVENT","request_id":")" + ID + R"(","x":)" + LONG_PART + "}",
                 std::nullopt},
        ScanCase{"AWholeMessageOfNoKind", R"({"request_id":")" + ID + R"(","x":)" + LONG_PART + "}", std::nullopt},
        ScanCase{"OnlyANestedId",
                 R"({"type":"REPLY","resources":[{"request_id":")" + ID + R"("}],"x":)" + LONG_PART + "}",
                 std::nullopt},
        ScanCase{"IdAsAValueNotAKey",
                 R"({"type":"REPLY","name":"request_id","other":")" + ID + R"(","x":)" + LONG_PART + "}", std::nullopt},
        ScanCase{"ALongerKey", R"({"type":"REPLY","request_id_x":")" + ID + R"(","x":)" + LONG_PART + "}",
                 std::nullopt},
        ScanCase{"ANumber", R"({"type":"REPLY","request_id":12,"x":)" + LONG_PART + "}", std::nullopt},
        ScanCase{"AnIdTooLongToBeOurs",
                 R"({"type":"REPLY","request_id":")" + std::string(65, 'a') + R"(","x":)" + LONG_PART + "}",
                 std::nullopt},
        ScanCase{"TwoIds",
                 R"({"type":"REPLY","request_id":")" + ID + R"(","x":)" + LONG_PART + R"(,"request_id":"other"})",
                 std::nullopt},
        ScanCase{"BrokenAfterTheIdBeforeTheKind", R"({"request_id":")" + ID + R"(","x":[1,2,}})" + LONG_PART, ID},
        ScanCase{"BrokenAfterTheIdOfAnEvent", R"({"type":"EVENT","request_id":")" + ID + R"(","x":[1,2,}})" + LONG_PART,
                 std::nullopt},
        ScanCase{"BrokenBeforeTheId", R"({"type":"REPLY","x":[1,2,}},"request_id":")" + ID + "\"}", std::nullopt},
        ScanCase{"NotAnObject", LONG_PART, std::nullopt}),
    ByRowName{});

TEST(ScanOfASkippedMessage, StartsAfreshWithEachMessage) {
    OversizedReplyScan scan;
    EXPECT_FALSE(scan.feed(R"({"x":[1,2,}})", true).has_value());
    EXPECT_FALSE(scan.feed(R"({"type":"REPLY","request_id":"a","x":)", false).has_value());
    EXPECT_EQ(scan.feed("[1]}", true), boost::json::string("a"));
    EXPECT_EQ(scan.feed(R"({"request_id":"b","type":"REPLY"})", true), boost::json::string("b"));
}

}  // namespace
