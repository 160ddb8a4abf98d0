#include "threads/thread_start.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <expected>
#include <new>
#include <system_error>
#include <thread>

namespace {

// A body that cannot be moved into the new thread's state, as when that state's allocation fails:
// the start fails before any thread exists.
struct UnmovableBody {
    std::atomic<bool>* ran;
    explicit UnmovableBody(std::atomic<bool>& ran) : ran(&ran) {}
    UnmovableBody(const UnmovableBody&) { throw std::bad_alloc(); }
    UnmovableBody(UnmovableBody&&) { throw std::bad_alloc(); }
    void operator()() const { ran->store(true); }
};

// The callers move a thread they took out of their state into a local before they start the next
// one: a start that threw instead of returning its refusal would destroy that joinable local and
// end the process.
TEST(ThreadStart, AStartWithoutMemoryIsARefusalNotAnException) {
    std::atomic<bool> ran{false};
    std::expected<std::thread, ThreadStart::Refusal> started;
    EXPECT_NO_THROW(started = ThreadStart::launch(ThreadStart::Kind::CALLBACKS, UnmovableBody(ran)));
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().kind, ThreadStart::Kind::CALLBACKS);
    EXPECT_EQ(started.error().code, std::errc::not_enough_memory);
    EXPECT_EQ(started.error().text(),
              "could not start the callback thread: " + std::make_error_code(std::errc::not_enough_memory).message());
    EXPECT_FALSE(ran.load());
}

}  // namespace
