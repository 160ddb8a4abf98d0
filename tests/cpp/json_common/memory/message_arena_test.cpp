#include "json_common/memory/message_arena.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace json = boost::json;

namespace {

TEST(MessageArena, SmallMessagesGetASharedArenaLargeOnesTheCountedHeap) {
    const json::storage_ptr small = MessageArena::forMessage(200);
    EXPECT_NE(small.get(), json::storage_ptr().get());
    EXPECT_TRUE(small.is_shared());
    const json::storage_ptr large = MessageArena::forMessage(MessageArena::LARGEST_MESSAGE + 1);
    EXPECT_EQ(large.get(), &MessageArena::countedHeap());
    EXPECT_FALSE(large.is_shared());
}

// What a parse takes from the heap is counted on the parsing thread, for an arena and for a large
// tree alike: at least the tree's own nodes, and not many times more.
TEST(MessageArena, AParseCountsWhatItsTreeHolds) {
    struct Case {
        const char* name;
        std::size_t values;
    };
    for (const Case& c : {Case{"small", 20}, Case{"large", 20000}}) {
        SCOPED_TRACE(c.name);
        json::array data;
        for (std::size_t v = 0; v < c.values; ++v) data.emplace_back(v % 10);
        const std::string text = json::serialize(data);
        const std::size_t before = MessageArena::takenOnThisThread();
        const json::value parsed = json::parse(text, MessageArena::forMessage(text.size()));
        const std::size_t taken = MessageArena::takenOnThisThread() - before;
        EXPECT_GE(taken, c.values * sizeof(json::value));
        EXPECT_LE(taken, 4 * c.values * sizeof(json::value) + 4096);
    }
}

// Copies of a value share its arena and may be changed on different threads at once; each copy
// keeps exactly what its own thread put in, and outlives the value it was copied from.
TEST(MessageArena, CopiesChangedOnSeveralThreadsStayIntactAfterTheOriginalIsGone) {
    constexpr int THREADS = 4;
    constexpr int ENTRIES = 2000;
    std::vector<json::object> copies;
    {
        const std::string text = R"({"type":"REPLY","status":"SUCCESS","data":{"values":[1.5,2.5]}})";
        const json::value parsed = json::parse(text, MessageArena::forMessage(text.size()));
        for (int t = 0; t < THREADS; ++t) copies.push_back(parsed.as_object());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&copies, t] {
            json::array& values = copies[static_cast<std::size_t>(t)].at("data").as_object().at("values").as_array();
            for (int i = 0; i < ENTRIES; ++i) {
                values.emplace_back(t * ENTRIES + i);
                copies[static_cast<std::size_t>(t)]["key" + std::to_string(i)] =
                    std::string(40, static_cast<char>('a' + t));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) {
        const json::object& copy = copies[static_cast<std::size_t>(t)];
        EXPECT_EQ(copy.at("status"), "SUCCESS");
        const json::array& values = copy.at("data").as_object().at("values").as_array();
        ASSERT_EQ(values.size(), static_cast<std::size_t>(ENTRIES + 2));
        EXPECT_EQ(values[0], 1.5);
        for (int i = 0; i < ENTRIES; ++i) {
            ASSERT_EQ(values[static_cast<std::size_t>(i + 2)], t * ENTRIES + i);
            ASSERT_EQ(copy.at("key" + std::to_string(i)).as_string(), std::string(40, static_cast<char>('a' + t)));
        }
    }
}

}  // namespace
