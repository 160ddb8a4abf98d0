#include "threads/late_wake.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = LateWake::Clock;

struct WakeCase {
    std::string name;
    // When the wait was set, and for when, relative to the moment it woke.
    Clock::duration setBefore;
    Clock::duration dueBefore;
    bool late;
};

class LateWakeJudgement : public testing::TestWithParam<WakeCase> {};

TEST_P(LateWakeJudgement, OnlyAWakeFarPastItsMomentIsLateAndItGetsTheAllowance) {
    const WakeCase& row = GetParam();
    const Clock::time_point now = Clock::now();
    const Clock::time_point moment = LateWake::wakeMoment(now - row.dueBefore, now - row.setBefore);
    EXPECT_EQ(LateWake::late(moment, now), row.late);
    unsigned granted = 0;
    const std::optional<Clock::time_point> later = LateWake::catchUp(moment, now, granted);
    EXPECT_EQ(granted, row.late ? 1u : 0u);
    ASSERT_EQ(later.has_value(), row.late);
    if (later) {
        EXPECT_EQ(*later, now + LateWake::CATCH_UP);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Wakes, LateWakeJudgement,
    testing::Values(WakeCase{"OnTime", 5s, 0s, false}, WakeCase{"DelayedByTheScheduler", 5s, 50ms, false},
                    // A wait set for a moment already past wakes at once, and is on time then.
                    WakeCase{"SetForAMomentPastLongAgo", 10ms, 70s, false},
                    WakeCase{"AfterAStopOfSeconds", 70s, 65s, true},
                    WakeCase{"AfterAStopJustOverTheTolerance", 10s, LateWake::TOLERANCE + 10ms, true}),
    [](const auto& row) { return row.param.name; });

// A process held stopped for most of its time wakes late every time; its limit still ends.
TEST(LateWakeAllowances, ALimitThatKeepsWakingLateEndsAfterItsLastAllowance) {
    unsigned granted = 0;
    Clock::time_point now = Clock::now();
    for (unsigned i = 0; i < LateWake::MOST_CATCH_UPS; ++i) {
        const std::optional<Clock::time_point> later = LateWake::catchUp(now - 2s, now, granted);
        ASSERT_TRUE(later) << "allowance " << i;
        now = *later + 2s;
    }
    EXPECT_FALSE(LateWake::catchUp(now - 2s, now, granted));
    EXPECT_EQ(granted, LateWake::MOST_CATCH_UPS);
}

}  // namespace
