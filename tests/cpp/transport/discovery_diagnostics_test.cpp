// A host whose standard error is a pipe that nobody reads: a scan that could not start says so, and
// the call that asked for it returns all the same.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "json_common/logging/diagnostic_writer.hpp"
#include "support/streams/full_standard_stream.hpp"
#include "threads/thread_start.hpp"
#include "transport/auto_discovery.hpp"

namespace {

using namespace std::chrono_literals;

TEST(DiscoveryDiagnostics, AScanThatCannotStartHoldsNoCallerOnAFullStandardError) {
    AutoDiscovery discovery(100ms);
    bool returned = false;
    bool full = false;
    std::future<void> asked;
    std::string told;
    {
        FullStandardStream error(STDERR_FILENO);
        full = error.isFull();
        ThreadStart::refuseNext(ThreadStart::Kind::DISCOVERY, 1);
        asked = std::async(std::launch::async,
                           [&discovery] { discovery.discoverAsync([](std::vector<DiscoveredDevice>) {}); });
        returned = asked.wait_for(10s) == std::future_status::ready;
        // Read now, the line goes out.
        for (int round = 0; round < 64; ++round) {
            (void)error.takeAvailable();
            if (DiagnosticWriter::flush(0ms)) break;
        }
        (void)error.takeAvailable();
        error.release();
        told = error.read();
    }
    ASSERT_TRUE(full) << "standard error could not be made full";
    EXPECT_TRUE(returned) << "the call waits for standard error";
    EXPECT_NE(told.find("discovery not started"), std::string::npos);
}

}  // namespace
