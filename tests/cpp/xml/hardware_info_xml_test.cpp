/*
 * Checks the XML form of the hardware description by writing it, printing it to text and parsing
 * that text again. Simple tests compare the round trip and the layout of the printed text. The
 * table of edits changes one piece of the written sample and reads it over a different previous
 * value, which shows for each part of the tree whether it was replaced or kept. The return value
 * and the parts are judged separately, because a failed read can still have updated the parts that
 * were sound.
 */
#include "xml/hardware_info_xml.hpp"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <boost/json/value_to.hpp>
#include <functional>
#include <ostream>
#include <string>

#include "hardware/hardware_info_json.hpp"
#include "support/hardware/hardware_info_samples.hpp"
#include "support/naming/case_name.hpp"

namespace {

// Builds a new tree on each call, so a test can change or compare one without affecting another.
HardwareInfo sampleTree() {
    return boost::json::value_to<HardwareInfo>(boost::json::value(HardwareSamples::fullTree()));
}

// Written, printed and parsed again, as a file would carry it.
std::string writeText(const HardwareInfo& info) {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* element = VXml::hardwareInfoToXmlNode(info, document);
    // The writer returns an element made by this document but not yet placed in it. The caller
    // must insert it, as the next line does, or the printed text would lack it.
    EXPECT_EQ(element->Parent(), nullptr);
    document.InsertEndChild(element);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

struct ReadBack {
    bool ok;
    HardwareInfo info;
};

// start is what the target holds before the read. Passing a filled tree shows whether the reader
// clears or keeps old contents; the default only shows what it adds.
ReadBack readText(const std::string& text, HardwareInfo start = {}) {
    tinyxml2::XMLDocument document;
    EXPECT_EQ(document.Parse(text.c_str()), tinyxml2::XML_SUCCESS) << text;
    ReadBack back{false, std::move(start)};
    back.ok = VXml::hardwareInfoFromXmlNode(back.info, document.RootElement());
    return back;
}

TEST(HardwareInfoXml, FullTreeFromJsonReadsBackEqual) {
    const HardwareInfo info = sampleTree();
    const ReadBack back = readText(writeText(info));
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.info, info);
}

TEST(HardwareInfoXml, EmptyListsGiveEmptyContainersAndReadBack) {
    HardwareInfo info;
    const std::string text = writeText(info);
    EXPECT_NE(text.find("<paths/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<cards/>"), std::string::npos) << text;
    // Reading over a filled tree matters here: an empty container must empty the old list, not
    // merely add nothing to it.
    const ReadBack back = readText(text, sampleTree());
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.info, info);
}

TEST(HardwareInfoXml, LayoutAttributesInMemberOrderThenContainers) {
    // Pins the exact text, so attribute order and number format are part of the contract: 100000
    // is written as 1e+05, and disabled ranges still carry all their attributes.
    const std::string text = writeText(sampleTree());
    EXPECT_NE(text.find(R"(<current_range index="4" enabled="false" current="1e-09" resistance="1e+09"/>)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"(<voltage_range index="0" voltage="1e+05"/>)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<gain_range index="-4" enabled="false" nominal_gain="0.1"/>)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(relevance="1e-06">)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(mode="EMULATION")"), std::string::npos) << text;
    // Children in member order: workstation, paths, potentiostats, cards.
    const auto w = text.find("<workstation");
    const auto p = text.find("<paths>");
    const auto s = text.find("<potentiostats>");
    const auto c = text.find("<cards>");
    EXPECT_TRUE(w < p && p < s && s < c) << text;
}

TEST(HardwareInfoXml, ModeOutsideTheNamesIsWrittenAsNormal) {
    HardwareInfo info;
    // 7 stands for a mode without a name. The writer must still produce text that the reader
    // accepts, so the value comes back as NORMAL and the 7 is lost.
    info.workstation.mode = static_cast<WorkstationModeEnum>(7);
    const ReadBack back = readText(writeText(info));
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.info.workstation.mode, WorkstationModeEnum::NORMAL);
}

TEST(HardwareInfoXml, WorkstationWithoutAttributesReadsAsDefault) {
    HardwareInfo start = sampleTree();
    // The element is present but bare, so each missing attribute falls back to its default rather
    // than keeping the value from start. Only a missing workstation element counts as a failure.
    const ReadBack back =
        readText("<hardware-info><workstation/><paths/><potentiostats/><cards/></hardware-info>", start);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.info, HardwareInfo{});
}

TEST(HardwareInfoXml, NullElementFailsAndChangesNothing) {
    HardwareInfo info = sampleTree();
    EXPECT_FALSE(VXml::hardwareInfoFromXmlNode(info, nullptr));
    EXPECT_EQ(info, sampleTree());
}

// One edit of the written text and what the reader makes of it.
struct Case {
    const char* name;
    // Must occur in the written sample, and only its first occurrence is replaced; a change to the
    // sample data or to the attribute order can therefore move an edit or stop it from matching.
    const char* from;
    const char* to;
    bool ok;
    // Gets the tree after the read and the one before it, so a case can assert that a part was
    // kept as well as that it was replaced.
    std::function<void(const HardwareInfo& read, const HardwareInfo& before)> check;
};

// googletest finds this overload by argument lookup and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Missing required pieces fail the part that holds them, and that part keeps its previous value as
// a whole, while unreadable or absent optional values become zero or false without a failure. In
// the narrowing case 4294967298 is 2^32 + 2, so its low 32 bits leave 2, the index that stood
// there before the edit.
const Case CASES[] = {
    {"UnknownAttributeIgnored", "<workstation ", "<workstation foo=\"1\" ", true,
     [](const HardwareInfo& r, const HardwareInfo&) { EXPECT_EQ(r.workstation.model_name, "QN4 <lab> & \"B\""); }},
    {"MissingWorkstationFailsOthersStillRead", "<workstation ", "<other ", false,
     [](const HardwareInfo& r, const HardwareInfo& before) {
         EXPECT_EQ(r.workstation, before.workstation);
         EXPECT_EQ(r.cards, sampleTree().cards);
     }},
    {"PathWithoutRelevanceReadsZero", R"(relevance="1e-06")", "", true,
     [](const HardwareInfo& r, const HardwareInfo&) { EXPECT_EQ(r.paths.at(1).relevance, 0.0); }},
    {"PathWithoutUrnFailsPathsOnly", R"(urn="123:POT:U")", "", false,
     [](const HardwareInfo& r, const HardwareInfo& before) {
         EXPECT_EQ(r.paths, before.paths);
         EXPECT_EQ(r.potentiostats, sampleTree().potentiostats);
         EXPECT_EQ(r.cards, sampleTree().cards);
         EXPECT_EQ(r.workstation, sampleTree().workstation);
     }},
    {"EnabledYesReadsFalse", R"(index="0" enabled="true")", R"(index="0" enabled="yes")", true,
     [](const HardwareInfo& r, const HardwareInfo&) { EXPECT_FALSE(r.paths.at(0).gain_ranges.at(0).enabled); }},
    {"UnreadableNumberReadsZero", R"(dac_resolution="20")", R"(dac_resolution="many")", true,
     [](const HardwareInfo& r, const HardwareInfo&) { EXPECT_EQ(r.potentiostats.at(0).dac_resolution, 0); }},
    {"IndexBeyond32BitsIsNarrowed", R"(index="2" enabled="false"/>)", R"(index="4294967298" enabled="false"/>)", true,
     [](const HardwareInfo& r, const HardwareInfo&) {
         EXPECT_EQ(r.potentiostats.at(0).bandwidth_ranges.at(0).index, 2);
     }},
    {"MissingBandwidthContainerFailsPotentiostats", "<bandwidth_ranges>", "<bandwidth_rangez>", false,
     [](const HardwareInfo& r, const HardwareInfo& before) { EXPECT_EQ(r.potentiostats, before.potentiostats); }},
    {"CardWithoutHardwareFails", R"(hardware="B")", "", false,
     [](const HardwareInfo& r, const HardwareInfo& before) { EXPECT_EQ(r.cards, before.cards); }},
    {"ForeignItemInContainerIgnored", "<paths>", "<paths><card name=\"x\"/>", true,
     [](const HardwareInfo& r, const HardwareInfo&) { EXPECT_EQ(r.paths, sampleTree().paths); }},
    {"MissingCardsContainerFails", "<cards>", "<cardz>", false,
     [](const HardwareInfo& r, const HardwareInfo& before) { EXPECT_EQ(r.cards, before.cards); }},
};

class HardwareInfoXmlRead : public testing::TestWithParam<Case> {};

TEST_P(HardwareInfoXmlRead, ResultAndParts) {
    std::string text = writeText(sampleTree());
    const auto at = text.find(GetParam().from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, std::string(GetParam().from).size(), GetParam().to);
    // Renaming an opening tag alone would make the text malformed and fail in the XML parser,
    // before the reader is reached. The matching closing tag is renamed too; 19 and 8 are the
    // lengths of the two closing tags.
    if (std::string(GetParam().from) == "<bandwidth_ranges>") {
        text.replace(text.find("</bandwidth_ranges>"), 19, "</bandwidth_rangez>");
    }
    if (std::string(GetParam().from) == "<cards>") text.replace(text.find("</cards>"), 8, "</cardz>");
    // A previous value that differs from the sample shows which parts were left alone.
    HardwareInfo before;
    // Each of the four parts gets something that the sample does not have, so an untouched part
    // can be told from one that was read.
    before.paths.push_back(PathInfo{"old", "old", "", "", 0.5, {}, {}});
    before.potentiostats.emplace_back();
    before.cards.push_back(CardInfo{"old", "", "", "", ""});
    before.workstation.serial_number = "old";
    const ReadBack back = readText(text, before);
    EXPECT_EQ(back.ok, GetParam().ok);
    GetParam().check(back.info, before);
}

INSTANTIATE_TEST_SUITE_P(Edits, HardwareInfoXmlRead, testing::ValuesIn(CASES), ByRowName{});

}  // namespace
