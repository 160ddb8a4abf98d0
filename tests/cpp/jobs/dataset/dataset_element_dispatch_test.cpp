/*
 * Checks the same entry point, DataSet::buildFromXmlElement, for type "DC" and for types it does
 * not know. A dataset is written to XML and read back, and short handwritten elements cover the
 * failures. A failed read returns null and leaves its reason in the context, unless an earlier
 * reason is already there.
 */
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>
#include <ostream>
#include <string>

#include "jobs/dataset/dataset.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "support/naming/case_name.hpp"
#include "xml/xml_serializer.hpp"

namespace {

// Expects the reason as a string in the first message parameter; gives an empty string when the
// context holds no error.
std::string reasonOf(const VXml::DeserializationContext& context) {
    return context.error ? std::get<std::string>(context.error->getMessageParameters().at(0)) : "";
}

TEST(DatasetElementDispatch, DcElementComesBackAsADcDataset) {
    JobInfo info;
    info.job_id = "job-3";
    // The job id is set before info is moved in. The original is kept so that its tracks can be
    // compared with those read back.
    const DcDataset original(LiveDataHeader("Ramp", "R", {ColumnHeader{"t", "s"}}), {{1, 2}}, std::move(info));
    tinyxml2::XMLDocument document;
    VXml::XmlSerializer serializer{&document, nullptr};
    original.acceptSerializer(serializer);
    // Until it is inserted, the element is not part of the document tree, and RootElement would
    // not find it.
    document.InsertEndChild(serializer.element);

    VXml::DeserializationContext context;
    const std::shared_ptr<DataSet> read = DataSet::buildFromXmlElement(document.RootElement(), context);
    ASSERT_NE(read, nullptr) << reasonOf(context);
    const auto dc = std::dynamic_pointer_cast<DcDataset>(read);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->getTracks(), original.getTracks());
    EXPECT_EQ(read->getJobInfo().job_id, "job-3");
}

// The type is known, so the element reaches the DC reader, which fails on the missing child. Its
// specific reason must come through unchanged.
TEST(DatasetElementDispatch, AReaderFailureKeepsItsOwnReason) {
    tinyxml2::XMLDocument document;
    document.Parse(R"(<dataset type="DC"/>)");
    VXml::DeserializationContext context;
    EXPECT_EQ(DataSet::buildFromXmlElement(document.RootElement(), context), nullptr);
    EXPECT_EQ(reasonOf(context), "DC <dataset> is missing its <data-structure> element");
}

// The reason is given without the "resource content invalid: " prefix, which the test adds before
// comparing with the formatted message.
struct TypeCase {
    const char* name;
    std::string element;
    std::string reason;
};

// Lets GoogleTest print a failing case by name instead of as raw bytes.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.name;
}

class DatasetElementUnknownType : public testing::TestWithParam<TypeCase> {};

TEST_P(DatasetElementUnknownType, IsRefusedWithTheValueQuoted) {
    tinyxml2::XMLDocument document;
    // A text that failed to parse might have no root element, so the test stops here rather than
    // blame the dispatch.
    ASSERT_EQ(document.Parse(GetParam().element.c_str()), tinyxml2::XML_SUCCESS);
    VXml::DeserializationContext context;
    EXPECT_EQ(DataSet::buildFromXmlElement(document.RootElement(), context), nullptr);
    ASSERT_TRUE(context.error.has_value());
    EXPECT_EQ(context.error->getErrorCodeEnum(), ErrorCodeEnum::RESOURCE_CONTENT_INVALID);
    EXPECT_EQ(context.error->getMessageFormatted(), "resource content invalid: " + GetParam().reason);
}

// A missing type attribute and an empty one are reported differently: the first as a missing
// required attribute, the second as an unknown type with the empty value in quotes. Blanks and
// letter case count, so "DC " is not "DC".
INSTANTIATE_TEST_SUITE_P(
    Table, DatasetElementUnknownType,
    testing::Values(TypeCase{"Missing", "<dataset/>", "<dataset> is missing its required 'type' attribute"},
                    TypeCase{"LowerCase", R"(<dataset type="dc"/>)",
                             R"(<dataset type="dc"> is not a known dataset type (expected "AC" or "DC"))"},
                    TypeCase{"LowerCaseAc", R"(<dataset type="ac"/>)",
                             R"(<dataset type="ac"> is not a known dataset type (expected "AC" or "DC"))"},
                    TypeCase{"TrailingBlank", R"(<dataset type="DC "/>)",
                             R"(<dataset type="DC "> is not a known dataset type (expected "AC" or "DC"))"},
                    TypeCase{"Empty", R"(<dataset type=""/>)",
                             R"(<dataset type=""> is not a known dataset type (expected "AC" or "DC"))"}),
    ByRowName{});

// On its own, this element would be reported for its missing type attribute, as in the table
// above; the reason recorded first wins.
TEST(DatasetElementDispatch, AnEarlierReasonStays) {
    tinyxml2::XMLDocument document;
    document.Parse("<dataset/>");
    VXml::DeserializationContext context;
    VXml::setContextErrorIfNone(context, "earlier");
    EXPECT_EQ(DataSet::buildFromXmlElement(document.RootElement(), context), nullptr);
    EXPECT_EQ(reasonOf(context), "earlier");
}

}  // namespace
