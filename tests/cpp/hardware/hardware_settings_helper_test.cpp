// The hardware configuration builders: which channels, impedances and output potentiostats each
// makes of its connections.

#include "hardware/hardware_settings_helper.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using H = HardwareSettingsHelper;

// One line per entry: channels "C uri|dimension|unit|coefficients", impedances "Z num|den|name",
// potentiostats "P uri|potentiostatic|galvanostatic".
std::string coefficients(const UserPolynomial& p) {
    std::string out;
    for (double c : p.coefficients) {
        // The comma goes before each coefficient but the first, so an empty polynomial gives an
        // empty text.
        if (!out.empty()) out += ',';
        // to_string writes six decimals and the first three characters are kept, so 0.5 becomes
        // "0.500000" and then "0.5". This suits coefficients from 0 to below 10 with one decimal;
        // 12.5 would print as "12.".
        out += std::to_string(c).substr(0, 3);
    }
    return out;
}

// Entries are printed in stored order and without merging, so comparing the text also checks the
// order and number of channels, impedances and potentiostats. An empty list adds no line.
std::string describe(const UserHardwareSettings& s) {
    std::string out;
    for (const auto& c : s.channels)
        out += "C " + c.uri + "|" + c.dimension + "|" + c.unit + "|" + coefficients(c.polynomial) + "\n";
    for (const auto& z : s.impedance_configurations)
        out += "Z " + z.numerator + "|" + z.denominator + "|" + z.impedance_name + "\n";
    for (const auto& p : s.output_potentiostats)
        out += "P " + p.uri + "|" + coefficients(p.potentiostatic_polynomial) + "|" +
               coefficients(p.galvanostatic_polynomial) + "\n";
    return out;
}

struct BuilderCase {
    std::string label;
    // The builder runs inside the test body, not while the table is set up, so an exception from
    // it fails just its own case.
    std::function<UserHardwareSettings()> build;
    std::string expected;
};

void PrintTo(const BuilderCase& c, std::ostream* os) {
    *os << c.label;
}

// The voltage channel comes before the current channel. "0.0,1.0" is how a default UserPolynomial
// prints. These strings must be defined above the table, because globals in one file are
// initialised in order of definition.
const std::string MAIN =
    "C MAIN:1:POT:U~TBX:1:TBX_U|voltage|V|0.0,1.0\n"
    "C MAIN:1:POT:I~TBX:1:TBX_I|current|A|0.0,1.0\n";
// Voltage over current with an empty name, which is why the line ends in a bar.
const std::string MAIN_Z = "Z MAIN:1:POT:U~TBX:1:TBX_U|MAIN:1:POT:I~TBX:1:TBX_I|\n";
const std::string MAIN_P = "P MAIN:1:POT|0.0,1.0|0.0,1.0\n";

// The texts for SLOT: its 1 follows XBC and its 2 follows EXT.
const std::string XBC =
    "C XBC:1:EXT2:POT:U~TBX:1:TBX_U|voltage|V|0.0,1.0\n"
    "C XBC:1:EXT2:POT:I~TBX:1:TBX_I|current|A|0.0,1.0\n";
const std::string XBC_Z = "Z XBC:1:EXT2:POT:U~TBX:1:TBX_U|XBC:1:EXT2:POT:I~TBX:1:TBX_I|\n";
const std::string XBC_P = "P XBC:1:EXT2:POT|0.0,1.0|0.0,1.0\n";

// Dimension and unit are empty, so the rows show what a builder fills in: "current-TBX8-1-CH3" and
// A, or "voltage-TBX8-1-CH3" and V.
const Tbx8Connection CH13{1, 3, UserPolynomial{}, "", ""};
// Same card and connector, but with its own polynomial, dimension and unit, which must come
// through unchanged.
const Tbx8Connection CH13_NAMED{1, 3, UserPolynomial{{0.5, 2.0}}, "flow", "ml/s"};
const PotConnection SLOT{1, 2};

// An added channel follows the base channels and is the numerator of an added impedance. A current
// channel is paired with the potentiostat's voltage, a voltage channel with its current. A plain
// serial such as "12345" gets ":POT" appended, while a text already holding the main
// potentiostat's name is used as it stands.
const std::vector<BuilderCase> CASES{
    {"Main", [] { return H::getConfigForMainPotentiostat(); }, MAIN + MAIN_Z + MAIN_P},
    {"SerialNamingTheMainPotentiostat", [] { return H::getConfigForPotentiostat("MAIN:1:POT"); },
     MAIN + MAIN_Z + MAIN_P},
    {"SlotOnTheExtensionBus", [] { return H::getConfigForPotentiostat(SLOT); }, XBC + XBC_Z + XBC_P},
    {"Serial", [] { return H::getConfigForPotentiostat("12345"); },
     "C 12345:POT:U~TBX:1:TBX_U|voltage|V|0.0,1.0\nC 12345:POT:I~TBX:1:TBX_I|current|A|0.0,1.0\n"
     "Z 12345:POT:U~TBX:1:TBX_U|12345:POT:I~TBX:1:TBX_I|\nP 12345:POT|0.0,1.0|0.0,1.0\n"},
    {"SerialHoldingTheMainNameStaysWhole", [] { return H::getConfigForPotentiostat("XMAIN:1:POTX"); },
     "C XMAIN:1:POTX:U~TBX:1:TBX_U|voltage|V|0.0,1.0\nC XMAIN:1:POTX:I~TBX:1:TBX_I|current|A|0.0,1.0\n"
     "Z XMAIN:1:POTX:U~TBX:1:TBX_U|XMAIN:1:POTX:I~TBX:1:TBX_I|\nP XMAIN:1:POTX|0.0,1.0|0.0,1.0\n"},
    {"MainWithSyncCurrent", [] { return H::getConfigForMainWithSyncCurrentChannel({CH13}); },
     MAIN + "C TBX8:1:CH3~TBX8:1:ADC3|current-TBX8-1-CH3|A|0.0,1.0\n" + MAIN_Z +
         "Z TBX8:1:CH3~TBX8:1:ADC3|MAIN:1:POT:U~TBX:1:TBX_U|TBX8-1-CH3\n" + MAIN_P},
    {"MainWithSyncVoltageKeepsGivenDimensionAndUnit",
     [] { return H::getConfigForMainWithSyncVoltageChannel({CH13_NAMED}); },
     MAIN + "C TBX8:1:CH3~TBX8:1:ADC3|flow|ml/s|0.5,2.0\n" + MAIN_Z +
         "Z TBX8:1:CH3~TBX8:1:ADC3|MAIN:1:POT:I~TBX:1:TBX_I|TBX8-1-CH3\n" + MAIN_P},
    {"RepeatedCurrentConnectionSampledOnce",
     [] {
         // Only channels are merged: two equal connections give one C line but still two Z lines.
         return H::getConfigForPotentiostatWithSyncCurrentChannel(SLOT, {CH13, CH13});
     },
     XBC + "C TBX8:1:CH3~TBX8:1:ADC3|current-TBX8-1-CH3|A|0.0,1.0\n" + XBC_Z +
         "Z TBX8:1:CH3~TBX8:1:ADC3|XBC:1:EXT2:POT:U~TBX:1:TBX_U|TBX8-1-CH3\n"
         "Z TBX8:1:CH3~TBX8:1:ADC3|XBC:1:EXT2:POT:U~TBX:1:TBX_U|TBX8-1-CH3\n" +
         XBC_P},
    // Every builder samples a repeated channel once, the slot's voltage builder included.
    {"RepeatedVoltageConnectionOnASlotSampledOnce",
     [] {
         return H::getConfigForPotentiostatWithSyncVoltageChannel(SLOT, {CH13, CH13});
     },
     XBC + "C TBX8:1:CH3~TBX8:1:ADC3|voltage-TBX8-1-CH3|V|0.0,1.0\n" + XBC_Z +
         "Z TBX8:1:CH3~TBX8:1:ADC3|XBC:1:EXT2:POT:I~TBX:1:TBX_I|TBX8-1-CH3\n"
         "Z TBX8:1:CH3~TBX8:1:ADC3|XBC:1:EXT2:POT:I~TBX:1:TBX_I|TBX8-1-CH3\n" +
         XBC_P},
    {"RepeatedVoltageConnectionBySerialSampledOnce",
     [] {
         // The serial overload with the main potentiostat's name must end up on the same channels
         // as the main builders.
         return H::getConfigForPotentiostatWithSyncVoltageChannel("MAIN:1:POT", {CH13, CH13});
     },
     MAIN + "C TBX8:1:CH3~TBX8:1:ADC3|voltage-TBX8-1-CH3|V|0.0,1.0\n" + MAIN_Z +
         "Z TBX8:1:CH3~TBX8:1:ADC3|MAIN:1:POT:I~TBX:1:TBX_I|TBX8-1-CH3\n"
         "Z TBX8:1:CH3~TBX8:1:ADC3|MAIN:1:POT:I~TBX:1:TBX_I|TBX8-1-CH3\n" +
         MAIN_P},
    {"NoConnectionsGiveTheBase", [] { return H::getConfigForPotentiostatWithSyncVoltageChannel(SLOT, {}); },
     XBC + XBC_Z + XBC_P},
    {"ChannelImpedanceOrdersChannelsByCardAndConnector",
     [] {
         // The channels come out sorted, card 1 before card 2, while the impedance keeps the given
         // order with card 2 as numerator. Its empty name is built from both channels. An empty
         // dimension becomes "TBX8-1-CH4" without a prefix, and an empty unit stays empty.
         return H::getConfigForMainWithSyncChannelImpedance(
             {Tbx8ImpedanceConfiguration{{2, 1, UserPolynomial{}, "", ""}, {1, 4, UserPolynomial{}, "", "V"}, ""}});
     },
     MAIN + "C TBX8:1:CH4~TBX8:1:ADC4|TBX8-1-CH4|V|0.0,1.0\nC TBX8:2:CH1~TBX8:2:ADC1|TBX8-2-CH1||0.0,1.0\n" + MAIN_Z +
         "Z TBX8:2:CH1~TBX8:2:ADC1|TBX8:1:CH4~TBX8:1:ADC4|TBX8-2-CH1/TBX8-1-CH4\n" + MAIN_P},
    {"ChannelImpedanceKeepsAGivenNameAndTheFirstOrderedOfEquivalentUris",
     [] {
         // Both ends share one uri and differ only in unit. "A" sorts before "V", so the A channel
         // is kept although V was given first.
         return H::getConfigForPotentiostatWithSyncChannelImpedance(
             SLOT, {Tbx8ImpedanceConfiguration{
                       {1, 3, UserPolynomial{}, "", "V"}, {1, 3, UserPolynomial{}, "", "A"}, "self"}});
     },
     XBC + "C TBX8:1:CH3~TBX8:1:ADC3|TBX8-1-CH3|A|0.0,1.0\n" + XBC_Z +
         "Z TBX8:1:CH3~TBX8:1:ADC3|TBX8:1:CH3~TBX8:1:ADC3|self\n" + XBC_P},
};

class HardwareSettingsBuilders : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(HardwareSettingsBuilders, BuildTheExpectedConfiguration) {
    EXPECT_EQ(describe(GetParam().build()), GetParam().expected);
}

// The label becomes the test name, so labels must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Builders, HardwareSettingsBuilders, ::testing::ValuesIn(CASES),
                         [](const auto& row) { return row.param.label; });

// The parameterised suite is registered under the prefix "Builders/", so these plain tests can
// reuse its name without mixing fixtures.
TEST(HardwareSettingsBuilders, PotentiostatTexts) {
    EXPECT_EQ(H::getPotentiostatUrn(""), ":POT");
    EXPECT_EQ(H::getPotentiostatUrn("ABC"), "ABC:POT");
    EXPECT_EQ(H::getPotentiostatUrn("XMAIN:1:POTX"), "XMAIN:1:POTX");
    // The largest 64-bit value shows that the first number is printed unsigned and is not narrowed
    // on the way.
    EXPECT_EQ(H::getPotentiostatUrl({std::numeric_limits<std::uint64_t>::max(), 0}),
              "XBC:18446744073709551615:EXT0:POT");
    EXPECT_EQ(H::getPotentiostatPath(SLOT, "I", H::TBX_I), "XBC:1:EXT2:POT:I~TBX:1:TBX_I");
    EXPECT_EQ(H::getPotentiostatPath("7", "U", H::TBX_U), "7:POT:U~TBX:1:TBX_U");
}

TEST(HardwareSettingsBuilders, AddingWithoutAMainChannelLeavesTheDenominatorEmpty) {
    UserHardwareSettings settings;
    // These settings hold no voltage channel to divide by, so the impedance is still added, with
    // an empty denominator.
    settings.addSyncCurrentChannel({CH13});
    EXPECT_EQ(describe(settings),
              "C TBX8:1:CH3~TBX8:1:ADC3|current-TBX8-1-CH3|A|0.0,1.0\n"
              "Z TBX8:1:CH3~TBX8:1:ADC3||TBX8-1-CH3\n");
    UserHardwareSettings untouched = H::getConfigForMainPotentiostat();
    untouched.addSyncVoltageChannel({});
    // Compares the whole objects and not their texts, so a difference that describe leaves out
    // would also show.
    EXPECT_EQ(untouched, H::getConfigForMainPotentiostat());
}

TEST(HardwareSettingsBuilders, RemovingDuplicatesKeepsTheFirstOfEachUri) {
    UserHardwareSettings settings;
    // The two u1 entries differ in everything but the uri. The first, with a and x, must survive,
    // and the remaining channels keep their order.
    settings.channels = {{"u1", "a", "x", UserPolynomial{}},
                         {"u2", "b", "y", UserPolynomial{}},
                         {"u1", "c", "z", UserPolynomial{{3.0}}},
                         {"u3", "d", "w", UserPolynomial{}}};
    // Equal impedances are put in on purpose: removing duplicate channels must leave both in
    // place.
    settings.impedance_configurations = {{"u1", "u2", ""}, {"u1", "u2", ""}};
    settings.removeDuplicatesFromChannels();
    EXPECT_EQ(describe(settings), "C u1|a|x|0.0,1.0\nC u2|b|y|0.0,1.0\nC u3|d|w|0.0,1.0\nZ u1|u2|\nZ u1|u2|\n");
}

TEST(HardwareSettingsBuilders, Tbx8ConnectionsOrderMemberByMember) {
    const Tbx8Connection a{1, 3, UserPolynomial{}, "", "A"};
    const Tbx8Connection v{1, 3, UserPolynomial{}, "", "V"};
    // NaN is neither less nor greater than any number, so comparing these coefficients cannot
    // decide the order.
    const Tbx8Connection nanPoly{1, 3, UserPolynomial{{std::numeric_limits<double>::quiet_NaN()}}, "", "B"};
    EXPECT_TRUE(a < v);
    EXPECT_FALSE(v < a);
    // The first member decides alone: 0 is before 1 although the second members, 9 and 0, point
    // the other way.
    EXPECT_TRUE((Tbx8Connection{0, 9, {}, "", ""} < Tbx8Connection{1, 0, {}, "", ""}));
    // A NaN where the polynomials first differ passes the decision on to the texts.
    const Tbx8Connection nanPolyA{1, 3, UserPolynomial{{std::numeric_limits<double>::quiet_NaN()}}, "", "A"};
    EXPECT_TRUE(nanPolyA < nanPoly);
    EXPECT_FALSE(nanPoly < nanPolyA);
    // Sorting and ordered containers need an ordering in which no element comes before itself.
    EXPECT_FALSE(a < a);
}

}  // namespace
