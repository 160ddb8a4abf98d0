/*
 * Checks that DataSet::buildFromXmlElement picks the impedance reader for a dataset element of
 * type "AC", and how failures are reported. A small dataset is serialized into a tinyxml2 document
 * and read back through the base class, while the failure table parses handwritten elements.
 * Reasons travel in the deserialization context, where the first one recorded stays, so each test
 * starts with a fresh context.
 */
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>
#include <ostream>
#include <string>

#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/dataset.hpp"
#include "support/naming/case_name.hpp"
#include "xml/xml_serializer.hpp"

namespace {

// Takes the reason from the first message parameter of the error, which must hold a string, or
// std::get throws. An empty result means no error was recorded.
std::string reasonOf(const VXml::DeserializationContext& context) {
    return context.error ? std::get<std::string>(context.error->getMessageParameters().at(0)) : "";
}

// The data is stored by column, in header order: {10, 20} are the frequencies, {3, 3} the periods
// and {0, 1} the times. The first measured point is therefore (10, 3, 0).
EisDataset smallImpedanceDataset() {
    LiveDataHeaderEis header;
    header.measurement_type = "Electrochemical Impedance Spectroscopy";
    header.measurement_type_short = "EIS";
    header.columns = {ColumnHeader("frequency", "Hz"), ColumnHeader("periods", ""), ColumnHeader("time", "s")};
    JobInfo info;
    info.job_id = "job-ac";
    return EisDataset(std::move(header), {}, {}, {}, {}, {}, {{10, 20}, {3, 3}, {0, 1}}, std::move(info));
}

// The serializer leaves the finished element in its element field, and inserting it makes it the
// root of a document that was empty. The same document must be used for both steps, because
// tinyxml2 refuses nodes that belong to another one.
void writeInto(tinyxml2::XMLDocument& document, const DataSet& dataset) {
    VXml::XmlSerializer serializer{&document, nullptr};
    dataset.acceptSerializer(serializer);
    document.InsertEndChild(serializer.element);
}

TEST(DatasetElementDispatchAc, AcElementComesBackAsAnImpedanceDataset) {
    tinyxml2::XMLDocument document;
    writeInto(document, smallImpedanceDataset());
    VXml::DeserializationContext context;
    const std::shared_ptr<DataSet> read = DataSet::buildFromXmlElement(document.RootElement(), context);
    ASSERT_NE(read, nullptr) << reasonOf(context);
    const auto eis = std::dynamic_pointer_cast<EisDataset>(read);
    // The cast gives null for any other kind of dataset, so this is the check that the right
    // reader was chosen.
    ASSERT_NE(eis, nullptr);
    EXPECT_EQ(eis->getFrequencies(), (std::vector<double>{10, 20}));
    EXPECT_EQ(read->getJobInfo().job_id, "job-ac");
    EXPECT_FALSE(context.error.has_value());
}

struct AcCase {
    const char* name;
    std::string element;
    const char* earlier;  // a reason already in the context, or null
    std::string reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of AcCase.
// Without it, failures would show the raw bytes of the struct.
void PrintTo(const AcCase& c, std::ostream* os) {
    *os << c.name;
}

class DatasetElementDispatchAcFailure : public testing::TestWithParam<AcCase> {};

TEST_P(DatasetElementDispatchAcFailure, KeepsTheFirstReason) {
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(GetParam().element.c_str()), tinyxml2::XML_SUCCESS);
    VXml::DeserializationContext context;
    // Has to happen before the read, to stand for a failure left by an earlier step.
    if (GetParam().earlier != nullptr) VXml::setContextErrorIfNone(context, GetParam().earlier);
    EXPECT_EQ(DataSet::buildFromXmlElement(document.RootElement(), context), nullptr);
    ASSERT_TRUE(context.error.has_value());
    EXPECT_EQ(context.error->getErrorCodeEnum(), ErrorCodeEnum::RESOURCE_CONTENT_INVALID);
    EXPECT_EQ(reasonOf(context), GetParam().reason);
}

// The type is matched exactly, with no trimming or case folding, so "AC " and "ac" are both
// unknown and are quoted unchanged. With type "AC" the reader does run, and its complaint about
// <sections> is not replaced by a general one.
INSTANTIATE_TEST_SUITE_P(
    Table, DatasetElementDispatchAcFailure,
    testing::Values(AcCase{"TrailingBlank", R"(<dataset type="AC "><configuration/><data-structure/></dataset>)",
                           nullptr, R"(<dataset type="AC "> is not a known dataset type (expected "AC" or "DC"))"},
                    AcCase{"LowerCase", R"(<dataset type="ac"><configuration/><data-structure/></dataset>)", nullptr,
                           R"(<dataset type="ac"> is not a known dataset type (expected "AC" or "DC"))"},
                    AcCase{"EmptyType", R"(<dataset type=""/>)", nullptr,
                           R"(<dataset type=""> is not a known dataset type (expected "AC" or "DC"))"},
                    AcCase{"ReaderReasonStays", R"(<dataset type="AC"><configuration/><data-structure/></dataset>)",
                           nullptr, "AC <dataset> is missing its <sections> element"},
                    AcCase{"EarlierReasonStaysOverTheReader", R"(<dataset type="AC"/>)", "earlier", "earlier"},
                    AcCase{"EarlierReasonStaysOverAnUnknownType", R"(<dataset type="AC "/>)", "earlier", "earlier"}),
    ByRowName{});

// The same element reads back well in the round-trip test, so the null here comes from the
// recorded error alone. A context that already holds an error cannot be reused for another read.
TEST(DatasetElementDispatchAc, EarlierReasonFailsEvenASoundElement) {
    tinyxml2::XMLDocument document;
    writeInto(document, smallImpedanceDataset());
    VXml::DeserializationContext context;
    VXml::setContextErrorIfNone(context, "earlier");
    EXPECT_EQ(DataSet::buildFromXmlElement(document.RootElement(), context), nullptr);
    EXPECT_EQ(reasonOf(context), "earlier");
}

}  // namespace
