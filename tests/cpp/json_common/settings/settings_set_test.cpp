/*
 * Checks a collection of settings looked up by name, and its conversion to a JSON object. Lookup
 * depends on constness: a mutable set creates a missing entry, while a read-only one returns a
 * shared placeholder. The other tests cover repeated names, the combined update state, iteration
 * and which kinds of setting are written.
 */
#include "json_common/settings/settings_set.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "json_common/settings/settings_set_json.hpp"

namespace {

TEST(SettingsSet, FirstOfRepeatedNamesWins) {
    // The second "a" is discarded, leaving two entries with "a" still 1.
    const SettingsSet set({{"a", Setting(1)}, {"b", Setting(true)}, {"a", Setting(2)}});
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set["a"].getIntValue(), 1);
    EXPECT_TRUE(set["b"].getBoolValue());
}

TEST(SettingsSet, ReadOnlyLookupNeverInserts) {
    SettingsSet set({{"a", Setting(1)}});
    const SettingsSet& view = set;
    // Comparing addresses proves that the placeholder itself is returned, not a copy or a new
    // entry.
    EXPECT_EQ(&view["missing"], &SettingsSet::DUMMY);
    EXPECT_EQ(view["missing"].getType(), Setting::Type::UNINITIALIZED);
    EXPECT_EQ(set.size(), 1u);

    // The non-const overload inserts an unset entry and returns a reference to it, so the
    // assignment below changes the set and is seen through view.
    Setting& added = set["missing"];
    EXPECT_EQ(added.getType(), Setting::Type::UNINITIALIZED);
    EXPECT_EQ(set.size(), 2u);
    added = 3;
    EXPECT_EQ(view["missing"].getIntValue(), 3);
}

TEST(SettingsSet, NamesAreCaseSensitive) {
    SettingsSet set({{"Name", Setting(1)}});
    const SettingsSet& view = set;
    EXPECT_EQ(&view["name"], &SettingsSet::DUMMY);
}

TEST(SettingsSet, AllSuccessfullyUpdated) {
    SettingsSet set;
    // An empty set counts as fully updated, as no entry contradicts it.
    EXPECT_TRUE(set.allSuccessfullyUpdated());
    set["a"] = 1;
    EXPECT_FALSE(set.allSuccessfullyUpdated());
    set["a"].setSuccessfullyUpdated(true);
    EXPECT_TRUE(set.allSuccessfullyUpdated());
    // A new entry starts as not updated, so a single addition turns the combined result false
    // again.
    set["b"] = "x";
    EXPECT_FALSE(set.allSuccessfullyUpdated());
}

TEST(SettingsSet, IterationVisitsEverySettingOnce) {
    const SettingsSet set({{"a", Setting(1)}, {"b", Setting(2)}, {"c", Setting(3)}});
    int sum = 0;
    std::size_t count = 0;
    for (const auto& [name, setting] : set) {
        sum += setting.getIntValue();
        ++count;
    }
    // The sum alone would not suffice: visiting the value 3 twice also gives 6.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(sum, 6);
}

TEST(SettingsSetJson, WritesEachKindAndLeavesOutUninitialized) {
    SettingsSet set({{"flag", Setting(true)},
                     {"count", Setting(-3)},
                     {"gain", Setting(1.0)},
                     {"label", Setting("abc")},
                     {"unset", Setting()}});
    const auto v = boost::json::value_from(set);
    const auto& o = v.as_object();
    // Five settings give four members, because the unset one is omitted instead of being written
    // as null.
    EXPECT_EQ(o.size(), 4u);
    EXPECT_EQ(o.at("flag"), boost::json::value(true));
    ASSERT_TRUE(o.at("count").is_int64());
    EXPECT_EQ(o.at("count").get_int64(), -3);
    // The value 1.0 must stay a double, so that a whole number does not turn into an integer in
    // the JSON.
    ASSERT_TRUE(o.at("gain").is_double());
    EXPECT_EQ(o.at("gain").get_double(), 1.0);
    EXPECT_EQ(o.at("label"), boost::json::value("abc"));
    EXPECT_FALSE(o.contains("unset"));
}

TEST(SettingsSetJson, EmptySetWritesEmptyObject) {
    EXPECT_EQ(boost::json::serialize(boost::json::value_from(SettingsSet{})), "{}");
}

}  // namespace
