#include "session/detail/session_download_slot.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "json_common/logging/error_factory_json.hpp"
#include "support/naming/case_name.hpp"

namespace {

using Handler = SessionDownloadSlot::Handler;

// A slot alone, with the transport's message limit recorded, and downloads that record their end.
struct Slot {
    std::vector<std::uint64_t> limits;
    SessionDownloadSlot slot{[this](std::uint64_t limit) { limits.push_back(limit); }, 1000};

    struct Download {
        std::vector<std::optional<ErrorObject>> ends;
        int stops = 0;
        Handler handler;
    };

    // A download that holds the slot, its time limit given to the slot.
    std::unique_ptr<Download> start() {
        auto download = std::make_unique<Download>();
        download->handler = std::make_shared<std::function<void(std::string&&, std::optional<ErrorObject>)>>(
            [ends = &download->ends](std::string&&, std::optional<ErrorObject> error) {
                ends->push_back(std::move(error));
            });
        EXPECT_TRUE(slot.install(download->handler, std::chrono::milliseconds(0), 500));
        EXPECT_TRUE(slot.limitTime(download->handler, [stops = &download->stops] { ++*stops; }));
        return download;
    }
};

struct EndCase {
    const char* name;
    std::function<void(SessionDownloadSlot&, const Handler&)> end;
};

const EndCase END_CASES[] = {
    {"Content", [](SessionDownloadSlot& s, const Handler&) { s.deliver("content"); }},
    {"RefusedForItsSize",
     [](SessionDownloadSlot& s, const Handler&) {
         s.refuse(ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}", "too large"));
     }},
    {"ItsTimeLimit",
     [](SessionDownloadSlot& s, const Handler& h) {
         s.timeOut(h, ErrorFactory::makeError<ErrorCodeEnum::OPERATION_TIMED_OUT>());
     }},
    {"CancelledManually",
     [](SessionDownloadSlot& s, const Handler&) {
         s.cancel(ErrorFactory::makeError<ErrorCodeEnum::STOPPED_MANUALLY>(), false);
     }},
    {"ConnectionClosed",
     [](SessionDownloadSlot& s, const Handler&) {
         s.cancel(ErrorFactory::makeError<ErrorCodeEnum::CONNECTION_WAS_CLOSED>(), true);
     }},
    {"Removed", [](SessionDownloadSlot& s, const Handler& h) { s.remove(h); }},
    {"Abandoned", [](SessionDownloadSlot& s, const Handler& h) { s.abandon(h); }},
};

class DownloadSlotTimeLimit : public ::testing::TestWithParam<EndCase> {};

// However a download ends, its time limit is stopped then, once, and the slot keeps none.
TEST_P(DownloadSlotTimeLimit, IsStoppedOnceWhenTheDownloadEnds) {
    Slot s;
    auto download = s.start();
    EXPECT_TRUE(s.slot.timed());
    EXPECT_EQ(download->stops, 0);
    GetParam().end(s.slot, download->handler);
    EXPECT_EQ(download->stops, 1);
    EXPECT_FALSE(s.slot.timed());
    EXPECT_FALSE(s.slot.pending());
    // Whatever else happens to the slot afterwards does not stop it again.
    s.slot.deliver("late");
    s.slot.cancel(ErrorFactory::makeError<ErrorCodeEnum::CONNECTION_WAS_CLOSED>(), true);
    EXPECT_EQ(download->stops, 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, DownloadSlotTimeLimit, ::testing::ValuesIn(END_CASES), ByRowName{});

// A download that ended before it could give its limit gets none: nothing is kept, nothing stopped.
TEST(DownloadSlot, ADownloadThatEndedAlreadyKeepsNoTimeLimit) {
    Slot s;
    auto handler = std::make_shared<std::function<void(std::string&&, std::optional<ErrorObject>)>>(
        [](std::string&&, std::optional<ErrorObject>) {});
    ASSERT_TRUE(s.slot.install(handler, std::chrono::milliseconds(0), 500));
    s.slot.deliver("quick");
    int stops = 0;
    EXPECT_FALSE(s.slot.limitTime(handler, [&] { ++stops; }));
    EXPECT_FALSE(s.slot.timed());
    EXPECT_EQ(stops, 0);
}

// The end of another download (removing or abandoning one that does not hold the slot) leaves the
// pending download's time limit running.
TEST(DownloadSlot, AnotherDownloadsEndLeavesTheTimeLimitRunning) {
    Slot s;
    auto download = s.start();
    auto stranger = std::make_shared<std::function<void(std::string&&, std::optional<ErrorObject>)>>(
        [](std::string&&, std::optional<ErrorObject>) {});
    s.slot.remove(stranger);
    s.slot.abandon(stranger);
    s.slot.timeOut(stranger, ErrorFactory::makeError<ErrorCodeEnum::OPERATION_TIMED_OUT>());
    EXPECT_EQ(download->stops, 0);
    EXPECT_TRUE(s.slot.timed());
    s.slot.deliver("mine");
    EXPECT_EQ(download->stops, 1);
    ASSERT_EQ(download->ends.size(), 1u);
    EXPECT_FALSE(download->ends[0].has_value());
}

// A stop that fails is told, and leaves the slot as every other end does.
TEST(DownloadSlot, AFailingStopLeavesTheSlotFree) {
    Slot s;
    auto handler = std::make_shared<std::function<void(std::string&&, std::optional<ErrorObject>)>>(
        [](std::string&&, std::optional<ErrorObject>) {});
    ASSERT_TRUE(s.slot.install(handler, std::chrono::milliseconds(0), 500));
    ASSERT_TRUE(s.slot.limitTime(handler, [] { throw std::runtime_error("no memory for the stop"); }));
    testing::internal::CaptureStderr();
    s.slot.deliver("content");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no memory for the stop"), std::string::npos);
    EXPECT_FALSE(s.slot.pending());
    EXPECT_FALSE(s.slot.timed());
    EXPECT_EQ(s.limits.back(), 1000u);
}

}  // namespace
