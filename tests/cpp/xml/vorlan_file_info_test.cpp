/*
 * Builds and reads the file information element in memory and checks the values, error objects and
 * format version rules around it. Parameter tables feed one text or version per row into a shared
 * test body, and the remaining tests take either a hand-written document or an object that was
 * written, printed and parsed again. The later part uses two small nested readers that report
 * failure by returning null and leaving a reason in a shared DeserializationContext. That context
 * passes from the outer reader to the inner one, so the order in which reasons are recorded
 * decides which one the caller sees.
 */
#include "xml/vorlan_file_info.hpp"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>
#include <string>

#include "sample_serializable.hpp"
#include "support/naming/case_name.hpp"
#include "xml/deserialization_context.hpp"
#include "xml/xml_deserializer.hpp"
#include "xml/xml_format_version.hpp"
#include "xml/xml_serializer.hpp"

namespace {

using VXml::VorlanFileInfo;

struct VersionTextCase {
    const char* name;
    const char* text;  // null: no "file-version" child at all
    std::uint64_t expected;
};

class FileVersionText : public testing::TestWithParam<VersionTextCase> {};

// The element is built directly instead of being parsed, so the row's text, with blanks or signs,
// reaches the reader exactly as written here.
TEST_P(FileVersionText, ReadsAsRoundedPositiveVersionOrZero) {
    const auto& c = GetParam();
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* info = doc.NewElement("vorlan-fileinfo");
    doc.InsertEndChild(info);
    if (c.text != nullptr) {
        // An empty text still creates the child, which keeps the "Empty" row distinct from
        // "Missing", where no child exists. Both must read as 0.
        info->InsertNewChildElement("file-version")->SetText(c.text);
    }
    EXPECT_EQ(VorlanFileInfo::buildFromXmlElement(info).file_version, c.expected);
}

// Numbers are read through a double and rounded, so 3.5 gives 4 and 0.4 gives 0. Near the top of
// the range doubles lie 2048 apart: 18446744073709549568 is 2^64 - 2048 and must come back
// exactly, while 2^64 itself no longer fits in 64 bits and reads as 0. Trailing text is tolerated,
// but a leading blank or plus sign is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileVersionText,
    testing::Values(VersionTextCase{"Integer", "4", 4}, VersionTextCase{"WithFraction", "4.0", 4},
                    VersionTextCase{"HalfRoundsAwayFromZero", "3.5", 4}, VersionTextCase{"TrailingText", "4abc", 4},
                    VersionTextCase{"Exponent", "3e0", 3}, VersionTextCase{"BelowHalf", "0.4", 0},
                    VersionTextCase{"Negative", "-2", 0}, VersionTextCase{"Letters", "abc", 0},
                    VersionTextCase{"LeadingBlank", " 4", 0}, VersionTextCase{"PlusSign", "+4", 0},
                    VersionTextCase{"NotANumber", "nan", 0}, VersionTextCase{"Infinity", "inf", 0},
                    VersionTextCase{"BeyondDoubleRange", "1e400", 0},
                    VersionTextCase{"AtTwoToThe64", "18446744073709551616", 0},
                    VersionTextCase{"LargestBelowTwoToThe64", "18446744073709549568", 18446744073709549568ULL},
                    VersionTextCase{"Empty", "", 0}, VersionTextCase{"Missing", nullptr, 0}),
    ByRowName{});

// Between them the generator and the comment contain the five characters that XML escapes, so a
// round trip through text fails if one of them is not escaped and restored.
VorlanFileInfo sampleInfo() {
    return VorlanFileInfo("vorlan-measurement", 4, "2024-03-05T14:07:09.012345", "generator <&>", "1.2",
                          "a <comment> & \"quotes\" 'here'");
}

TEST(VorlanFileInfo, WritesSixChildrenInOrderWithoutAttributes) {
    tinyxml2::XMLDocument doc;
    // The serializer starts with a document and a null element. The writer creates its nodes in
    // that document and hands the top one back through the element member.
    VXml::XmlSerializer serializer{&doc, nullptr};
    sampleInfo().acceptSerializer(serializer);
    ASSERT_NE(serializer.element, nullptr);
    EXPECT_STREQ(serializer.element->Name(), "vorlan-fileinfo");
    EXPECT_EQ(serializer.element->FirstAttribute(), nullptr);
    EXPECT_EQ(serializer.element->Parent(), nullptr) << "the writer must not attach its element";
    std::vector<std::string> names;
    for (auto* child = serializer.element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        names.emplace_back(child->Name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"type", "file-version", "creation-timestamp", "generator",
                                               "generator-version", "comment"}));
    // The version is written as a plain integer without a fraction, although the reader would also
    // take "4.0".
    EXPECT_STREQ(serializer.element->FirstChildElement("file-version")->GetText(), "4");
}

TEST(VorlanFileInfo, RoundTripKeepsAllFieldsThroughPrintedText) {
    // The second object has five empty strings, so empty elements must read back as empty strings
    // and not disturb the version beside them.
    for (const VorlanFileInfo& original : {sampleInfo(), VorlanFileInfo("", 1, "", "", "", "")}) {
        tinyxml2::XMLDocument doc;
        VXml::XmlSerializer serializer{&doc, nullptr};
        original.acceptSerializer(serializer);
        // The writer leaves its element unattached, and Print walks only what hangs in the
        // document, so without this insertion the printed text would be empty.
        doc.InsertEndChild(serializer.element);
        tinyxml2::XMLPrinter printer;
        doc.Print(&printer);

        // Reading goes through a fresh document with entity processing on and whitespace
        // preserved, so the comparison covers the escaped text and not just the nodes in memory.
        tinyxml2::XMLDocument reread(true, tinyxml2::PRESERVE_WHITESPACE);
        ASSERT_EQ(reread.Parse(printer.CStr()), tinyxml2::XML_SUCCESS);
        EXPECT_EQ(VorlanFileInfo::buildFromXmlElement(reread.RootElement()), original);
    }
}

// Here "dataset" and 3 come before "second" and 4, so the first pair wins. The unknown child is
// passed over.
TEST(VorlanFileInfo, ReadsChildrenInAnyOrderAndTakesTheFirstOfDuplicates) {
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse("<vorlan-fileinfo><comment>c</comment><unknown>x</unknown><generator-version>2"
                        "</generator-version><generator>g</generator><creation-timestamp>t</creation-timestamp>"
                        "<file-version>3</file-version><type>dataset</type><type>second</type>"
                        "<file-version>4</file-version></vorlan-fileinfo>"),
              tinyxml2::XML_SUCCESS);
    EXPECT_EQ(VorlanFileInfo::buildFromXmlElement(doc.RootElement()), VorlanFileInfo("dataset", 3, "t", "g", "2", "c"));
}

TEST(VorlanFileInfo, MissingElementOrChildrenGiveTheDefaultValue) {
    EXPECT_EQ(VorlanFileInfo::buildFromXmlElement(nullptr), VorlanFileInfo());
    tinyxml2::XMLDocument doc;
    // GetText returns null both for an empty element and for one whose first child is another
    // element, so neither supplies a value. The missing version gives 0, which the default object
    // must therefore hold too.
    ASSERT_EQ(doc.Parse("<vorlan-fileinfo><type/><comment><inner/></comment></vorlan-fileinfo>"),
              tinyxml2::XML_SUCCESS);
    EXPECT_EQ(VorlanFileInfo::buildFromXmlElement(doc.RootElement()), VorlanFileInfo());
}

struct VersionCheckCase {
    std::uint64_t version;
    bool supported;
};

class FileFormatVersionCheck : public testing::TestWithParam<VersionCheckCase> {};

TEST_P(FileFormatVersionCheck, AcceptsOneToFourAndNamesSourceVersionAndRangeOtherwise) {
    const auto& c = GetParam();
    auto result = VXml::checkFileFormatVersion(c.version, "<memory>");
    if (c.supported) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.version);
        // The checks below read the error, which exists only for a refused version.
        return;
    }
    ASSERT_FALSE(result.has_value());
    const ErrorObject& e = result.error();
    EXPECT_EQ(e.getErrorCodeEnum(), ErrorCodeEnum::FILE_VERSION_NOT_SUPPORTED);
    EXPECT_EQ(e.getMessageFormatString(), "file '{0}' has format version {1} which is not supported (supported: {2})");
    // The version travels as a number and the range as text. Their order must match the
    // placeholders {0} to {2}.
    EXPECT_EQ(e.getMessageParameters(),
              (std::vector<ErrorParameter>{std::string("<memory>"), c.version, std::string("1..4")}));
    EXPECT_EQ(e.getMessageFormatted(), "file '<memory>' has format version " + std::to_string(c.version) +
                                           " which is not supported (supported: 1..4)");
}

// The rows cover the four accepted versions, the neighbours 0 and 5 just outside them, and the
// largest 64-bit value.
INSTANTIATE_TEST_SUITE_P(Versions, FileFormatVersionCheck,
                         testing::Values(VersionCheckCase{0, false}, VersionCheckCase{1, true},
                                         VersionCheckCase{2, true}, VersionCheckCase{3, true},
                                         VersionCheckCase{4, true}, VersionCheckCase{5, false},
                                         VersionCheckCase{UINT64_MAX, false}),
                         [](const testing::TestParamInfo<VersionCheckCase>& row) {
                             // GoogleTest needs unique test names. The version number provides
                             // them as long as no version is listed twice.
                             return "Version" + std::to_string(row.param.version);
                         });

// The range text and the two constants have to agree. Raising the current version also means
// changing the table and messages above.
TEST(XmlFormatVersion, RangeTextAndConstants) {
    EXPECT_EQ(VXml::supportedVersionRangeText(), "1..4");
    EXPECT_EQ(VXml::XmlFormatVersion::CURRENT, 4u);
    EXPECT_EQ(VXml::XmlFormatVersion::MINIMUM_SUPPORTED, 1u);
}

// Readers nest: the innermost reason is recorded first and the enclosing readers keep it.
struct InnerPayload : VXml::XmlSerializable {
    void acceptSerializer(VXml::XmlSerializer&) const override {}
    static std::shared_ptr<InnerPayload> buildFromXmlElement(tinyxml2::XMLElement* element,
                                                             VXml::DeserializationContext& context) {
        // The null test comes first because the enclosing reader passes on whatever
        // FirstChildElement returns, which is null when there is no inner child.
        if (element == nullptr || element->Attribute("ok") == nullptr) {
            VXml::setContextErrorIfNone(context, "inner reason");
            return nullptr;
        }
        return std::make_shared<InnerPayload>();
    }
};

struct OuterPayload : VXml::XmlSerializable {
    void acceptSerializer(VXml::XmlSerializer&) const override {}
    static std::shared_ptr<OuterPayload> buildFromXmlElement(tinyxml2::XMLElement* element,
                                                             VXml::DeserializationContext& context) {
        if (!InnerPayload::buildFromXmlElement(element->FirstChildElement("inner"), context)) {
            // The inner reader has already stored its reason when it returns null, so this call
            // changes nothing then. It would count only if the inner reader failed without a
            // reason.
            VXml::setContextErrorIfNone(context, "outer reason");
            return nullptr;
        }
        return std::make_shared<OuterPayload>();
    }
};

TEST(DeserializationContext, InnermostReasonSurvivesEnclosingReaders) {
    tinyxml2::XMLDocument doc;
    // The inner element lacks the "ok" attribute, so the inner reader fails first and the outer
    // one follows.
    ASSERT_EQ(doc.Parse("<outer><inner/></outer>"), tinyxml2::XML_SUCCESS);
    VXml::DeserializationContext context;
    VXml::XmlDeserializer<OuterPayload> deserializer;
    EXPECT_EQ(deserializer.buildFromXmlElement(doc.RootElement(), context), nullptr);
    ASSERT_TRUE(context.error.has_value());
    EXPECT_EQ(*context.error,
              ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}", "inner reason"));
}

TEST(DeserializationContext, DefaultsToCurrentVersionWithoutFileInformation) {
    VXml::DeserializationContext context;
    EXPECT_EQ(context.file_format_version, VXml::XmlFormatVersion::CURRENT);
    EXPECT_EQ(context.file_info, VorlanFileInfo());
    EXPECT_FALSE(context.error.has_value());
}

// The plain setter overwrites, so "second" replaces "first". The conditional setter then finds a
// reason present and drops "third".
TEST(DeserializationContext, SetContextErrorReplacesAnEarlierReason) {
    VXml::DeserializationContext context;
    VXml::setContextError(context, "first");
    VXml::setContextError(context, "second");
    EXPECT_EQ(context.error->getMessageFormatted(), "resource content invalid: second");
    VXml::setContextErrorIfNone(context, "third");
    EXPECT_EQ(context.error->getMessageFormatted(), "resource content invalid: second");
}

TEST(XmlDeserializer, ReturnsTheReadersObjectAsSerializable) {
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(R"(<inner ok="1"/>)"), tinyxml2::XML_SUCCESS);
    VXml::DeserializationContext context;
    // The call goes through the abstract base, as for a caller that does not know the payload
    // type. The cast below proves that the concrete type survived.
    std::unique_ptr<VXml::AbstractXmlDeserializer> deserializer =
        std::make_unique<VXml::XmlDeserializer<InnerPayload>>();
    auto object = deserializer->buildFromXmlElement(doc.RootElement(), context);
    ASSERT_NE(object, nullptr);
    EXPECT_NE(dynamic_cast<InnerPayload*>(object.get()), nullptr);
    EXPECT_FALSE(context.error.has_value());
}

}  // namespace
