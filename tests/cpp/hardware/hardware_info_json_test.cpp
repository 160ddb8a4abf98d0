/*
 * Checks how a boost::json tree turns into a HardwareInfo: which members are required, which fall
 * back to defaults, and which message a refused tree gives. A full sample tree is first read and
 * compared value by value. Then each row of a table alters its own copy of that tree and states
 * either the failure text or a check on the result. Both parts go through one small reading
 * function, so a row differs from the full-tree test only by its change.
 */
#include "hardware/hardware_info_json.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value_to.hpp>
#include <boost/system/system_error.hpp>
#include <functional>
#include <ostream>
#include <string>

#include "support/hardware/hardware_info_samples.hpp"
#include "support/naming/case_name.hpp"

namespace json = boost::json;

namespace {

using HardwareSamples::fullTree;

// value_to reports a failed conversion by throwing, so callers either expect no throw or go
// through failureOf.
HardwareInfo read(const json::value& v) {
    return json::value_to<HardwareInfo>(v);
}

// Turns a refused reading into its message text so that rows can compare plain strings. Only
// system_error is caught; another exception type escapes and fails the test. A reading that
// succeeds returns a text no row expects, so the mismatch is easy to recognise.
std::string failureOf(const json::value& v) {
    try {
        read(v);
    } catch (const boost::system::system_error& e) {
        return e.code().message();
    }
    return "no failure";
}

TEST(HardwareInfoJson, FullTreeReadsEveryMember) {
    const HardwareInfo info = read(fullTree());
    EXPECT_EQ(info.workstation.protocol_version, 12u);
    EXPECT_EQ(info.workstation.mode, WorkstationModeEnum::EMULATION);
    // The size is asserted, not just expected, because the unchecked indexing below would be
    // undefined on a shorter list.
    ASSERT_EQ(info.paths.size(), 2u);
    EXPECT_EQ(info.paths[0].relevance, 1.0);
    // The outer parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(info.paths[0].gain_ranges.at(0), (GainRange{0, true, 10.5}));
    EXPECT_EQ(info.paths[0].filter_ranges.at(0), (FilterRange{1, false, 1e6}));
    ASSERT_EQ(info.potentiostats.size(), 1u);
    const PotentiostatInfo& pot = info.potentiostats[0];
    EXPECT_EQ(pot.dac_resolution, 20);
    EXPECT_TRUE(pot.has_calibration_data);
    EXPECT_EQ(pot.current_ranges.at(0), (CurrentRange{3, true, 0.001, 1000.0}));
    EXPECT_EQ(pot.voltage_ranges.at(0), (VoltageRange{0, 100000.0}));
    EXPECT_EQ(pot.bandwidth_ranges.at(0), (BandwidthRange{2, false}));
    EXPECT_EQ(pot.compliance_ranges.at(0), (ComplianceRange{1, 12.5}));
    EXPECT_EQ(info.cards.at(0), (CardInfo{"TBX", "T", "9", "1.0", "B"}));
}

// One change to the full tree and what the reading makes of it.
struct Case {
    const char* name;
    std::function<void(json::object&)> change;
    // Empty: the reading succeeds.
    std::string failure;
    // Does nothing unless a row sets it, so failing rows and rows that only need to succeed can
    // leave it out.
    std::function<void(const HardwareInfo&)> check = [](const HardwareInfo&) {};
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Returns a reference into the tree, so a row's change lands in the tree that is read afterwards.
// Element 0 is taken unchecked, so the sample must hold a potentiostat.
json::object& pot(json::object& tree) {
    return tree["potentiostats"].as_array()[0].as_object();
}
json::object& path(json::object& tree) {
    return tree["paths"].as_array()[0].as_object();
}

// A missing required member gives the size mismatch text, while a value of the wrong kind gives a
// text naming the kind. The workstation is the exception: a non-object or an empty object reads as
// its defaults. For an index, 3.0 is accepted as 3, 3.5 is not exact, and 2147483648 is refused
// because it is one above the int32 maximum.
const Case CASES[] = {
    {"EmptyObjectLacksWorkstation", [](json::object& t) { t.clear(); },
     "source composite size does not match target size"},
    {"WorkstationNotAnObjectReadsAsDefault", [](json::object& t) { t["workstation"] = "text"; }, "",
     [](const HardwareInfo& i) { EXPECT_EQ(i.workstation, WorkstationInfo{}); }},
    {"WorkstationMembersAreOptional", [](json::object& t) { t["workstation"] = json::object(); }, "",
     [](const HardwareInfo& i) { EXPECT_EQ(i.workstation, WorkstationInfo{}); }},
    {"MissingCards", [](json::object& t) { t.erase("cards"); }, "source composite size does not match target size"},
    {"EmptyPaths", [](json::object& t) { t["paths"] = json::array(); }, "",
     [](const HardwareInfo& i) { EXPECT_TRUE(i.paths.empty()); }},
    {"PathsAsObject", [](json::object& t) { t["paths"] = json::object(); }, "value is not an array"},
    {"PathElementNumber", [](json::object& t) { t["paths"].as_array().push_back(3); }, "value is not an object"},
    {"PotentiostatWithoutDacResolution", [](json::object& t) { pot(t).erase("dac_resolution"); },
     "source composite size does not match target size"},
    {"PotentiostatWithoutBandwidthRanges", [](json::object& t) { pot(t).erase("bandwidth_ranges"); },
     "source composite size does not match target size"},
    {"PathWithoutUrl", [](json::object& t) { path(t).erase("url"); },
     "source composite size does not match target size"},
    {"IndexAsWholeDouble", [](json::object& t) { pot(t)["voltage_ranges"].as_array()[0].as_object()["index"] = 3.0; },
     "", [](const HardwareInfo& i) { EXPECT_EQ(i.potentiostats[0].voltage_ranges[0].index, 3); }},
    {"IndexFractional", [](json::object& t) { pot(t)["voltage_ranges"].as_array()[0].as_object()["index"] = 3.5; },
     "not exact"},
    {"IndexBeyondInt32",
     [](json::object& t) { pot(t)["voltage_ranges"].as_array()[0].as_object()["index"] = 2147483648; }, "not exact"},
    {"IndexAsText", [](json::object& t) { pot(t)["voltage_ranges"].as_array()[0].as_object()["index"] = "3"; },
     "not a number"},
    {"NegativeDacResolution", [](json::object& t) { pot(t)["dac_resolution"] = -1; }, "",
     [](const HardwareInfo& i) { EXPECT_EQ(i.potentiostats[0].dac_resolution, -1); }},
    {"EnabledAsNumber", [](json::object& t) { pot(t)["bandwidth_ranges"].as_array()[0].as_object()["enabled"] = 1; },
     "value is not boolean"},
    {"UrlAsNumber", [](json::object& t) { path(t)["url"] = 5; }, "value is not a string"},
    {"RelevanceAsText", [](json::object& t) { path(t)["relevance"] = "high"; }, "not a number"},
    {"UnknownSamplingKeptAsText", [](json::object& t) { path(t)["sampling"] = " weird "; }, "",
     [](const HardwareInfo& i) { EXPECT_EQ(i.paths[0].sampling, " weird "); }},
    {"UnknownKeysIgnoredAtEveryLevel",
     [](json::object& t) {
         // Extra keys sit at two depths, in a path and in a current range. The row has no check,
         // so it passes when the reading does not throw.
         path(t)["extra"] = 1;
         pot(t)["current_ranges"].as_array()[0].as_object()["extra"] = json::array();
     },
     ""},
    // The first failure in member order is the one reported.
    {"FirstFailureInMemberOrderWins",
     [](json::object& t) {
         // Breaking the cards first makes no difference: the url text is expected, not the array
         // text that PathsAsObject shows for a list of the wrong kind.
         t["cards"] = 1;
         path(t)["url"] = 1;
     },
     "value is not a string"},
};

class HardwareInfoJsonRead : public testing::TestWithParam<Case> {};

TEST_P(HardwareInfoJsonRead, FailsOrKeepsDefaults) {
    json::object tree = fullTree();
    GetParam().change(tree);
    if (GetParam().failure.empty()) {
        // Declared outside the macro so that the check below can still see it. A throw ends the
        // test there, so the check does not run on a default object.
        HardwareInfo info;
        ASSERT_NO_THROW(info = read(tree));
        GetParam().check(info);
    } else {
        EXPECT_EQ(failureOf(tree), GetParam().failure);
    }
}

INSTANTIATE_TEST_SUITE_P(Members, HardwareInfoJsonRead, testing::ValuesIn(CASES), ByRowName{});

}  // namespace
