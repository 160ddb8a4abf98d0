// A connect attempt whose name lookup the system does not answer in time. The lookups of one host
// name are held inside getaddrinfo by this program's own definition of it, which the dynamic linker
// finds before the C library's, until the test lets them go; every other lookup passes on to the
// real one, so the other suites of this program resolve as ever.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "session_probe.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/http_stand_in.hpp"
#include "support/transport/loopback_workstation.hpp"
#include "transport/detail/abandoned_lookups.hpp"
#include "transport/http_fetcher.hpp"
#include "transport/link_ll_session.hpp"

namespace {

using namespace std::chrono_literals;
using transport_test::WAIT;
using Status = VorlanLinkServiceStatusEnum;
using Clock = std::chrono::steady_clock;

// No name server knows it (".invalid" is reserved), so a lookup of it never leaves the machine
// even when the real getaddrinfo is asked.
constexpr const char* SLOW_HOST = "slow-lookup.invalid";

// The gate that holds the lookups of SLOW_HOST, and how many it holds.
class HeldLookups {
public:
    static HeldLookups& instance() {
        // Never destroyed: a lookup thread that the library joins at exit may still be inside.
        static HeldLookups* const held = new HeldLookups;
        return *held;
    }

    // From getaddrinfo, on the lookup's thread. A test that ends without opening the gate still
    // lets its lookups go after a while, so none outlives the program by much.
    void hold() {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait_for(lock, 4 * WAIT, [this] { return open_; });
        --held_;
        changed_.notify_all();
    }

    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }

    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

    int held() {
        std::lock_guard lock(mutex_);
        return held_;
    }

    bool waitUntilHeld(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, WAIT, [&] { return held_ >= count; });
    }

    bool waitUntilNoneHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, WAIT, [&] { return held_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = true;
};

// Holds the lookups of SLOW_HOST for a test's time; at its end lets them go and waits until none
// is left inside getaddrinfo.
struct ClosedGate {
    HeldLookups& gate = HeldLookups::instance();
    ClosedGate() { gate.close(); }
    ~ClosedGate() {
        gate.open();
        EXPECT_TRUE(gate.waitUntilNoneHeld());
    }
    ClosedGate(const ClosedGate&) = delete;
    ClosedGate& operator=(const ClosedGate&) = delete;
};

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node != nullptr && std::strcmp(node, SLOW_HOST) == 0) {
        HeldLookups::instance().hold();
        return EAI_NONAME;
    }
    return real(node, service, hints, result);
}

namespace {

bool inForkedChild = false;

}  // namespace

// A forked child's memory still holds what its parent's threads own, which the leak checker of a
// sanitized build would take for the child's own leaks at its exit.
extern "C" int __lsan_is_turned_off() {
    return inForkedChild ? 1 : 0;
}

namespace {

// When the attempt is ended, and how.
enum class Moment { AFTER_THE_TIMEOUT, DURING_THE_LOOKUP };
enum class Ending { DISCONNECT, DESTROY };

struct EndingCase {
    const char* name;
    Moment moment;
    Ending ending;
};

void PrintTo(const EndingCase& row, std::ostream* out) {
    *out << row.name;
}

class LinkLlSlowLookup : public testing::TestWithParam<EndingCase> {
protected:
    void SetUp() override { gate().close(); }

    // Nothing is left inside getaddrinfo when the test ends.
    void TearDown() override {
        gate().open();
        EXPECT_TRUE(gate().waitUntilNoneHeld());
    }

    static HeldLookups& gate() { return HeldLookups::instance(); }

    // Whether `call` returns while the lookup is still held. Should it wait for the lookup, the
    // gate is opened after the bound so that the call, and the test, still end.
    static bool returnsWhileTheLookupIsHeld(const std::function<void()>& call) {
        auto returned = std::async(std::launch::async, call);
        const bool ready = returned.wait_for(WAIT) == std::future_status::ready;
        const bool stillHeld = gate().held() > 0;
        if (!ready) gate().open();
        returned.get();
        return ready && stillHeld;
    }
};

TEST_P(LinkLlSlowLookup, EndingTheAttemptDoesNotWaitForTheLookup) {
    auto session = std::make_unique<PlainLinkLlSession>(SLOW_HOST, "80", 0, "", "");
    std::future<Status> attempt;
    if (GetParam().moment == Moment::AFTER_THE_TIMEOUT) {
        session->connectionTimeout = 300ms;
        const auto started = Clock::now();
        EXPECT_EQ(session->connect(), Status::RESOLVE_FAILED);
        const auto took = Clock::now() - started;
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, WAIT);
    } else {
        // Only the ending stops this attempt.
        session->connectionTimeout = 4 * WAIT;
        attempt = session->asyncConnect();
    }
    // The lookup is still inside the system's resolver.
    ASSERT_TRUE(gate().waitUntilHeld(1));

    EXPECT_TRUE(returnsWhileTheLookupIsHeld([&] {
        if (GetParam().ending == Ending::DISCONNECT) {
            session->disconnect();
        } else {
            session.reset();
        }
    }));
    if (attempt.valid()) {
        // An abandoned attempt breaks its promise.
        EXPECT_THROW(attempt.get(), std::future_error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LinkLlSlowLookup,
    testing::Values(EndingCase{"DisconnectAfterTheTimeout", Moment::AFTER_THE_TIMEOUT, Ending::DISCONNECT},
                    EndingCase{"DestroyAfterTheTimeout", Moment::AFTER_THE_TIMEOUT, Ending::DESTROY},
                    EndingCase{"DisconnectDuringTheLookup", Moment::DURING_THE_LOOKUP, Ending::DISCONNECT},
                    EndingCase{"DestroyDuringTheLookup", Moment::DURING_THE_LOOKUP, Ending::DESTROY}),
    ByRowName{});

// Reconnecting against a resolver that hangs does not pile threads up inside it: once the most
// lookups that may be left behind are stuck, the next attempt that needs a new lookup fails at
// once as a lookup the system did not answer, and starts none; once the system answers them,
// attempts look names up again. A numeric address needs no lookup, and a name the system answered
// before is answered from that: neither waits behind the stuck ones, for a connect or a fetch.
TEST(LinkLlSlowLookupLimit, StuckLookupsAreBoundedAndOnlyANewLookupIsRefused) {
    const ClosedGate closed;
    HeldLookups& gate = closed.gate;
    LoopbackWorkstation workstation;
    HttpStandIn identity = HttpStandIn::answering("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    const auto attempt = [](const std::string& host, const std::string& port) {
        PlainLinkLlSession session(host, port, 0, "", "");
        session.connectionTimeout = 20ms;
        const Status status = session.connect();
        session.disconnect();
        return status;
    };
    const auto slowAttempt = [&] { return attempt(SLOW_HOST, "80"); };
    const auto connectsTo = [&](const std::string& host) {
        PlainLinkLlSession session(host, workstation.port(), 0, "", "");
        session.connectionTimeout = WAIT;
        const Status status = session.connect();
        session.disconnect();
        return status;
    };
    // Answered by the system now, so known once it hangs.
    ASSERT_EQ(connectsTo("localhost"), Status::OK);
    // The lookups earlier cases left behind mark their end right after they return.
    const auto settled = Clock::now() + WAIT;
    while (AbandonedLookups::stuck() != 0 && Clock::now() < settled) std::this_thread::yield();
    ASSERT_EQ(AbandonedLookups::stuck(), 0u);
    const int limit = static_cast<int>(AbandonedLookups::LIMIT);
    for (int i = 0; i < limit; ++i) ASSERT_EQ(slowAttempt(), Status::RESOLVE_FAILED) << "attempt " << i;
    ASSERT_TRUE(gate.waitUntilHeld(limit));
    EXPECT_EQ(AbandonedLookups::stuck(), AbandonedLookups::LIMIT);

    EXPECT_EQ(slowAttempt(), Status::RESOLVE_FAILED);
    EXPECT_EQ(gate.held(), limit);
    {
        // A connect to a name never asked before is refused at once, and says why, as a fetch does.
        PlainLinkLlSession fresh("fresh.invalid", "1994", 0, "", "");
        fresh.connectionTimeout = WAIT;
        EXPECT_EQ(fresh.connect(), Status::RESOLVE_FAILED);
        fresh.disconnect();
        const std::optional<ErrorObject> why = fresh.lookupRefusal();
        ASSERT_TRUE(why.has_value());
        EXPECT_EQ(why->getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_DNS_ERROR);
        EXPECT_EQ(why->getMessageFormatted(),
                  "dns error: fresh.invalid:1994: 16 name lookups still wait for the system resolver; no new one "
                  "starts until it answers");
    }
    EXPECT_EQ(gate.held(), limit);
    EXPECT_EQ(connectsTo("127.0.0.1"), Status::OK);
    EXPECT_EQ(connectsTo("localhost"), Status::OK);
    EXPECT_TRUE(HttpFetcher::getJson("/id", "127.0.0.1", identity.port(), WAIT).has_value());
    const auto refused = HttpFetcher::getJson("/id", SLOW_HOST, "80", WAIT);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_DNS_ERROR);
    EXPECT_NE(refused.error().getMessageFormatted().find("wait for the system resolver"), std::string::npos)
        << refused.error().getMessageFormatted();
    EXPECT_EQ(gate.held(), limit);

    gate.open();
    ASSERT_TRUE(gate.waitUntilNoneHeld());
    const auto deadline = Clock::now() + WAIT;
    while (AbandonedLookups::stuck() != 0 && Clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(AbandonedLookups::stuck(), 0u);
    EXPECT_EQ(slowAttempt(), Status::RESOLVE_FAILED);
}

// A forked child has none of its parent's threads, so its exit must not join the lookup its parent
// left behind: it would wait for a thread that is not there.
TEST(LinkLlSlowLookupFork, ChildExitsWithoutJoiningItsParentsAbandonedLookup) {
    const ClosedGate closed;
    HeldLookups& gate = closed.gate;
    PlainLinkLlSession session(SLOW_HOST, "80", 0, "", "");
    session.connectionTimeout = 300ms;
    ASSERT_EQ(session.connect(), Status::RESOLVE_FAILED);
    ASSERT_TRUE(gate.waitUntilHeld(1));

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        inForkedChild = true;
        close(ends[0]);
        // A normal exit, which joins the threads the library left to end on their own; the pipe
        // closes when the child is gone.
        std::exit(0);
    }
    close(ends[1]);
    pollfd gone{ends[0], POLLIN, 0};
    const int ready = poll(&gone, 1, static_cast<int>(WAIT.count()));
    close(ends[0]);
    if (ready != 1) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(ready, 1) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(status));
    // The parent's own lookup is still held, and still its own to end.
    EXPECT_EQ(gate.held(), 1);
    session.disconnect();
}

}  // namespace
