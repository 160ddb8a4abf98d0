/*
 * Exercises the stop conditions from outside: building them from JSON and from XML by type name,
 * and writing them back in both forms. Most tests go through the StopConditionFactory singleton,
 * which hands out base pointers, so a test casts to the concrete type before it looks at the
 * parameters. The XML tests share one helper that writes a condition into a temporary document,
 * optionally captures the text, and rebuilds the condition from the written elements. Two tables
 * drive the parameterized tests, one of refused JSON and one of number texts, and new cases belong
 * there as rows.
 */
#include "jobs/model/stopcondition.hpp"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <boost/json.hpp>
#include <cmath>
#include <memory>
#include <string>

#include "jobs/model/stop_condition_factory.hpp"
#include "support/naming/case_name.hpp"

namespace {

namespace json = boost::json;

// ---- JSON reader -------------------------------------------------------------------------------

struct JsonRefusal {
    const char* name;
    const char* type;
    const char* parameters;
    // Compared as a full error_code, so both the category and the value have to match.
    json::error expected;
};

class StopConditionJsonRefusal : public ::testing::TestWithParam<JsonRefusal> {};

TEST_P(StopConditionJsonRefusal, ThrowsTheCodeOfTheFirstBadField) {
    const auto& c = GetParam();
    try {
        // Malformed JSON text in a row would throw the same exception type from json::parse. Only
        // the code comparison below tells that apart from a refusal by the reader.
        StopConditionFactory::getInstance().buildFromJson(c.type, json::parse(c.parameters));
        // Reached only when nothing was thrown. An exception of another type passes the handler
        // and is reported by the test framework as a failure.
        FAIL() << "accepted";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::system::error_code(c.expected)) << e.what();
    }
}

// The last row has two faults: for_dimension is absent and maximum is a string. The missing field
// is reported as size_mismatch, not the not_number of maximum, although maximum comes first in the
// text, so the order of keys in the document does not decide the code.
INSTANTIATE_TEST_SUITE_P(
    Refused, StopConditionJsonRefusal,
    ::testing::Values(
        JsonRefusal{"missing_minimum", "min", R"({"for_dimension":"voltage"})", json::error::size_mismatch},
        JsonRefusal{"minimum_as_string", "min", R"({"for_dimension":"voltage","minimum":"1"})",
                    json::error::not_number},
        JsonRefusal{"dimension_as_number", "min", R"({"for_dimension":3,"minimum":1})", json::error::not_string},
        JsonRefusal{"null", "min", "null", json::error::not_object},
        JsonRefusal{"array", "max", "[1,2]", json::error::not_object},
        JsonRefusal{"string", "in_range", R"("voltage")", json::error::not_object},
        JsonRefusal{"first_field_decides", "integrating", R"({"maximum":"x","over_dimension":"time"})",
                    json::error::size_mismatch}),
    ByRowName{});

// The number 1 is parsed as an integer, yet it must arrive in the double field as 1.0. The keys
// also stand in another order than the struct's fields, and "comment" matches no field.
TEST(StopConditionJson, IntegersAreReadAsDoublesAndExtraKeysIgnored) {
    auto condition = StopConditionFactory::getInstance().buildFromJson(
        "min", json::parse(R"({"comment":"x","minimum":1,"for_dimension":"voltage"})"));
    // The cast proves which concrete type was built. The raw pointer only borrows the object, so
    // condition has to stay alive while min is used.
    auto* min = dynamic_cast<MinLimitStopCondition*>(condition.get());
    ASSERT_NE(min, nullptr);
    EXPECT_EQ(min->parameters.for_dimension, "voltage");
    EXPECT_EQ(min->parameters.minimum, 1.0);
}

TEST(StopConditionJson, WriterListsFieldsInDeclarationOrder) {
    StabilityToleranceLimitStopCondition s({"current", 0.5, 10});
    // Comparing serialized text rather than objects makes the key order count. Boost.JSON prints
    // doubles in exponent form, so 0.5 becomes 5E-1 and the integer literal 10, stored as a
    // double, becomes 1E1.
    EXPECT_EQ(json::serialize(s.getParameterObject()),
              R"({"for_dimension":"current","stability_tolerance":5E-1,"minimum_duration":1E1})");
    MinMaxLimitStopCondition m({"voltage", -1, 1});
    EXPECT_EQ(json::serialize(m.getParameterObject()), R"({"for_dimension":"voltage","minimum":-1E0,"maximum":1E0})");
}

// ---- Factory -----------------------------------------------------------------------------------

TEST(StopConditionFactory, EachOfTheSixNamesBuildsItsType) {
    const auto& factory = StopConditionFactory::getInstance();
    // The registry is one per process, so registering a further type, even from another test in
    // the same binary, changes this count.
    EXPECT_EQ(factory.size(), 6u);
    const std::pair<const char*, const char*> rows[] = {
        {"in_range", R"({"for_dimension":"v","minimum":0,"maximum":1})"},
        {"integrating", R"({"for_dimension":"i","over_dimension":"time","maximum":1})"},
        {"max", R"({"for_dimension":"v","maximum":1})"},
        {"min", R"({"for_dimension":"v","minimum":1})"},
        {"min_max", R"({"for_dimension":"v","minimum":0,"maximum":1})"},
        {"stability_tolerance", R"({"for_dimension":"v","stability_tolerance":1,"minimum_duration":2})"},
    };
    tinyxml2::XMLDocument doc;
    // Left without children on purpose of the check below: each type has to be buildable from an
    // empty parameters element, with no field present.
    tinyxml2::XMLElement* parameters = doc.NewElement("parameters");
    for (const auto& [name, parametersJson] : rows) {
        auto fromJson = factory.buildFromJson(name, json::parse(parametersJson));
        ASSERT_NE(fromJson, nullptr) << name;
        EXPECT_EQ(fromJson->getName(), name);
        auto fromXml = factory.buildFromXml(name, parameters);
        ASSERT_NE(fromXml, nullptr) << name;
        EXPECT_EQ(fromXml->getName(), name);
    }
    // The element was never inserted into the tree, so it is given back to its document
    // explicitly. It must not be used after this.
    doc.DeleteNode(parameters);
}

TEST(StopConditionFactory, NamesThatAreNotExactlyRegisteredBuildNothing) {
    const auto& factory = StopConditionFactory::getInstance();
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* parameters = doc.NewElement("parameters");
    // Covers other case, a trailing blank, a longer name, a prefix and the empty name. The
    // parameters would suit "min", so the null result comes from the name alone and no exception
    // is expected.
    for (const char* name : {"MIN", "Min", "", "min ", "minimum", "mi"}) {
        EXPECT_EQ(factory.buildFromJson(name, json::parse(R"({"for_dimension":"v","minimum":1})")), nullptr) << name;
        EXPECT_EQ(factory.buildFromXml(name, parameters), nullptr) << name;
    }
    doc.DeleteNode(parameters);
}

// ---- XML ---------------------------------------------------------------------------------------

std::string printed(const tinyxml2::XMLElement* element) {
    // Without a file the printer collects the text in memory. Compact mode leaves out line breaks
    // and indentation, so expected texts can be written as one unbroken string.
    tinyxml2::XMLPrinter printer(nullptr, true);
    element->Accept(&printer);
    // CStr points into the printer's own buffer, so the text is copied into the returned string
    // before the printer is destroyed.
    return printer.CStr();
}

// Writes the condition into a fresh element and reads it back through the factory.
std::shared_ptr<AbstractStopCondition> roundTrip(const AbstractStopCondition& condition, std::string* text = nullptr) {
    // Owns every node created here and frees them on return, so no element pointer may leave this
    // function. Callers inspect the rebuilt condition after the document is gone.
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* parent = doc.NewElement("stop-conditions");
    doc.InsertEndChild(parent);
    condition.appendAsXmlElement(parent);
    if (text) *text = printed(parent);
    // Relies on appendAsXmlElement having added a stop-condition child with a type text and a
    // parameters element. The results of these lookups are used without a null check.
    tinyxml2::XMLElement* element = parent->FirstChildElement("stop-condition");
    return StopConditionFactory::getInstance().buildFromXml(element->FirstChildElement("type")->GetText(),
                                                            element->FirstChildElement("parameters"));
}

TEST(StopConditionXml, MinIsWrittenAsElementsOnly) {
    std::string text;
    roundTrip(MinLimitStopCondition({"voltage", 1}), &text);
    EXPECT_EQ(text,
              "<stop-conditions><stop-condition><type>min</type><parameters><for_dimension>voltage</for_dimension>"
              "<minimum>1</minimum></parameters></stop-condition></stop-conditions>");
}

// Fixed and exponent notation compete on length: 0.0001 takes six characters and 1e-04 five, and
// 100000 likewise loses to 1e+05. 123456 stays as it is because 1.23456e+05 is longer. The helper
// overwrites text on each call, so each search sees only the latest condition.
TEST(StopConditionXml, NumberTextsAreTheShortestExactForm) {
    std::string text;
    auto back = roundTrip(InRangeStopCondition({"current", 0.0001, 100000}), &text);
    EXPECT_NE(text.find("<minimum>1e-04</minimum>"), std::string::npos) << text;
    EXPECT_NE(text.find("<maximum>1e+05</maximum>"), std::string::npos) << text;
    auto* inRange = dynamic_cast<InRangeStopCondition*>(back.get());
    ASSERT_NE(inRange, nullptr);
    EXPECT_EQ(inRange->parameters.minimum, 0.0001);
    EXPECT_EQ(inRange->parameters.maximum, 100000.0);

    roundTrip(MaxLimitStopCondition({"time", 123456}), &text);
    EXPECT_NE(text.find("<maximum>123456</maximum>"), std::string::npos) << text;
    roundTrip(MaxLimitStopCondition({"time", -2}), &text);
    EXPECT_NE(text.find("<maximum>-2</maximum>"), std::string::npos) << text;
    roundTrip(MaxLimitStopCondition({"time", 0.5}), &text);
    EXPECT_NE(text.find("<maximum>0.5</maximum>"), std::string::npos) << text;
}

// Values are compared exactly, without a tolerance, because the written text has to identify the
// same double when read back.
TEST(StopConditionXml, EveryTypeKeepsTypeAndValues) {
    {
        auto back = roundTrip(InRangeStopCondition({"v", -1.25, 3.5}));
        auto* p = dynamic_cast<InRangeStopCondition*>(back.get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->parameters.for_dimension, "v");
        EXPECT_EQ(p->parameters.minimum, -1.25);
        EXPECT_EQ(p->parameters.maximum, 3.5);
    }
    {
        // The two dimension names differ, so swapping them on either the writing or the reading
        // side would show.
        auto back = roundTrip(IntegratingLimitStopCondition({"current", "time", 1e-9}));
        auto* p = dynamic_cast<IntegratingLimitStopCondition*>(back.get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->parameters.for_dimension, "current");
        EXPECT_EQ(p->parameters.over_dimension, "time");
        EXPECT_EQ(p->parameters.maximum, 1e-9);
    }
    {
        auto back = roundTrip(MaxLimitStopCondition({"voltage", 0.1}));
        auto* p = dynamic_cast<MaxLimitStopCondition*>(back.get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->parameters.maximum, 0.1);
    }
    {
        // One third has no finite binary or decimal form, so it returns unchanged only if enough
        // digits are written. The empty dimension has to survive as an empty string.
        auto back = roundTrip(MinLimitStopCondition({"", 1.0 / 3}));
        auto* p = dynamic_cast<MinLimitStopCondition*>(back.get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->parameters.for_dimension, "");
        EXPECT_EQ(p->parameters.minimum, 1.0 / 3);
    }
    {
        // The extremes of the type: the negative subnormal closest to zero and the largest finite
        // double. Neither may collapse to zero or overflow to infinity on the way.
        auto back = roundTrip(MinMaxLimitStopCondition({"voltage", -5e-324, 1.7976931348623157e308}));
        auto* p = dynamic_cast<MinMaxLimitStopCondition*>(back.get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->parameters.minimum, -5e-324);
        EXPECT_EQ(p->parameters.maximum, 1.7976931348623157e308);
    }
    {
        auto back = roundTrip(StabilityToleranceLimitStopCondition({"voltage", 0.001, 60}));
        auto* p = dynamic_cast<StabilityToleranceLimitStopCondition*>(back.get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->parameters.stability_tolerance, 0.001);
        EXPECT_EQ(p->parameters.minimum_duration, 60.0);
    }
}

struct XmlNumberCase {
    const char* name;
    const char* document;  // the "parameters" element of a "max" condition
    double expected;       // NaN: expect NaN
};

class StopConditionXmlNumbers : public ::testing::TestWithParam<XmlNumberCase> {};

TEST_P(StopConditionXmlNumbers, ReadAsAFormattedInputOfADouble) {
    const auto& c = GetParam();
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(c.document), tinyxml2::XML_SUCCESS);
    // Calls the type's own reader directly, so neither the factory nor a type name takes part.
    auto condition = MaxLimitStopCondition::makeFromXml(doc.RootElement());
    auto* max = dynamic_cast<MaxLimitStopCondition*>(condition.get());
    ASSERT_NE(max, nullptr);
    // NaN compares unequal even to itself, so it needs its own branch. Infinities compare normally
    // and go through the other one.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(max->parameters.maximum)) << max->parameters.maximum;
    } else {
        EXPECT_EQ(max->parameters.maximum, c.expected);
    }
}

// Reading skips leading blanks and stops at the first character that cannot continue the number,
// so " 2.5V" gives 2.5. Unreadable, empty and missing elements all give 0, which leaves an absent
// limit indistinguishable from a written zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, StopConditionXmlNumbers,
    ::testing::Values(XmlNumberCase{"leading_blank_and_unit", "<parameters><maximum> 2.5V</maximum></parameters>", 2.5},
                      XmlNumberCase{"nan", "<parameters><maximum>nan</maximum></parameters>", NAN},
                      XmlNumberCase{"inf", "<parameters><maximum>inf</maximum></parameters>", INFINITY},
                      XmlNumberCase{"minus_inf", "<parameters><maximum>-inf</maximum></parameters>", -INFINITY},
                      XmlNumberCase{"exponent", "<parameters><maximum>1e-04</maximum></parameters>", 0.0001},
                      XmlNumberCase{"plus_sign", "<parameters><maximum>+7</maximum></parameters>", 7.0},
                      XmlNumberCase{"unreadable_gets_zero", "<parameters><maximum>abc</maximum></parameters>", 0.0},
                      XmlNumberCase{"empty_gets_zero", "<parameters><maximum></maximum></parameters>", 0.0},
                      XmlNumberCase{"missing_gets_zero", "<parameters><minimum>3</minimum></parameters>", 0.0},
                      XmlNumberCase{"first_of_two_counts",
                                    "<parameters><maximum>1</maximum><maximum>2</maximum></parameters>", 1.0}),
    ByRowName{});

// A missing dimension is no error in XML, unlike a missing field in JSON, and the unknown element
// is passed over.
TEST(StopConditionXml, MissingDimensionIsEmpty) {
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse("<parameters><maximum>4</maximum><other>x</other></parameters>"), tinyxml2::XML_SUCCESS);
    auto condition = MaxLimitStopCondition::makeFromXml(doc.RootElement());
    auto* max = dynamic_cast<MaxLimitStopCondition*>(condition.get());
    ASSERT_NE(max, nullptr);
    EXPECT_EQ(max->parameters.for_dimension, "");
    EXPECT_EQ(max->parameters.maximum, 4.0);
}

TEST(StopCondition, DestroyedThroughTheBasePointer) {
    // Owned through the interface: the concrete destructor must run (the sanitizer build reports
    // the leaked string otherwise).
    std::unique_ptr<AbstractStopCondition> owned =
        std::make_unique<MinLimitStopCondition>(MinLimitStopConditionParameters{std::string(100, 'x'), 1});
    // A hundred characters exceed the in-object buffer of common std::string implementations, so
    // the text lives on the heap and a skipped member destructor leaves a detectable leak.
    owned.reset();
    SUCCEED();
}

}  // namespace
