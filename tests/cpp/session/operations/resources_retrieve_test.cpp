/*
 * Checks the two ways of fetching a resource's content from a fake workstation:
 * retrieveResource(), which appends "/get" pieces to a vector, and retrieveFullResource(), which
 * asks for "/download" and then waits for one binary message. The piece tests compare the sequence
 * of offsets and limits requested as well as the bytes received. The full retrieval tests follow
 * the order of "/info", size checks, "/download" reply and binary message, and end the call at
 * different points of it. Since that wait blocks, the cancellation and connection loss tests run
 * the call on a second thread and use the peer's worker to know how far it has got.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <future>
#include <thread>

#include "json_common/base64.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "resources_setup.hpp"
#include "support/naming/case_name.hpp"
#include "support/session/link_json_session_test_access.hpp"

namespace json = boost::json;

namespace {

// ---- in "/get" pieces ----

struct PieceCase {
    const char* name;
    std::size_t size;   // content held by the workstation
    std::size_t limit;  // 0: everything
    std::size_t offset;
    // Describes the requests, not the replies: a limit here may be larger than what the
    // workstation has left to send.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;  // (offset, limit) of each "/get"
};

class ResourceRetrievePieces : public testing::TestWithParam<PieceCase> {};

// Compares the exact request sequence with the table, then works out the expected bytes
// independently from size, limit and offset.
TEST_P(ResourceRetrievePieces, AsksPieceByPieceAndAppendsTheContent) {
    const PieceCase& c = GetParam();
    ResourceSetup setup;
    const std::string content = patternBytes(c.size);
    setup.store->put(resourceInfo("r1", ResourceTypeEnum::VORLAN_BINARY), content);

    std::vector<char> out;
    EXPECT_EQ(setup.session->retrieveResource(Resource("r1", ResourceTypeEnum::VORLAN_BINARY), out, c.limit, c.offset),
              ErrorObject{});

    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
    for (const json::object& request : setup.store->requests()) {
        EXPECT_EQ(request.at("do"), "/VORLAN_BINARY/get");
        // Walks the keys in the order they were written to the request. The first four must be
        // exactly these, in this order.
        auto key = request.begin();
        EXPECT_EQ((key++)->key(), "do");
        EXPECT_EQ((key++)->key(), "resource_id");
        EXPECT_EQ((key++)->key(), "offset");
        EXPECT_EQ((key++)->key(), "limit");
        asked.emplace_back(request.at("offset").to_number<std::uint64_t>(),
                           request.at("limit").to_number<std::uint64_t>());
    }
    EXPECT_EQ(asked, c.asked);
    // Capping the offset at the size keeps the subtraction below from wrapping around. For size
    // 1000, limit 500 and offset 900, from is 900 and count is min(500, 100) = 100.
    const std::size_t from = std::min(c.offset, c.size);
    const std::size_t count = std::min(c.limit == 0 ? c.size : c.limit, c.size - from);
    EXPECT_EQ(std::string(out.begin(), out.end()), content.substr(from, count));
}

// The first request can only be bounded by the chunk size and the caller's limit, as the total is
// still unknown. So "LimitBeyondTheEnd" asks for 500 bytes although 100 remain, and an empty
// resource is still asked for a full chunk. Later requests shrink to what is wanted: with limit
// 500000 the second one asks for 500000 - 393216 = 106784.
INSTANTIATE_TEST_SUITE_P(
    ResourceRetrieve, ResourceRetrievePieces,
    testing::Values(PieceCase{"ExactlyOneChunk", 393216, 0, 0, {{0, 393216}}},
                    // After the first reply the client knows the total and asks only for what is left.
                    PieceCase{"OneByteMoreThanAChunk", 393217, 0, 0, {{0, 393216}, {393216, 1}}},
                    PieceCase{"AMillionBytes", 1000000, 0, 0, {{0, 393216}, {393216, 393216}, {786432, 213568}}},
                    PieceCase{"LimitAtTheSize", 1000000, 1000000, 0, {{0, 393216}, {393216, 393216}, {786432, 213568}}},
                    PieceCase{"LimitBelowTheSize", 1000000, 500000, 0, {{0, 393216}, {393216, 106784}}},
                    PieceCase{"LimitAndOffset", 1000, 10, 5, {{5, 10}}},
                    PieceCase{"LimitBeyondTheEnd", 1000, 500, 900, {{900, 500}}},
                    PieceCase{"OffsetAtTheEnd", 1000, 0, 1000, {{1000, 393216}}},
                    PieceCase{"EmptyResource", 0, 0, 0, {{0, 393216}}}),
    ByRowName{});

TEST(ResourceRetrieve, AppendsAfterWhatOutHolds) {
    ResourceSetup setup;
    setup.store->put(resourceInfo("r1", ResourceTypeEnum::WAVE), "content");
    std::vector<char> out{'o', 'l', 'd'};
    ASSERT_EQ(setup.session->retrieveResource(Resource("r1", ResourceTypeEnum::WAVE), out, 0, 0), ErrorObject{});
    EXPECT_EQ(std::string(out.begin(), out.end()), "oldcontent");
}

// An offset of 4 in a resource of 3 bytes is an error, while an offset equal to the size, as in
// the "OffsetAtTheEnd" row, succeeds with no data.
TEST(ResourceRetrieve, OffsetBeyondTheSizeAppendsNothing) {
    ResourceSetup setup;
    setup.store->put(resourceInfo("r1", ResourceTypeEnum::WAVE), "abc");
    std::vector<char> out;
    EXPECT_EQ(setup.session->retrieveResource(Resource("r1", ResourceTypeEnum::WAVE), out, 0, 4),
              ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                          "offset beyond resource size"));
    EXPECT_TRUE(out.empty());
}

struct GetReplyCase {
    const char* name;
    // Added to an otherwise successful reply, so each row describes only the part of the "/get"
    // answer that is missing or wrong.
    json::object extra;
    ErrorObject expected;
};

class ResourceRetrieveReply : public testing::TestWithParam<GetReplyCase> {};

// No resource is stored, because the intercept answers everything. The request count proves that a
// bad reply is not retried.
TEST_P(ResourceRetrieveReply, EndsWithAnErrorAfterOneRequest) {
    ResourceSetup setup;
    setup.store->setIntercept([](const std::string&, const json::object& request) {
        return FakePeer::successReply(request, GetParam().extra);
    });
    std::vector<char> out;
    EXPECT_EQ(setup.session->retrieveResource(Resource("r1", ResourceTypeEnum::WAVE), out, 0, 0), GetParam().expected);
    EXPECT_EQ(setup.store->requests().size(), 1u);
}

// For replies whose "data" or "resource_total_size" is absent or of the wrong JSON type.
const ErrorObject INCOMPLETE_ERROR(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}",
                                   "incomplete json object received");
// For replies that are well formed but bring no bytes although the declared total has not been
// reached.
const ErrorObject EMPTY_PIECE_ERROR(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}",
                                    "no data received before the end of the resource");

// In the last two rows the total of 10 is what makes the missing data an error. Text that cannot
// be decoded is handled like an empty piece and gets the same error.
INSTANTIATE_TEST_SUITE_P(
    ResourceRetrieve, ResourceRetrieveReply,
    testing::Values(
        GetReplyCase{"DataMissing", {{"resource_total_size", 3}}, INCOMPLETE_ERROR},
        GetReplyCase{"DataNotAString", {{"data", 5}, {"resource_total_size", 3}}, INCOMPLETE_ERROR},
        GetReplyCase{"TotalMissing", {{"data", "YWJj"}}, INCOMPLETE_ERROR},
        GetReplyCase{"TotalNotANumber", {{"data", "YWJj"}, {"resource_total_size", "3"}}, INCOMPLETE_ERROR},
        // Asking again at the same offset would get the same answer for ever.
        GetReplyCase{"EmptyPieceBeforeTheEnd", {{"data", ""}, {"resource_total_size", 10}}, EMPTY_PIECE_ERROR},
        GetReplyCase{
            "UndecodablePieceBeforeTheEnd", {{"data", "=AAA"}, {"resource_total_size", 10}}, EMPTY_PIECE_ERROR}),
    ByRowName{});

// The first reply delivers one full chunk of a declared 1000000 bytes and the second delivers
// none. The call must stop after two requests, report the error and leave the first chunk in out,
// so a caller can find partial content there after a failure.
TEST(ResourceRetrieve, EmptyPieceAfterSomeDataStopsAndKeepsWhatCame) {
    ResourceSetup setup;
    auto calls = std::make_shared<int>(0);
    setup.store->setIntercept([calls](const std::string&, const json::object& request) {
        const std::string first = patternBytes(Resource::DATA_CHUNK_SIZE_LIMIT);
        json::object extra{{"resource_total_size", 1000000}};
        // The counter goes up with each request, so only the first one receives data.
        extra["data"] = ++*calls == 1 ? Base64::encode(first.data(), first.size()) : "";
        return FakePeer::successReply(request, std::move(extra));
    });
    std::vector<char> out;
    EXPECT_EQ(setup.session->retrieveResource(Resource("r1", ResourceTypeEnum::WAVE), out, 0, 0), EMPTY_PIECE_ERROR);
    EXPECT_EQ(*calls, 2);
    EXPECT_EQ(out.size(), Resource::DATA_CHUNK_SIZE_LIMIT);
}

// A peer that answers every "/get" with more than was asked: each reply counts for at most the
// bytes asked of it and the content never grows beyond the wanted count or the declared total.
struct LongReplyCase {
    const char* name;
    std::string reply;  // the content of every reply
    // The total declared in each reply; it need not agree with the length of the content actually
    // sent.
    std::uint64_t total;
    std::size_t limit;
    std::size_t offset;
    std::string expected;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
};

void PrintTo(const LongReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ResourceRetrieveLongReply : public testing::TestWithParam<LongReplyCase> {};

TEST_P(ResourceRetrieveLongReply, TakesNoMoreThanWasAsked) {
    const LongReplyCase& c = GetParam();
    ResourceSetup setup;
    // Captures a copy of the row, so the intercept doesn't depend on the local reference. Every
    // request gets the same full content, whatever offset and limit it carries.
    setup.store->setIntercept([c](const std::string&, const json::object& request) {
        return FakePeer::successReply(
            request, {{"data", Base64::encode(c.reply.data(), c.reply.size())}, {"resource_total_size", c.total}});
    });
    std::vector<char> out;
    EXPECT_EQ(setup.session->retrieveResource(Resource("r1", ResourceTypeEnum::WAVE), out, c.limit, c.offset),
              ErrorObject{});
    EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
    for (const json::object& request : setup.store->requests()) {
        asked.emplace_back(request.at("offset").to_number<std::uint64_t>(),
                           request.at("limit").to_number<std::uint64_t>());
    }
    EXPECT_EQ(asked, c.asked);
}

// Three bounds are covered. With limit 2 only "AB" is kept and the call ends, although the total
// is 100. With total 4 the six bytes are cut to "ABCD". With offset 3 and total 4 a single byte
// remains, so only "A" is taken.
INSTANTIATE_TEST_SUITE_P(ResourceRetrieve, ResourceRetrieveLongReply,
                         testing::Values(
                             // Three bytes of a four-byte resource, then one byte asked and three sent again.
                             LongReplyCase{"SecondReplyLongerThanAsked", "ABC", 4, 0, 0, "ABCA", {{0, 393216}, {3, 1}}},
                             LongReplyCase{"ReplyLongerThanTheLimit", "ABCDEF", 100, 2, 0, "AB", {{0, 2}}},
                             LongReplyCase{"ReplyLongerThanTheDeclaredTotal", "ABCDEF", 4, 0, 0, "ABCD", {{0, 393216}}},
                             LongReplyCase{"ReplyBeyondTheTotalAfterTheOffset", "ABCDEF", 4, 0, 3, "A", {{3, 393216}}}),
                         ByRowName{});

// A negative total passes as a JSON number but fails the conversion to an unsigned one, which
// throws. A total given as a string is different: it is recognized beforehand and returned as an
// error.
TEST(ResourceRetrieve, TotalSizeThatIsNoWholeNumberThrows) {
    ResourceSetup setup;
    setup.store->setIntercept([](const std::string&, const json::object& request) {
        return FakePeer::successReply(request, {{"data", "YWJj"}, {"resource_total_size", -3}});
    });
    std::vector<char> out;
    EXPECT_THROW((void)setup.session->retrieveResource(Resource("r1", ResourceTypeEnum::WAVE), out, 0, 0),
                 boost::system::system_error);
}

TEST(ResourceRetrieve, TotalSizeAsFloatingPointIsAccepted) {
    ResourceSetup setup;
    setup.store->setIntercept([](const std::string&, const json::object& request) {
        return FakePeer::successReply(request, {{"data", "YWJj"}, {"resource_total_size", 3.0}});
    });
    std::vector<char> out;
    EXPECT_EQ(setup.session->retrieveResource(Resource("r1", ResourceTypeEnum::WAVE), out, 0, 0), ErrorObject{});
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
}

// The store serves the first two pieces and the third is refused. The refusal becomes the result,
// and out keeps 2 * 393216 = 786432 bytes.
TEST(ResourceRetrieve, RefusedPieceKeepsTheEarlierPieces) {
    ResourceSetup setup;
    setup.store->put(resourceInfo("r1", ResourceTypeEnum::WAVE), patternBytes(1000000));
    auto calls = std::make_shared<int>(0);
    setup.store->setIntercept([calls](const std::string&, const json::object& request) -> std::optional<json::object> {
        // Lets the first two requests through to the store.
        if (++*calls < 3) return std::nullopt;
        return FakePeer::failedReply(request,
                                     json::value_from(ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "gone")).as_object());
    });
    std::vector<char> out;
    EXPECT_EQ(setup.session->retrieveResource(Resource("r1", ResourceTypeEnum::WAVE), out, 0, 0),
              ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "gone"));
    EXPECT_EQ(out.size(), 2 * Resource::DATA_CHUNK_SIZE_LIMIT);
}

// ---- whole, as one binary message ----

struct FullCase {
    const char* name;
    // May differ from the reported size, which is how a download that is too short or too long is
    // simulated.
    std::size_t stored;       // bytes the workstation sends
    // Zero means unknown and makes the call send "/info" first.
    std::uint64_t knownSize;  // the Resource's size before the call
    std::uint64_t reported;   // the size the workstation reports on "/info"
    std::size_t limit;
    ErrorObject expected;
    // The requests expected in order; an empty list means the call must fail before sending
    // anything.
    std::vector<std::string> verbs;
};

class ResourceRetrieveFull : public testing::TestWithParam<FullCase> {};

TEST_P(ResourceRetrieveFull, DownloadsAndChecksTheSize) {
    const FullCase& c = GetParam();
    ResourceSetup setup;
    const std::string content = patternBytes(c.stored);
    // The third argument overrides the size given in "/info", which would otherwise follow from
    // the content.
    setup.store->put(resourceInfo("f1", ResourceTypeEnum::JOB_RESULT), content, c.reported);
    Resource resource("f1", ResourceTypeEnum::JOB_RESULT);
    resource.info.size = c.knownSize;
    std::string out = "previous";
    EXPECT_EQ(setup.session->retrieveFullResource(resource, out, c.limit), c.expected);
    EXPECT_EQ(setup.store->verbs(), c.verbs);
    // On failure only the error and the requests are checked here; what happens to out is left to
    // the separate tests below.
    if (c.expected.isNone()) {
        EXPECT_EQ(out, content);
    }
}

const ErrorObject SHORT_DOWNLOAD_ERROR(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}",
                                       "downloaded resource size invalid");

// The limit is compared with the resource's size before the download, not with the bytes that
// arrive. So 1000 against a limit of 999 fails without a request, and an unknown size costs one
// "/info" before the same check. After the download only too few bytes are an error: 999 of 1000
// is refused, while 1001 is handed over whole.
INSTANTIATE_TEST_SUITE_P(
    ResourceRetrieveFull, ResourceRetrieveFull,
    testing::Values(
        FullCase{"KnownSize", 1000, 1000, 1000, 0, ErrorObject{}, {"download"}},
        FullCase{"UnknownSizeIsRefreshedFirst", 1000, 0, 1000, 0, ErrorObject{}, {"info", "download"}},
        FullCase{"LimitAtTheSize", 1000, 1000, 1000, 1000, ErrorObject{}, {"download"}},
        FullCase{"ShorterThanTheSize", 999, 1000, 1000, 0, SHORT_DOWNLOAD_ERROR, {"download"}},
        FullCase{"ShorterThanTheRefreshedSize", 10, 0, 11, 0, SHORT_DOWNLOAD_ERROR, {"info", "download"}},
        FullCase{"LongerIsAcceptedWhole", 1001, 1000, 1000, 0, ErrorObject{}, {"download"}},
        FullCase{"LimitBelowTheKnownSize",
                 1000,
                 1000,
                 1000,
                 999,
                 ErrorObject(ErrorCodeEnum::PARAMETER_VALUE_TOO_HIGH,
                             "parameter '{0}' is too high: '{1}' {2} '{3}' must be false", "limit", 1000.0, ">", 999.0),
                 {}},
        FullCase{"LimitBelowTheRefreshedSize",
                 1000,
                 0,
                 1000,
                 10,
                 ErrorObject(ErrorCodeEnum::PARAMETER_VALUE_TOO_HIGH,
                             "parameter '{0}' is too high: '{1}' {2} '{3}' must be false", "limit", 1000.0, ">", 10.0),
                 {"info"}}),
    ByRowName{});

// A size that is still 0 after the refresh means an empty resource. The call then succeeds without
// "/download" and has to clear out itself, since no binary message will replace the old text.
TEST(ResourceRetrieveFull, SizeZeroAfterRefreshClearsOutWithoutDownloading) {
    ResourceSetup setup;
    setup.store->put(resourceInfo("f1", ResourceTypeEnum::JOB_RESULT), "");
    Resource resource("f1", ResourceTypeEnum::JOB_RESULT);
    std::string out = "previous";
    EXPECT_EQ(setup.session->retrieveFullResource(resource, out, 0), ErrorObject{});
    EXPECT_EQ(out, "");
    EXPECT_EQ(setup.store->verbs(), std::vector<std::string>{"info"});
}

// The refresh writes into the caller's resource, so the size and name remain known after the call.
TEST(ResourceRetrieveFull, RefreshedInformationStaysInTheResource) {
    ResourceSetup setup;
    setup.store->put(resourceInfo("f1", ResourceTypeEnum::JOB_RESULT, "named"), "abc");
    Resource resource("f1", ResourceTypeEnum::JOB_RESULT);
    std::string out;
    ASSERT_EQ(setup.session->retrieveFullResource(resource, out, 0), ErrorObject{});
    EXPECT_EQ(resource.getSize(), 3u);
    EXPECT_EQ(resource.getName(), "named");
}

// The size is unknown, so it is "/info" that fails with ID_NOT_FOUND. Unlike the empty resource, a
// failed refresh must leave out untouched.
TEST(ResourceRetrieveFull, RefreshFailureEndsTheCall) {
    ResourceSetup setup;
    Resource resource("missing", ResourceTypeEnum::JOB_RESULT);
    std::string out = "previous";
    EXPECT_EQ(setup.session->retrieveFullResource(resource, out, 0).getErrorCodeEnum(), ErrorCodeEnum::ID_NOT_FOUND);
    EXPECT_EQ(out, "previous");
}

// The bytes can overtake the reply to "/download", so the call must be ready to receive them
// before it has handled that reply. Otherwise they would be dropped and the call would run into
// its timeout.
TEST(ResourceRetrieveFull, BinaryMessageBeforeTheReplyStillCompletes) {
    ResourceSetup setup;
    setup.store->put(resourceInfo("f1", ResourceTypeEnum::JOB_RESULT), "early bytes");
    setup.store->setDownloadBinary(FakeResourceStore::Binary::BEFORE_REPLY);
    Resource resource = Resource(resourceInfo("f1", ResourceTypeEnum::JOB_RESULT));
    // The length of "early bytes"; being non-zero, it also skips the refresh.
    resource.info.size = 11;
    std::string out;
    EXPECT_EQ(setup.session->retrieveFullResource(resource, out, 0), ErrorObject{});
    EXPECT_EQ(out, "early bytes");
}

// The request timeout is set to 20 ms, so three of them make the 60 ms checked below. Only a lower
// bound is tested, which a slow machine cannot break.
TEST(ResourceRetrieveFull, DownloadRequestWaitsThreeRequestTimeouts) {
    ResourceSetup setup;
    setup.session->setRequestTimeout(std::chrono::milliseconds(20));
    // No answer to "/download" at all: the request's own time limit ends the call.
    setup.store->setIntercept([](const std::string& verb, const json::object&) -> std::optional<json::object> {
        // A reply for another request: dropped, so "/download" stays unanswered.
        if (verb == "download") return json::object{{"type", "REPLY"}, {"request_id", "another"}};
        return std::nullopt;
    });
    Resource resource("f1", ResourceTypeEnum::JOB_RESULT);
    // Needed to go straight to "/download": "f1" is not in the store, so an "/info" request would
    // end the call with ID_NOT_FOUND instead.
    resource.info.size = 5;
    std::string out = "kept";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(setup.session->retrieveFullResource(resource, out, 0),
              ErrorObject(ErrorCodeEnum::OPERATION_TIMED_OUT, "operation timed out"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(60));
    EXPECT_EQ(out, "kept");
    // The refused download no longer holds the slot.
    EXPECT_FALSE(LinkJsonSessionTestAccess::downloadPending(*setup.session));
}

// The known size skips the refresh, so here the refusal comes from "/download" itself. The slot
// must be released on this path too, or the call would still count as waiting for a message.
TEST(ResourceRetrieveFull, RefusedDownloadFreesTheSlot) {
    ResourceSetup setup;
    Resource resource("missing", ResourceTypeEnum::JOB_RESULT);
    resource.info.size = 5;
    std::string out;
    EXPECT_EQ(setup.session->retrieveFullResource(resource, out, 0).getErrorCodeEnum(), ErrorCodeEnum::ID_NOT_FOUND);
    EXPECT_FALSE(LinkJsonSessionTestAccess::downloadPending(*setup.session));
    // A stray binary message afterwards reaches nobody.
    setup.peer->pushBinary("stray");
    // Waits until the worker has got past the pushed message. Without it the check of out could
    // run before the message was handled and would prove nothing.
    ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    EXPECT_EQ(out, "");
}

// Here "/download" is answered but its bytes never come. This wait has its own time limit,
// separate from the request timeout, and it is shortened to 50 ms to keep the test quick.
TEST(ResourceRetrieveFull, NoBinaryMessageEndsByTheDownloadTimeout) {
    ResourceSetup setup;
    LinkJsonSessionTestAccess::setDownloadTimeout(*setup.session, std::chrono::milliseconds(50));
    setup.store->put(resourceInfo("f1", ResourceTypeEnum::JOB_RESULT), "never sent");
    setup.store->setDownloadBinary(FakeResourceStore::Binary::NEVER);
    Resource resource("f1", ResourceTypeEnum::JOB_RESULT);
    resource.info.size = 10;
    std::string out = "kept";
    EXPECT_EQ(setup.session->retrieveFullResource(resource, out, 0),
              ErrorObject(ErrorCodeEnum::OPERATION_TIMED_OUT, "operation timed out"));
    EXPECT_EQ(out, "kept");
    // A message arriving late is not delivered to the finished call.
    setup.peer->pushBinary("late");
    // Makes sure the late message has been processed before out is looked at again.
    ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    EXPECT_EQ(out, "kept");
}

// The order matters: the request must be sent and its reply handled before the cancellation, so
// that it hits the wait for the binary message and not the request.
TEST(ResourceRetrieveFull, CancellationEndsTheWait) {
    ResourceSetup setup;
    setup.store->put(resourceInfo("f1", ResourceTypeEnum::JOB_RESULT), "never sent");
    setup.store->setDownloadBinary(FakeResourceStore::Binary::NEVER);
    Resource resource("f1", ResourceTypeEnum::JOB_RESULT);
    resource.info.size = 10;
    std::string out;
    // The call blocks, so it runs on its own thread. The future is declared after the objects the
    // lambda refers to and is therefore destroyed first; its destructor waits for the thread, even
    // when an ASSERT leaves the test early.
    auto result = std::async(std::launch::async, [&] { return setup.session->retrieveFullResource(resource, out, 0); });
    // The "/download" reply has been handled once the worker runs the next task.
    ASSERT_TRUE(setup.peer->waitForSent(1));
    ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    setup.session->cancelPendingOperations();
    // Bounds the wait, so a call that ignores the cancellation is reported here; get() alone would
    // give no such limit.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), ErrorObject(ErrorCodeEnum::STOPPED_MANUALLY, "manually stopped"));
}

// Follows the same steps as the cancellation test up to the wait, then drops the connection. The
// result must name the closed connection, so callers can tell it from a timeout or a manual stop.
TEST(ResourceRetrieveFull, ConnectionLossEndsTheWait) {
    ResourceSetup setup;
    setup.store->put(resourceInfo("f1", ResourceTypeEnum::JOB_RESULT), "never sent");
    setup.store->setDownloadBinary(FakeResourceStore::Binary::NEVER);
    Resource resource("f1", ResourceTypeEnum::JOB_RESULT);
    resource.info.size = 10;
    std::string out;
    auto result = std::async(std::launch::async, [&] { return setup.session->retrieveFullResource(resource, out, 0); });
    ASSERT_TRUE(setup.peer->waitForSent(1));
    // An empty task serves as a barrier: once it has run, the "/download" reply has been handled
    // and only the binary message is outstanding.
    ASSERT_TRUE(setup.peer->runOnWorker([] {}));
    setup.peer->dropConnection();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(),
              ErrorObject(ErrorCodeEnum::CONNECTION_WAS_CLOSED, "network connection closed by remote peer"));
}

}  // namespace
