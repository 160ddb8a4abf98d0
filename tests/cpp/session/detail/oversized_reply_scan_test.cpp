/*
 * Checks OversizedReplyScan, which reads a message that is being skipped and finds out which
 * request it answers and whether it is a reply or a job's end. Pieces go in through feed(); the
 * call whose second argument is true ends the message and returns the finding, and the following
 * call starts a new message. The table runs each message through several piece sizes, and the last
 * test feeds different messages to one scan.
 */
#include "session/detail/oversized_reply_scan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/naming/case_name.hpp"

namespace {

const std::string ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Numbers, texts and objects, as a long list of resources has them.
std::string longPart() {
    // Builds a valid array of 1000 objects, from "wave-0" with size 0 to "wave-999" with size
    // 999000. That is about 77000 characters, so even pieces of 4096 cut it many times.
    std::string part = "[";
    for (int i = 0; i < 1000; ++i) {
        // A comma goes before every object but the first; a stray one would make the JSON invalid
        // and turn the well-formed rows into broken ones.
        if (i > 0) part += ',';
        part += R"({"resource_id":"wave-)" + std::to_string(i) + R"(","size":)" + std::to_string(i * 1000) +
                R"(,"header":{"x":[1.5,-2e3,null,true]}})";
    }
    return part + "]";
}
const std::string LONG_PART = longPart();

using Kind = OversizedReplyScan::Kind;

struct ScanCase {
    const char* name;
    std::string message;
    // The request the message answers, as the scan finds it.
    std::optional<std::string> id;
    // Compared only in rows that expect an id, so the others leave the default.
    Kind kind = Kind::REPLY;
};

// GoogleTest calls this to print a parameter; the name alone keeps the long message out of the
// output.
void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanOfASkippedMessage : public ::testing::TestWithParam<ScanCase> {};

// Whatever pieces the message is skipped in: a split key, value or number must not change what
// is found.
TEST_P(ScanOfASkippedMessage, FindsTheTopLevelRequestIdInAnyPieces) {
    const ScanCase& c = GetParam();
    // One scan serves all four rounds, so each round also shows that the end of the previous one
    // left nothing behind.
    OversizedReplyScan scan;
    // With pieces of 1 every token is split, and with 7 the quoted key "request_id", 12 characters
    // long, never fits in one piece. The last size passes the message whole.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, c.message.size()}) {
        for (std::size_t at = 0; at < c.message.size(); at += piece) {
            const std::string_view part = std::string_view(c.message).substr(at, piece);
            // Nothing may be reported before the end, even once id and kind are known, because a
            // later duplicate key can still change them.
            EXPECT_FALSE(scan.feed(part, false).has_value());
        }
        // The empty last piece adds no text and only marks the end.
        const std::optional<OversizedReplyScan::Skipped> found = scan.feed({}, true);
        ASSERT_EQ(found.has_value(), c.id.has_value()) << "pieces of " << piece;
        if (c.id) {
            EXPECT_EQ(std::string(found->requestId), *c.id) << "pieces of " << piece;
            EXPECT_EQ(found->kind, c.kind) << "pieces of " << piece;
        }
    }
}

// An id counts only as a text value of the top level key, and an id of 65 characters is refused. A
// whole message needs a kind of REPLY or JOB_DONE to give a result. A message that breaks off is
// judged by what came before: with an id and no complete kind it counts as a REPLY, so the request
// is still found, but after EVENT, or before any id, it gives nothing.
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
        ScanCase{"AJobsEnd", R"({"type":"JOB_DONE","request_id":")" + ID + R"(","result":)" + LONG_PART + "}", ID,
                 Kind::JOB_DONE},
        ScanCase{"AJobsEndWithTheIdLast",
                 R"({"type":"JOB_DONE","result":)" + LONG_PART + R"(,"request_id":")" + ID + "\"}", ID, Kind::JOB_DONE},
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
        // A key given twice is read as the message would be, had it been read: the last one counts.
        ScanCase{"TwoIds",
                 R"({"type":"REPLY","request_id":"other","x":)" + LONG_PART + R"(,"request_id":")" + ID + "\"}", ID},
        ScanCase{"TwoIdsTheLastNoText",
                 R"({"type":"REPLY","request_id":")" + ID + R"(","x":)" + LONG_PART + R"(,"request_id":7})",
                 std::nullopt},
        ScanCase{"TwoKindsTheLastAReply",
                 R"({"type":"EVENT","request_id":")" + ID + R"(","x":)" + LONG_PART + R"(,"type":"REPLY"})", ID},
        ScanCase{"TwoKindsTheLastAnEvent",
                 R"({"type":"REPLY","request_id":")" + ID + R"(","x":)" + LONG_PART + R"(,"type":"EVENT"})",
                 std::nullopt},
        ScanCase{"BrokenAfterTheIdBeforeTheKind", R"({"request_id":")" + ID + R"(","x":[1,2,}})" + LONG_PART, ID},
        ScanCase{"BrokenInsideTheKind", R"({"request_id":")" + ID + "\",\"type\":\"RE\x01PLY\"," + LONG_PART, ID},
        ScanCase{"BrokenAfterTheIdOfAnEvent", R"({"type":"EVENT","request_id":")" + ID + R"(","x":[1,2,}})" + LONG_PART,
                 std::nullopt},
        ScanCase{"BrokenBeforeTheId", R"({"type":"REPLY","x":[1,2,}},"request_id":")" + ID + "\"}", std::nullopt},
        ScanCase{"NotAnObject", LONG_PART, std::nullopt}),
    ByRowName{});

TEST(ScanOfASkippedMessage, StartsAfreshWithEachMessage) {
    OversizedReplyScan scan;
    // This message breaks before any id and ends in the same call, so the broken state must be
    // gone when the next one starts.
    EXPECT_FALSE(scan.feed(R"({"x":[1,2,}})", true).has_value());
    EXPECT_FALSE(scan.feed(R"({"type":"REPLY","request_id":"a","x":)", false).has_value());
    EXPECT_EQ(scan.feed("[1]}", true)->requestId, boost::json::string("a"));
    // The kind here differs from the REPLY before it, so an id or kind carried over from that
    // message would show.
    const std::optional<OversizedReplyScan::Skipped> next = scan.feed(R"({"request_id":"b","type":"JOB_DONE"})", true);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->requestId, boost::json::string("b"));
    EXPECT_EQ(next->kind, Kind::JOB_DONE);
}

}  // namespace
