#include "threads/user_code.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/naming/case_name.hpp"

namespace {

constexpr std::chrono::seconds LIMIT{10};

struct CellMissing : std::exception {
    const char* what() const noexcept override { return "no cell attached"; }
};

struct NotAnException {
    int code = 3;
};

struct ThrowRow {
    const char* name;
    std::function<void()> call;
    // What standard error says of it.
    const char* report;
};

void PrintTo(const ThrowRow& row, std::ostream* os) {
    *os << row.name;
}

class ThrowingUserCode : public testing::TestWithParam<ThrowRow> {};

}  // namespace

// Whatever the call throws stays in the call: it is told on standard error, and the caller
// returns normally.
TEST_P(ThrowingUserCode, IsReportedAndGoesNoFurther) {
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(callUserCode(GetParam().call));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    UserCode, ThrowingUserCode,
    testing::Values(
        ThrowRow{"StandardException", [] { throw std::runtime_error("cell disconnected"); },
                 "exception in a callback: cell disconnected\n"},
        ThrowRow{"OwnException", [] { throw CellMissing(); }, "exception in a callback: no cell attached\n"},
        ThrowRow{"NotAnExceptionClass", [] { throw NotAnException{}; }, "exception in a callback: unknown exception\n"},
        ThrowRow{"Integer", [] { throw 7; }, "exception in a callback: unknown exception\n"},
        ThrowRow{"NestedCall",
                 [] {
                     callUserCode([] { throw std::logic_error("inner"); });
                     throw 1;
                 },
                 "exception in a callback: inner\nexception in a callback: unknown exception\n"}),
    ByRowName{});

TEST(UserCode, ACallThatReturnsRunsOnceAndSaysNothing) {
    int calls = 0;
    testing::internal::CaptureStderr();
    callUserCode([&calls] { ++calls; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(calls, 1);
}

// One raising callback of an event is its failure alone: the next callbacks of the same event run,
// and the thread that calls them runs on.
TEST(UserCode, TheNextCallbacksRunAndTheCallingThreadRunsOn) {
    std::vector<int> ran;
    const std::vector<std::function<void()>> callbacks = {
        [&ran] { ran.push_back(0); },
        [&ran] {
            ran.push_back(1);
            throw std::runtime_error("first");
        },
        [&ran] {
            ran.push_back(2);
            throw 2;
        },
        [&ran] { ran.push_back(3); },
    };
    testing::internal::CaptureStderr();
    std::future<bool> thread = std::async(std::launch::async, [&] {
        for (const std::function<void()>& callback : callbacks) callUserCode(callback);
        return true;
    });
    ASSERT_EQ(thread.wait_for(LIMIT), std::future_status::ready);
    EXPECT_TRUE(thread.get());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

// A thread ended from outside while it runs user code (pthread_exit, as an embedding runtime's
// shutdown does) ends: the unwinding is not taken for the callback's failure and swallowed.
TEST(UserCode, AForcedUnwindIsLetThrough) {
    std::atomic<bool> unwound{false};
    std::atomic<bool> ranOn{false};
    struct Unwinding {
        std::atomic<bool>& seen;
        ~Unwinding() { seen = true; }
    };
    testing::internal::CaptureStderr();
    std::thread thread([&] {
        callUserCode([&] {
            const Unwinding unwinding{unwound};
            pthread_exit(nullptr);
        });
        ranOn = true;
    });
    thread.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(unwound.load());
    EXPECT_FALSE(ranOn.load());
}
