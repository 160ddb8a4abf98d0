#include "threads/late_wake.hpp"

#include <gtest/gtest.h>

#include <chrono>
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
    Clock::time_point deadline = now - row.dueBefore;
    EXPECT_EQ(LateWake::catchUp(moment, now, deadline, granted), row.late);
    EXPECT_EQ(granted, row.late ? 1u : 0u);
    EXPECT_EQ(deadline, row.late ? now + LateWake::CATCH_UP : now - row.dueBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Wakes, LateWakeJudgement,
    testing::Values(WakeCase{"OnTime", 5s, 0s, false}, WakeCase{"DelayedByTheScheduler", 5s, 50ms, false},
                    // A wait set for a moment already past wakes at once, and is on time then.
                    WakeCase{"SetForAMomentPastLongAgo", 10ms, 70s, false},
                    WakeCase{"AfterAStopOfSeconds", 70s, 65s, true},
                    WakeCase{"AfterAStopJustOverTheTolerance", 10s, LateWake::TOLERANCE + 10ms, true}),
    [](const auto& row) { return row.param.name; });

// A late wake of a limit whose end lies ahead: its allowance is spent only when it reaches past
// that end, so stops early in a long limit leave the allowances to the stop across its end.
struct StretchCase {
    std::string name;
    // How far ahead of the late wake the limit ends (negative: it ended before).
    Clock::duration deadlineAhead;
    bool stretches;
};

class LateWakeStretch : public testing::TestWithParam<StretchCase> {};

TEST_P(LateWakeStretch, AnAllowanceIsSpentOnlyWhenItReachesPastTheLimitsEnd) {
    const StretchCase& row = GetParam();
    const Clock::time_point now = Clock::now();
    // The wait was meant to wake a whole stop before: late, whatever the limit.
    const Clock::time_point moment = now - 5s;
    const Clock::time_point end = now + row.deadlineAhead;
    Clock::time_point deadline = end;
    unsigned granted = 0;
    EXPECT_EQ(LateWake::catchUp(moment, now, deadline, granted), row.stretches);
    EXPECT_EQ(granted, row.stretches ? 1u : 0u);
    EXPECT_EQ(deadline, row.stretches ? now + LateWake::CATCH_UP : end);
}

INSTANTIATE_TEST_SUITE_P(Limits, LateWakeStretch,
                         testing::Values(StretchCase{"EndedDuringTheStop", -3s, true},
                                         StretchCase{"EndsWithinTheAllowance", LateWake::CATCH_UP / 2, true},
                                         StretchCase{"EndsJustAsTheAllowanceWould", LateWake::CATCH_UP, false},
                                         StretchCase{"EndsFarAhead", 15s, false}),
                         [](const auto& row) { return row.param.name; });

// The end of an allowance is told in the limit's own time, which may stand behind the steady
// clock (a reader held by its own backlog): a limit in it is stretched from there.
TEST(LateWakeStretchInItsOwnTime, TheAllowanceEndsOneAllowanceAfterTheCountedNow) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point counted = now - 30s;
    Clock::time_point deadline = counted - 1s;
    unsigned granted = 0;
    ASSERT_TRUE(LateWake::catchUp(now - 5s, now, counted, deadline, granted));
    EXPECT_EQ(deadline, counted + LateWake::CATCH_UP);
    // The same limit seen ahead in its own time stretches nothing.
    Clock::time_point ahead = counted + 10s;
    EXPECT_FALSE(LateWake::catchUp(now - 5s, now, counted, ahead, granted));
    EXPECT_EQ(granted, 1u);
}

// A process held stopped for most of its time wakes late every time; its limit still ends.
TEST(LateWakeAllowances, ALimitThatKeepsWakingLateEndsAfterItsLastAllowance) {
    unsigned granted = 0;
    Clock::time_point now = Clock::now();
    Clock::time_point deadline = now - 2s;
    for (unsigned i = 0; i < LateWake::MOST_CATCH_UPS; ++i) {
        ASSERT_TRUE(LateWake::catchUp(now - 2s, now, deadline, granted)) << "allowance " << i;
        now = deadline + 2s;
    }
    EXPECT_FALSE(LateWake::catchUp(now - 2s, now, deadline, granted));
    EXPECT_EQ(granted, LateWake::MOST_CATCH_UPS);
}

}  // namespace
