#include "threads/thread_start.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <future>
#include <latch>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/naming/case_name.hpp"

namespace {

using Kind = ThreadStart::Kind;

constexpr std::chrono::seconds LIMIT{10};

std::vector<Kind> allKinds() {
    std::vector<Kind> kinds;
    for (std::size_t i = 0; i < static_cast<std::size_t>(Kind::COUNT); ++i) kinds.push_back(static_cast<Kind>(i));
    return kinds;
}

// Refusals are state of the process: every test begins and ends without one.
class ThreadStartTest : public testing::Test {
protected:
    void SetUp() override { refuseNone(); }
    void TearDown() override { refuseNone(); }
    static void refuseNone() {
        for (const Kind kind : allKinds()) ThreadStart::refuseNext(kind, 0);
    }
};

// One start of `kind`: whether a thread came and whether the body ran on it.
struct Attempt {
    bool started = false;
    bool ran = false;
    std::optional<ThreadStart::Refusal> refusal;
};

Attempt attempt(Kind kind) {
    Attempt result;
    std::atomic<bool> ran{false};
    auto thread = ThreadStart::launch(kind, [&ran] { ran = true; });
    if (thread) {
        result.started = true;
        thread->join();
    } else {
        result.refusal = thread.error();
    }
    result.ran = ran.load();
    return result;
}

const std::string AGAIN = std::make_error_code(std::errc::resource_unavailable_try_again).message();

}  // namespace

TEST_F(ThreadStartTest, ARealStartRunsTheBodyOnANewThread) {
    // A body that can only be moved, as a start site's state often is.
    auto payload = std::make_unique<int>(42);
    std::promise<std::pair<int, std::thread::id>> seen;
    std::future<std::pair<int, std::thread::id>> result = seen.get_future();
    auto thread = ThreadStart::launch(Kind::WORKER, [payload = std::move(payload), &seen] {
        seen.set_value({*payload, std::this_thread::get_id()});
    });
    ASSERT_TRUE(thread.has_value()) << thread.error().text();
    ASSERT_EQ(result.wait_for(LIMIT), std::future_status::ready);
    const auto [value, where] = result.get();
    EXPECT_EQ(value, 42);
    EXPECT_NE(where, std::this_thread::get_id());
    EXPECT_EQ(thread->get_id(), where);
    thread->join();
}

// ---- a refusal is for its kind and its count -----------------------------------------------------

namespace {

struct KindRow {
    const char* name;
    Kind kind;
    // How the refusal's text names the thread.
    const char* called;
};

const KindRow KIND_ROWS[] = {
    {"Connect", Kind::CONNECT, "connect"},          {"Worker", Kind::WORKER, "connection worker"},
    {"Watchdog", Kind::WATCHDOG, "time limit"},     {"Callbacks", Kind::CALLBACKS, "callback"},
    {"Fetch", Kind::FETCH, "HTTP fetch"},           {"Discovery", Kind::DISCOVERY, "discovery"},
    {"Disconnect", Kind::DISCONNECT, "disconnect"}, {"Lookup", Kind::LOOKUP, "name lookup"},
};

void PrintTo(const KindRow& row, std::ostream* os) {
    *os << row.name;
}

class RefusedKind : public ThreadStartTest, public testing::WithParamInterface<KindRow> {};

}  // namespace

// Starts of other kinds made meanwhile neither fail nor use the refusal up; the starts of the kind
// asked for fail exactly as many times as asked, and the next one runs.
TEST_P(RefusedKind, TakesOnlyItsKindAndOnlyTheCountAsked) {
    const Kind refused = GetParam().kind;
    ThreadStart::refuseNext(refused, 2);
    for (int round = 0; round < 2; ++round) {
        for (const Kind other : allKinds()) {
            if (other == refused) continue;
            const Attempt a = attempt(other);
            EXPECT_TRUE(a.started && a.ran) << static_cast<std::size_t>(other);
        }
    }
    for (int refusal = 0; refusal < 2; ++refusal) {
        SCOPED_TRACE(refusal);
        const Attempt a = attempt(refused);
        EXPECT_FALSE(a.started);
        EXPECT_FALSE(a.ran);
        ASSERT_TRUE(a.refusal.has_value());
        EXPECT_EQ(a.refusal->kind, refused);
        EXPECT_EQ(a.refusal->code, std::errc::resource_unavailable_try_again);
    }
    const Attempt after = attempt(refused);
    EXPECT_TRUE(after.started && after.ran);
}

// The text a user reads: which thread did not start, and the machine's reason.
TEST_P(RefusedKind, TextNamesTheThreadAndTheReason) {
    ThreadStart::refuseNext(GetParam().kind, 1);
    const Attempt a = attempt(GetParam().kind);
    ASSERT_TRUE(a.refusal.has_value());
    const std::string expected = std::string("could not start the ") + GetParam().called + " thread: " + AGAIN;
    EXPECT_EQ(a.refusal->text(), expected);
    const ErrorObject error = a.refusal->error();
    EXPECT_EQ(error.getErrorCodeEnum(), ErrorCodeEnum::UNEXPECTED_EXCEPTION);
    const std::string formatted = error.getMessageFormatted();
    EXPECT_TRUE(formatted.ends_with(expected)) << formatted;
}

INSTANTIATE_TEST_SUITE_P(ThreadStart, RefusedKind, testing::ValuesIn(KIND_ROWS), ByRowName{});

// A kind added later without a name of its own would read as another's (or as none) in the error.
TEST(ThreadStartRefusal, EveryKindHasANameOfItsOwn) {
    std::set<std::string> texts;
    for (const Kind kind : allKinds()) {
        const std::string text = ThreadStart::Refusal{kind, std::make_error_code(std::errc::not_enough_memory)}.text();
        EXPECT_TRUE(text.starts_with("could not start the ")) << text;
        EXPECT_EQ(text.find("library"), std::string::npos) << text;
        EXPECT_TRUE(texts.insert(text).second) << text;
    }
}

TEST_F(ThreadStartTest, ALaterCountReplacesTheEarlierAndZeroEndsTheRefusal) {
    ThreadStart::refuseNext(Kind::FETCH, 5);
    ThreadStart::refuseNext(Kind::FETCH, 1);
    EXPECT_FALSE(attempt(Kind::FETCH).started);
    EXPECT_TRUE(attempt(Kind::FETCH).started);

    ThreadStart::refuseNext(Kind::FETCH, 1000000);
    EXPECT_FALSE(attempt(Kind::FETCH).started);
    ThreadStart::refuseNext(Kind::FETCH, 0);
    EXPECT_TRUE(attempt(Kind::FETCH).started);
}

// Several threads starting the same kind at once share the count: exactly that many fail.
TEST_F(ThreadStartTest, StartsAtOnceShareTheCountExactly) {
    constexpr int STARTERS = 8;
    constexpr int STARTS_EACH = 6;
    constexpr unsigned REFUSALS = 13;
    ThreadStart::refuseNext(Kind::CALLBACKS, REFUSALS);
    std::atomic<int> refusals{0};
    std::atomic<int> bodies{0};
    std::latch go(STARTERS);
    std::vector<std::thread> starters;
    for (int s = 0; s < STARTERS; ++s) {
        starters.emplace_back([&] {
            go.arrive_and_wait();
            for (int i = 0; i < STARTS_EACH; ++i) {
                auto thread = ThreadStart::launch(Kind::CALLBACKS, [&bodies] { ++bodies; });
                if (thread) {
                    thread->join();
                } else {
                    ++refusals;
                }
            }
        });
    }
    for (std::thread& starter : starters) starter.join();
    EXPECT_EQ(refusals.load(), static_cast<int>(REFUSALS));
    EXPECT_EQ(bodies.load(), STARTERS * STARTS_EACH - static_cast<int>(REFUSALS));
    EXPECT_TRUE(attempt(Kind::CALLBACKS).started);
}

// ---- a start that fails runs nothing and keeps nothing ------------------------------------------

namespace {

// What a start site hands over: state the body owns, which a failed start must release.
struct Owned {
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::atomic<bool> ran{false};
};

// Makes the machine refuse thread starts for the life of the object: a default stack far beyond
// any address space leaves pthread_create nothing to map.
class NoThreadToGive {
public:
    NoThreadToGive() {
        pthread_attr_t attr;
        ok = pthread_getattr_default_np(&saved) == 0 && pthread_attr_init(&attr) == 0;
        if (!ok) return;
        ok = pthread_attr_setstacksize(&attr, std::size_t{1} << 58) == 0 && pthread_setattr_default_np(&attr) == 0;
        pthread_attr_destroy(&attr);
    }
    ~NoThreadToGive() {
        pthread_setattr_default_np(&saved);
        pthread_attr_destroy(&saved);
    }
    NoThreadToGive(const NoThreadToGive&) = delete;
    NoThreadToGive& operator=(const NoThreadToGive&) = delete;
    bool ok = false;

private:
    pthread_attr_t saved{};
};

}  // namespace

TEST_F(ThreadStartTest, AStartUnderARefusalNeverRunsTheBodyAndReleasesWhatItOwns) {
    Owned owned;
    ThreadStart::refuseNext(Kind::DISCOVERY, 1);
    {
        auto thread = ThreadStart::launch(Kind::DISCOVERY, [token = owned.token, &owned] { owned.ran = true; });
        ASSERT_FALSE(thread.has_value());
    }
    EXPECT_FALSE(owned.ran.load());
    EXPECT_EQ(owned.token.use_count(), 1);
}

// The same when it is the machine that refuses: the failure comes back as a value with the
// machine's reason, not as an exception.
TEST_F(ThreadStartTest, AStartTheMachineRefusesIsAValueAndReleasesWhatItOwns) {
    Owned owned;
    {
        const NoThreadToGive refusing;
        ASSERT_TRUE(refusing.ok);
        std::expected<std::thread, ThreadStart::Refusal> thread = std::unexpected(ThreadStart::Refusal{});
        ASSERT_NO_THROW(thread =
                            ThreadStart::launch(Kind::DISCONNECT, [token = owned.token, &owned] { owned.ran = true; }));
        ASSERT_FALSE(thread.has_value());
        EXPECT_EQ(thread.error().kind, Kind::DISCONNECT);
        EXPECT_TRUE(thread.error().code) << "a failure without a reason";
        EXPECT_TRUE(thread.error().text().ends_with(": " + thread.error().code.message())) << thread.error().text();
    }
    EXPECT_FALSE(owned.ran.load());
    EXPECT_EQ(owned.token.use_count(), 1);
    // The machine gives threads again.
    EXPECT_TRUE(attempt(Kind::DISCONNECT).started);
}

// A kind outside the table (the count itself, or a value cast in) is a start like any other: it is
// never refused, and asking to refuse it touches no other kind.
TEST_F(ThreadStartTest, AKindOutsideTheTableIsNeverRefused) {
    for (const Kind outside : {Kind::COUNT, static_cast<Kind>(1000)}) {
        SCOPED_TRACE(static_cast<std::size_t>(outside));
        ThreadStart::refuseNext(outside, 3);
        const Attempt a = attempt(outside);
        EXPECT_TRUE(a.started && a.ran);
        for (const Kind kind : allKinds()) EXPECT_TRUE(attempt(kind).started) << static_cast<std::size_t>(kind);
    }
}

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
