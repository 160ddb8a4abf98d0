#include "threads/reading_time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = ReadingTime::Clock;

// Lets the steady clock run on by at least `span`: time that passes, no other thread waited for.
void letTimePass(Clock::duration span) {
    const Clock::time_point until = Clock::now() + span;
    while (Clock::now() < until) std::this_thread::yield();
}

TEST(ReadingTime, StandsStillWhileTheReaderIsHeldAndRunsOnFromThereAfterwards) {
    ReadingTime time;
    EXPECT_FALSE(time.held());
    std::optional<ReadingTime::Hold> hold(std::in_place, time);
    EXPECT_TRUE(time.held());
    const Clock::time_point before = time.now();
    letTimePass(20ms);
    EXPECT_EQ(time.now(), before);
    hold.reset();
    EXPECT_FALSE(time.held());
    const Clock::time_point after = time.now();
    const Clock::time_point steadyAfter = Clock::now();
    EXPECT_GE(after, before);
    // Behind the steady clock by at least the hold.
    EXPECT_LE(after, steadyAfter - 20ms);
    letTimePass(5ms);
    EXPECT_GE(time.now() - after, 5ms);
}

TEST(ReadingTime, WithoutAHoldALimitLooksAgainWhenItsTimeHasCome) {
    ReadingTime time;
    // Never held, it is the steady clock's time itself.
    const Clock::time_point due = time.now() + 300ms;
    EXPECT_EQ(time.lookAgain(due, Clock::now()), due);
    // One whose time has passed looks at once: at the moment it could first have ended.
    const Clock::time_point passed = time.now() - 1s;
    EXPECT_EQ(time.lookAgain(passed, Clock::now()), passed);
}

TEST(ReadingTime, WhileHeldALimitLooksAgainNeitherAtOnceNorBeforeItsTimeCanHaveCome) {
    ReadingTime time;
    const Clock::time_point soon = time.now() + 1ms;
    const Clock::time_point later = time.now() + 10s;
    const ReadingTime::Hold hold(time);
    const Clock::time_point at = Clock::now();
    EXPECT_GE(time.lookAgain(soon, at), at + ReadingTime::HELD_LOOK);
    EXPECT_GE(time.lookAgain(later, at), at + 9s);
    // One that ended before the hold began stays ended.
    EXPECT_LE(time.lookAgain(time.now() - 1s, at), at);
}

TEST(ReadingTime, ALimitWithoutEndNeverComes) {
    ReadingTime time;
    const ReadingTime::Hold hold(time);
    EXPECT_EQ(time.lookAgain(Clock::time_point::max(), Clock::now()), Clock::time_point::max());
}

}  // namespace
