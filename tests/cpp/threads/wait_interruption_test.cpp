#include "threads/wait_interruption.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>

#include "support/naming/case_name.hpp"

namespace {

using Outcome = WaitInterruption::Outcome;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds LIMIT{10};

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::READY:
            return "READY";
        case Outcome::TIMED_OUT:
            return "TIMED_OUT";
        case Outcome::INTERRUPTED:
            return "INTERRUPTED";
    }
    return "?";
}

enum class Form { FUTURE, CONDITION };

enum class Ending {
    EVENT,         // another thread makes the event happen while the wait waits
    EVENT_FIRST,   // the event was there before the wait began, and the caller gives up
    INTERRUPTION,  // another thread makes the check answer true while the wait waits
    BOUND,         // nothing happens before the deadline
};

struct EndRow {
    const char* name;
    Form form;
    // A check is installed on the waiting thread.
    bool watched;
    Ending ending;
    // A deadline far beyond the test for the endings that are not the bound.
    bool farDeadline;
    Outcome expected;
};

void PrintTo(const EndRow& row, std::ostream* os) {
    *os << row.name;
}

// One wait on its own thread, on a future or on a condition, with the check it asks and what it
// saw of its caller: where the check ran and whether the lock was held meanwhile.
class Waiting {
public:
    Waiting() {
        firstAsk = asked.get_future();
        future = promise.get_future();
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    ~Waiting() {
        // Whatever a failed assertion left waiting ends here, so the test never hangs on its thread.
        giveUp = true;
        fire();
        if (ended.valid()) ended.wait();
    }

    void start(Form form, bool watched, std::optional<Clock::time_point> deadline) {
        ended = std::async(std::launch::async, [this, form, watched, deadline] {
            waiter = std::this_thread::get_id();
            std::optional<WaitInterruption::Scope> scope;
            if (watched) scope.emplace([this] { return ask(); });
            if (form == Form::FUTURE) return WaitInterruption::wait(future, deadline);
            std::unique_lock lock(mutex);
            held = &lock;
            const Outcome outcome = WaitInterruption::wait(
                wake, lock, [this] { return done; }, deadline);
            heldAfter = lock.owns_lock();
            held = nullptr;
            return outcome;
        });
    }

    // The event the wait waits for.
    void fire() {
        if (fired.exchange(true)) return;
        promise.set_value();
        const std::lock_guard lock(mutex);
        done = true;
        wake.notify_all();
    }

    std::future<void> firstAsk;
    std::future<Outcome> ended;
    std::atomic<bool> giveUp{false};
    std::atomic<int> asks{0};
    std::atomic<bool> askedElsewhere{false};
    std::atomic<bool> askedWithTheLock{false};
    bool heldAfter = true;

private:
    bool ask() {
        if (std::this_thread::get_id() != waiter) askedElsewhere = true;
        if (held != nullptr && held->owns_lock()) askedWithTheLock = true;
        if (asks++ == 0) asked.set_value();
        return giveUp.load();
    }

    std::promise<void> asked;
    std::atomic<bool> fired{false};
    std::promise<void> promise;
    std::future<void> future;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread::id waiter;
    std::unique_lock<std::mutex>* held = nullptr;
};

class WaitEnding : public testing::TestWithParam<EndRow> {};

}  // namespace

// Whatever ends a wait (its event, the caller giving up from another thread's doing, its
// deadline), the wait ends by it and says which; a check, when there is one, runs on the waiting
// thread and never with the caller's lock held, and the lock is held again when the wait returns.
TEST_P(WaitEnding, EndsByWhatEndsIt) {
    const EndRow& row = GetParam();
    Waiting waiting;
    std::optional<Clock::time_point> deadline;
    if (row.ending == Ending::BOUND) deadline = Clock::now() + WaitInterruption::SLICE * 3 / 2;
    if (row.farDeadline) deadline = Clock::now() + std::chrono::minutes(10);
    if (row.ending == Ending::EVENT_FIRST) {
        waiting.fire();
        waiting.giveUp = true;
    }
    waiting.start(row.form, row.watched, deadline);
    if (row.ending == Ending::EVENT || row.ending == Ending::INTERRUPTION) {
        // A watched wait is known to be waiting once it asked; an unwatched one may not have begun.
        if (row.watched) {
            ASSERT_EQ(waiting.firstAsk.wait_for(LIMIT), std::future_status::ready);
        }
        if (row.ending == Ending::EVENT) {
            waiting.fire();
        } else {
            waiting.giveUp = true;
        }
    }
    ASSERT_EQ(waiting.ended.wait_for(LIMIT), std::future_status::ready);
    const Outcome outcome = waiting.ended.get();
    EXPECT_EQ(outcome, row.expected) << outcomeName(outcome);
    EXPECT_FALSE(waiting.askedElsewhere.load());
    EXPECT_FALSE(waiting.askedWithTheLock.load());
    if (row.form == Form::CONDITION) {
        EXPECT_TRUE(waiting.heldAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(
    WaitInterruption, WaitEnding,
    testing::Values(
        EndRow{"FutureEvent", Form::FUTURE, false, Ending::EVENT, false, Outcome::READY},
        EndRow{"FutureEventWatched", Form::FUTURE, true, Ending::EVENT, false, Outcome::READY},
        EndRow{"FutureEventBeforeAFarDeadline", Form::FUTURE, true, Ending::EVENT, true, Outcome::READY},
        EndRow{"FutureEventFirstWinsOverGivingUp", Form::FUTURE, true, Ending::EVENT_FIRST, false, Outcome::READY},
        EndRow{"FutureInterruption", Form::FUTURE, true, Ending::INTERRUPTION, false, Outcome::INTERRUPTED},
        EndRow{"FutureInterruptionBeforeAFarDeadline", Form::FUTURE, true, Ending::INTERRUPTION, true,
               Outcome::INTERRUPTED},
        EndRow{"FutureBound", Form::FUTURE, false, Ending::BOUND, false, Outcome::TIMED_OUT},
        EndRow{"FutureBoundWatched", Form::FUTURE, true, Ending::BOUND, false, Outcome::TIMED_OUT},
        EndRow{"ConditionEvent", Form::CONDITION, false, Ending::EVENT, false, Outcome::READY},
        EndRow{"ConditionEventWatched", Form::CONDITION, true, Ending::EVENT, false, Outcome::READY},
        EndRow{"ConditionEventBeforeAFarDeadline", Form::CONDITION, true, Ending::EVENT, true, Outcome::READY},
        EndRow{"ConditionEventFirstWinsOverGivingUp", Form::CONDITION, true, Ending::EVENT_FIRST, false,
               Outcome::READY},
        EndRow{"ConditionInterruption", Form::CONDITION, true, Ending::INTERRUPTION, false, Outcome::INTERRUPTED},
        EndRow{"ConditionInterruptionBeforeAFarDeadline", Form::CONDITION, true, Ending::INTERRUPTION, true,
               Outcome::INTERRUPTED},
        EndRow{"ConditionBound", Form::CONDITION, false, Ending::BOUND, false, Outcome::TIMED_OUT},
        EndRow{"ConditionBoundWatched", Form::CONDITION, true, Ending::BOUND, false, Outcome::TIMED_OUT}),
    ByRowName{});

// A watched wait keeps asking until the caller gives up, not only once.
TEST(WaitInterruption, AWatchedWaitAsksAgainUntilTheCallerGivesUp) {
    for (const Form form : {Form::FUTURE, Form::CONDITION}) {
        SCOPED_TRACE(form == Form::FUTURE ? "future" : "condition");
        std::promise<void> never;
        std::future<void> future = never.get_future();
        std::mutex mutex;
        std::condition_variable wake;
        int asks = 0;
        const WaitInterruption::Scope scope([&asks] { return ++asks == 3; });
        Outcome outcome = Outcome::READY;
        if (form == Form::FUTURE) {
            outcome = WaitInterruption::wait(future, Clock::now() + LIMIT);
        } else {
            std::unique_lock lock(mutex);
            outcome = WaitInterruption::wait(
                wake, lock, [] { return false; }, Clock::now() + LIMIT);
        }
        EXPECT_EQ(outcome, Outcome::INTERRUPTED) << outcomeName(outcome);
        EXPECT_EQ(asks, 3);
    }
}

// What the condition waits for may come while the check runs (the lock is free then): the wait
// reports it instead of the caller giving up.
TEST(WaitInterruption, AConditionMetWhileTheCheckRunsWinsOverGivingUp) {
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    const WaitInterruption::Scope scope([&] {
        const std::lock_guard lock(mutex);
        done = true;
        return true;
    });
    std::unique_lock lock(mutex);
    const Outcome outcome = WaitInterruption::wait(
        wake, lock, [&] { return done; }, Clock::now() + LIMIT);
    EXPECT_EQ(outcome, Outcome::READY) << outcomeName(outcome);
    EXPECT_TRUE(lock.owns_lock());
}

// A call made of waits that each end sooner than a slice (a transfer whose pieces are answered at
// once) asks its check as often as one long wait does: a slice counts from the last ask, not
// from the start of each wait.
TEST(WaitInterruption, ACallOfShortWaitsAsksItsCheckEverySlice) {
    for (const Form form : {Form::FUTURE, Form::CONDITION}) {
        SCOPED_TRACE(form == Form::FUTURE ? "future" : "condition");
        int asks = 0;
        const Clock::time_point began = Clock::now();
        const WaitInterruption::Scope scope([&asks] {
            ++asks;
            return false;
        });
        std::mutex mutex;
        std::condition_variable wake;
        int waits = 0;
        const Clock::time_point bound = began + 20 * WaitInterruption::SLICE;
        while (asks < 3 && Clock::now() < bound) {
            if (form == Form::FUTURE) {
                std::promise<void> answered;
                answered.set_value();
                std::future<void> future = answered.get_future();
                ASSERT_EQ(WaitInterruption::wait(future, Clock::now() + LIMIT), Outcome::READY);
            } else {
                std::unique_lock lock(mutex);
                ASSERT_EQ(WaitInterruption::wait(
                              wake, lock, [] { return true; }, Clock::now() + LIMIT),
                          Outcome::READY);
            }
            ++waits;
        }
        EXPECT_EQ(asks, 3) << "in " << waits << " waits";
        // Never more often than once a slice.
        EXPECT_GE(Clock::now() - began, 3 * WaitInterruption::SLICE);
    }
}

// Between the steps of a call the check is asked only once a slice has passed since it was last
// asked; once it gave up, every later point says so at once.
TEST(WaitInterruption, ACheckpointAsksOnlyOnceASliceHasPassed) {
    int asks = 0;
    bool giveUp = false;
    const WaitInterruption::Scope scope([&] {
        ++asks;
        return giveUp;
    });
    EXPECT_FALSE(WaitInterruption::checkpoint());
    EXPECT_EQ(asks, 0);
    const Clock::time_point sliceLater = Clock::now() + WaitInterruption::SLICE;
    while (Clock::now() < sliceLater) std::this_thread::yield();
    EXPECT_FALSE(WaitInterruption::checkpoint());
    EXPECT_EQ(asks, 1);
    EXPECT_FALSE(WaitInterruption::checkpoint());
    EXPECT_EQ(asks, 1);
    giveUp = true;
    EXPECT_TRUE(WaitInterruption::requested());
    EXPECT_TRUE(WaitInterruption::checkpoint());
    EXPECT_EQ(asks, 2);
}

// A deadline in a reader's time does not pass while the reader is held by its own side, and
// passes as usual once it reads again.
TEST(WaitInterruption, ADeadlineInReadingTimeOutwaitsTheReadersHold) {
    for (const Form form : {Form::FUTURE, Form::CONDITION}) {
        SCOPED_TRACE(form == Form::FUTURE ? "future" : "condition");
        ReadingTime reading;
        std::optional<ReadingTime::Hold> hold(std::in_place, reading);
        const Clock::time_point deadline = reading.now() + std::chrono::milliseconds(20);
        std::future<Outcome> ended = std::async(std::launch::async, [&] {
            std::promise<void> never;
            std::future<void> future = never.get_future();
            if (form == Form::FUTURE) return WaitInterruption::wait(future, deadline, &reading);
            std::mutex mutex;
            std::condition_variable wake;
            std::unique_lock lock(mutex);
            return WaitInterruption::wait(
                wake, lock, [] { return false; }, deadline, &reading);
        });
        EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        hold.reset();
        ASSERT_EQ(ended.wait_for(LIMIT), std::future_status::ready);
        EXPECT_EQ(ended.get(), Outcome::TIMED_OUT);
    }
}

// ---- scopes --------------------------------------------------------------------------------------

TEST(WaitInterruptionScope, WithoutACheckNothingIsActiveOrRequested) {
    EXPECT_FALSE(WaitInterruption::active());
    EXPECT_FALSE(WaitInterruption::requested());
    // An empty check installs nothing: the wait is a plain one and ends at its deadline.
    const WaitInterruption::Scope empty{WaitInterruption::Check{}};
    EXPECT_FALSE(WaitInterruption::active());
    EXPECT_FALSE(WaitInterruption::requested());
    std::promise<int> never;
    std::future<int> future = never.get_future();
    EXPECT_EQ(WaitInterruption::wait(future, Clock::now() + std::chrono::milliseconds(20)), Outcome::TIMED_OUT);
}

TEST(WaitInterruptionScope, TheInnermostScopeCountsAndTheOuterOneCountsAgainAfterIt) {
    int outerAsks = 0;
    int innerAsks = 0;
    const WaitInterruption::Scope outer([&] { return ++outerAsks > 0; });
    EXPECT_TRUE(WaitInterruption::active());
    {
        const WaitInterruption::Scope inner([&] { return ++innerAsks < 0; });
        EXPECT_TRUE(WaitInterruption::active());
        EXPECT_FALSE(WaitInterruption::requested());
        EXPECT_EQ(innerAsks, 1);
        EXPECT_EQ(outerAsks, 0);
        {
            // An empty check inside shields a wait from the outer one.
            const WaitInterruption::Scope shield{WaitInterruption::Check{}};
            EXPECT_FALSE(WaitInterruption::active());
            EXPECT_FALSE(WaitInterruption::requested());
        }
        EXPECT_FALSE(WaitInterruption::requested());
        EXPECT_EQ(innerAsks, 2);
    }
    EXPECT_TRUE(WaitInterruption::requested());
    EXPECT_EQ(outerAsks, 1);
}

// A check that answered true is not asked again in its scope (a check that runs a signal handler
// would not see the signal twice): the call stays given up. A new scope asks anew.
TEST(WaitInterruptionScope, ACheckThatGaveUpIsNotAskedAgainInItsScope) {
    int asks = 0;
    const auto once = [&asks] { return ++asks == 1; };
    {
        const WaitInterruption::Scope scope(once);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(WaitInterruption::requested()) << i;
        EXPECT_EQ(asks, 1);
    }
    EXPECT_FALSE(WaitInterruption::requested());
    const WaitInterruption::Scope next(once);
    EXPECT_FALSE(WaitInterruption::requested());
    EXPECT_EQ(asks, 2);
}

// The same holds across an inner scope that gave up in its turn: the outer call, given up before
// the inner began, is still given up after it, and its check is not asked again.
TEST(WaitInterruptionScope, AScopeThatGaveUpStaysGivenUpAfterAnInnerOneGaveUp) {
    int outerAsks = 0;
    int innerAsks = 0;
    const WaitInterruption::Scope outer([&] { return ++outerAsks == 1; });
    ASSERT_TRUE(WaitInterruption::requested());
    {
        const WaitInterruption::Scope inner([&] { return ++innerAsks == 1; });
        EXPECT_TRUE(WaitInterruption::requested());
        EXPECT_TRUE(WaitInterruption::requested());
        EXPECT_EQ(innerAsks, 1);
    }
    EXPECT_TRUE(WaitInterruption::requested());
    EXPECT_EQ(outerAsks, 1);
}

// A check is the caller's on its own thread: a wait on another thread is not given up by it.
TEST(WaitInterruptionScope, ACheckBelongsToTheThreadThatInstalledIt) {
    std::atomic<int> asks{0};
    const WaitInterruption::Scope scope([&asks] { return ++asks > 0; });
    std::future<std::pair<bool, bool>> elsewhere = std::async(std::launch::async, [] {
        return std::pair{WaitInterruption::active(), WaitInterruption::requested()};
    });
    ASSERT_EQ(elsewhere.wait_for(LIMIT), std::future_status::ready);
    EXPECT_EQ(elsewhere.get(), std::pair(false, false));
    EXPECT_EQ(asks.load(), 0);
    EXPECT_TRUE(WaitInterruption::requested());
}

// ---- grace ---------------------------------------------------------------------------------------

// Work that finishes what a call began (the creation of an upload's resource, the deletion of a
// partial one) is not dropped the moment its caller gives up: it gets a grace, on the steady clock,
// and then ends whatever it waits for.
namespace {

constexpr auto GRACE = 3 * WaitInterruption::SLICE;

enum class Caller {
    NO_CHECK,         // nothing is installed: the work's waits are plain ones
    STAYS,            // the caller's check never answers true
    GAVE_UP_BEFORE,   // the caller had given up before the work began
    GIVES_UP_WITHIN,  // the caller's check answers true when the work's wait first asks it
};

struct GraceRow {
    const char* name;
    Caller caller;
    // Another thread ends the work's wait once the caller has given up.
    bool workEnds;
    Outcome expected;
};

void PrintTo(const GraceRow& row, std::ostream* os) {
    *os << row.name;
}

class WaitInterruptionGrace : public testing::TestWithParam<GraceRow> {};

TEST_P(WaitInterruptionGrace, TheWorkEndsByItselfOrAGraceAfterTheCallerGaveUp) {
    const GraceRow& row = GetParam();
    std::atomic<int> asks{0};
    std::promise<void> gaveUp;
    std::shared_future<void> givenUp = gaveUp.get_future().share();
    std::optional<WaitInterruption::Scope> call;
    if (row.caller != Caller::NO_CHECK) {
        call.emplace([&] {
            const bool giving = row.caller != Caller::STAYS;
            if (giving && ++asks == 1) gaveUp.set_value();
            if (!giving) ++asks;
            return giving;
        });
    }
    if (row.caller == Caller::GAVE_UP_BEFORE) {
        ASSERT_TRUE(WaitInterruption::requested());
    }
    std::promise<void> work;
    std::future<void> done = work.get_future();
    std::thread ending;
    if (row.workEnds) {
        ending = std::thread([&] {
            if (givenUp.wait_for(LIMIT) == std::future_status::ready) work.set_value();
        });
    }
    // Only a caller that gives up ends the wait before a far deadline.
    const bool givingUp = row.caller == Caller::GAVE_UP_BEFORE || row.caller == Caller::GIVES_UP_WITHIN;
    const Clock::time_point began = Clock::now();
    Outcome outcome = Outcome::READY;
    bool activeInside = false;
    {
        const WaitInterruption::Grace grace(GRACE);
        activeInside = WaitInterruption::active();
        outcome = WaitInterruption::wait(done, began + (givingUp ? Clock::duration(LIMIT) : GRACE));
    }
    const Clock::duration took = Clock::now() - began;
    if (ending.joinable()) ending.join();

    EXPECT_EQ(outcomeName(outcome), std::string(outcomeName(row.expected)));
    EXPECT_EQ(activeInside, row.caller != Caller::NO_CHECK);
    EXPECT_LT(took, Clock::duration(LIMIT));
    if (row.expected != Outcome::READY) {
        EXPECT_GE(took, GRACE);
    }
    if (row.caller == Caller::STAYS) {
        EXPECT_GE(asks.load(), 1) << "the caller's check was not asked meanwhile";
    }
    if (givingUp) {
        // Given up for the call as well, and its check not asked again.
        EXPECT_TRUE(WaitInterruption::requested());
        EXPECT_EQ(asks.load(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Callers, WaitInterruptionGrace,
    testing::Values(
        GraceRow{"WithoutACheckTheWaitIsPlain", Caller::NO_CHECK, false, Outcome::TIMED_OUT},
        GraceRow{"ACallerThatStaysIsAskedAndTheDeadlineEndsIt", Caller::STAYS, false, Outcome::TIMED_OUT},
        GraceRow{"ACallerThatGaveUpBeforeEndsItAfterTheGrace", Caller::GAVE_UP_BEFORE, false, Outcome::INTERRUPTED},
        GraceRow{"ACallerThatGivesUpMeanwhileEndsItAGraceLater", Caller::GIVES_UP_WITHIN, false, Outcome::INTERRUPTED},
        GraceRow{"WorkThatEndsWithinTheGraceIsReady", Caller::GIVES_UP_WITHIN, true, Outcome::READY}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
