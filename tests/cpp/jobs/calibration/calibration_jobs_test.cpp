// The calibration job and the two calibration data service jobs: the kind texts, the parameters
// they send and write, and how a read value of calibration data is taken from the job's end
// message.

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "jobs/calibration/calibrate_job.hpp"
#include "jobs/calibration/get_calibration_data_job.hpp"
#include "jobs/calibration/set_calibration_data_job.hpp"
#include "jobs/model/job_parameter_factory.hpp"
#include "support/naming/case_name.hpp"
#include "xml/xml_serializer.hpp"

namespace {

namespace json = boost::json;

// ---- calibrate ----------------------------------------------------------------------------------

struct KindText {
    // Wider than the kinds in use, so that rows can hold numbers outside the table, negative ones
    // included.
    std::int64_t value;
    const char* text;
};

void PrintTo(const KindText& c, std::ostream* os) {
    *os << c.value;
}

class CalibrationTypeText : public ::testing::TestWithParam<KindText> {};

// Numbers without a text of their own fall back to "dc" instead of failing, so "dc" does not prove
// that the kind was valid: 2 gives it by right, 22 and -1 by the fallback.
TEST_P(CalibrationTypeText, IsTheTableTextAndDcOutsideIt) {
    EXPECT_EQ(calibrationTypesEnumToString(static_cast<CalibrationTypesEnum>(GetParam().value)), GetParam().text);
}

// Picks the first text (0), some from the middle, the last one (21), and then the first number
// past the end (22), a negative one and the largest 32-bit one.
INSTANTIATE_TEST_SUITE_P(Values, CalibrationTypeText,
                         ::testing::Values(KindText{0, "dump"}, KindText{2, "dc"}, KindText{11, "tbx8_dc_gain"},
                                           KindText{17, "main_voltage_range"}, KindText{21, "reference_adc"},
                                           KindText{22, "dc"}, KindText{-1, "dc"},
                                           KindText{std::numeric_limits<std::int32_t>::max(), "dc"}),
                         [](const auto& row) {
                             // gtest names may not contain a minus sign, so -1 becomes "Minus1"
                             // and 22 becomes "Value22".
                             const auto v = row.param.value;
                             return v < 0 ? "Minus" + std::to_string(-v) : "Value" + std::to_string(v);
                         });

// Writes the parameters through a serializer and gives the result as one line of text.
std::string compactXml(const MeasurementParameters& parameters) {
    tinyxml2::XMLDocument doc;
    VXml::XmlSerializer serializer{&doc, nullptr};
    parameters.acceptSerializer(serializer);
    // Parameters that write nothing leave the element null. The marker text makes that case
    // comparable and keeps a null pointer from being inserted and printed.
    if (serializer.element == nullptr) return "(none)";
    doc.InsertEndChild(serializer.element);
    tinyxml2::XMLPrinter printer(nullptr, true);
    doc.Accept(&printer);
    return printer.CStr();
}

TEST(CalibrateJob, SendsTheKindAsTextAndWritesTheParametersForTheRecord) {
    // The largest 64-bit value shows that an index keeps its full unsigned range in both forms; a
    // detour through a signed or floating-point number would change the digits.
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    const CalibrateJob job(CalibrateParameters{CalibrationTypesEnum::TBX_GAIN, "x", {3, largest}, {"a", "b"}});
    EXPECT_EQ(job.getName(), "calibrate");
    EXPECT_EQ(job.getType(), JobTypeEnum::AC_MEASUREMENT);
    EXPECT_TRUE(job.getFeatures().getLiveDataHandlers().empty());
    EXPECT_EQ(json::serialize(job.getParameterObject()),
              R"({"calibration_type":"tbx_gain","calibration_path":"x","indexes":[3,18446744073709551615],)"
              R"("paths":["a","b"]})");
    // In XML the lists get a wrapping element with one child per item, where the JSON form uses
    // plain arrays.
    EXPECT_EQ(compactXml(CalibrateJob::SerializableParameters(job.getParameters())),
              "<parameters><calibration_type>tbx_gain</calibration_type><calibration_path>x</calibration_path>"
              "<indexes_element><index>3</index><index>18446744073709551615</index></indexes_element>"
              "<paths_element><path>a</path><path>b</path></paths_element></parameters>");

    // Kind 99 is outside the table and is sent as "dc". Empty lists are still present in both
    // forms, as [] and as an element without children, so a reader can count on the members being
    // there.
    const CalibrateJob empty(CalibrateParameters{static_cast<CalibrationTypesEnum>(99), "", {}, {}});
    EXPECT_EQ(json::serialize(empty.getParameterObject()),
              R"({"calibration_type":"dc","calibration_path":"","indexes":[],"paths":[]})");
    EXPECT_EQ(
        compactXml(CalibrateJob::SerializableParameters(empty.getParameters())),
        "<parameters><calibration_type>dc</calibration_type><calibration_path></calibration_path><indexes_element/>"
        "<paths_element/></parameters>");
}

// These jobs are sent but not recreated from a record: the factory does not know their names, and
// the two readers called directly return null even for a well-formed element.
TEST(CalibrationJobs, NoneIsRebuiltByTypeName) {
    tinyxml2::XMLDocument doc;
    doc.Parse("<parameters><calibration_type>dc</calibration_type></parameters>");
    const JobParameterFactory& factory = JobParameterFactory::getInstance();
    for (const std::string& name : {CalibrateJob::name, SetCalibrationDataJob::name, GetCalibrationDataJob::name}) {
        EXPECT_FALSE(factory.contains(name)) << name;
    }
    EXPECT_EQ(CalibrateJob::SerializableParameters::fromXmlElement(doc.RootElement()), nullptr);
    EXPECT_EQ(GetCalibrationDataJob::SerializableParameters::fromXmlElement(doc.RootElement()), nullptr);
    // The read job's parameters write no element at all, unlike those of the calibration job,
    // which do write one although nothing reads it back.
    EXPECT_EQ(compactXml(GetCalibrationDataJob::SerializableParameters({"dc", "p", {1}})), "(none)");
}

// ---- set_calibration_data -----------------------------------------------------------------------

struct SetCase {
    // Also steers the test: a name ending in "Filled" makes it fill the vector and the spectra.
    const char* name;
    const char* dataType;
    const char* data;  // the expected "data" object
};

void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

class SetCalibrationData : public ::testing::TestWithParam<SetCase> {};

// The parameters carry a value for several kinds at once, and the data type text alone decides
// which of them is sent.
TEST_P(SetCalibrationData, SendsOnlyTheValueTheKindNames) {
    // The float 1.5 and the string "text" are set in each row, so either would show up in the
    // expected text if it were sent for the wrong kind.
    SetCalibrationDataParameters p{"dc", "path", {1, 2}, GetParam().dataType, 1.5, {}, {}, "text"};
    if (std::string(GetParam().name).ends_with("Filled")) {
        p.float_vector_data = {1.0, -2.5};
        // Given with 1000 first, yet the expected JSON starts with 0.5: the order goes by the
        // number. Sorted as text, "1.000000000000000e+03" would come before
        // "5.000000000000000e-01".
        p.spectra_data = {{1000.0, {1.0, -2.0}}, {0.5, {3.0, 0.25}}};
    }
    const SetCalibrationDataJob job(p, SetCalibrationDataJob::LiveDataHandlerList{});
    EXPECT_EQ(job.getType(), JobTypeEnum::AC_MEASUREMENT);
    EXPECT_EQ(json::serialize(job.getParameterObject()),
              std::string(R"({"calibration_type":"dc","calibration_path":"path","indexes":[1,2],"data":)") +
                  GetParam().data + "}");
}

// The kind must match exactly. "Float" and the empty text are passed on as the type, but without a
// value member, whereas a known kind with nothing in it still sends an empty array or object.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SetCalibrationData,
    ::testing::Values(SetCase{"Float", "float", R"({"type":"float","value":1.5E0})"},
                      SetCase{"String", "string", R"({"type":"string","value":"text"})"},
                      SetCase{"CapitalisedKind", "Float", R"({"type":"Float"})"},
                      SetCase{"EmptyKind", "", R"({"type":""})"},
                      SetCase{"FloatVectorEmpty", "float_vector", R"({"type":"float_vector","value":[]})"},
                      SetCase{"FloatVectorFilled", "float_vector", R"({"type":"float_vector","value":[1E0,-2.5E0]})"},
                      SetCase{"SpectraEmpty", "spectra", R"({"type":"spectra","value":{}})"},
                      SetCase{"SpectraFilled", "spectra",
                              R"({"type":"spectra","value":{"5.000000000000000e-01":{"real":3E0,"imag":2.5E-1},)"
                              R"("1.000000000000000e+03":{"real":1E0,"imag":-2E0}}})"}),
    ByRowName{});

TEST(GetCalibrationDataJob, SendsWhichValueToRead) {
    const GetCalibrationDataJob job(GetCalibrationDataParameters{"gain", "MAIN:1", {4}});
    // Reading is of type OTHER, while the calibrate and set jobs above count as AC_MEASUREMENT.
    EXPECT_EQ(job.getType(), JobTypeEnum::OTHER);
    EXPECT_EQ(json::serialize(job.getParameterObject()),
              R"({"calibration_type":"gain","calibration_path":"MAIN:1","indexes":[4]})");
}

// ---- get_calibration_data: reading the result ------------------------------------------------------

// What a job holds after reading a sequence of end messages.
struct Held {
    CalibrationDataTypeEnum kind;
    // NaN is unequal to itself, so a held NaN would make two equal states differ; the empty
    // optional stands in for it.
    std::optional<double> floatData;  // empty: NaN
    std::vector<double> floatVector;
    std::map<double, std::complex<double>> spectra;
    std::string text;
    // Compares all members, so a value left over under another kind, or one changed by mistake, is
    // noticed too.
    friend bool operator==(const Held&, const Held&) = default;
};

enum class Raises { NOTHING, JSON_ERROR, INVALID_ARGUMENT };

struct ReadCase {
    const char* name;
    // The messages go to the same job one after another, which lets a row show what a later
    // message does to values read earlier.
    std::vector<const char*> results;  // the "result" member of each end message; nullptr: none
    // Concerns the last message alone; what an earlier one raised is forgotten.
    Raises lastRaises;
    Held held;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

using Kind = CalibrationDataTypeEnum;
// The state of a job that has read nothing, and so also the expected one after a message that is
// ignored or refused. It has to be defined above the table, whose rows copy it during
// initialisation.
const Held FRESH{Kind::UNDEFINED, std::nullopt, {}, {}, ""};

// Takes the state by value, so the change is made to a copy and FRESH stays as it is for the other
// rows.
Held with(Held h, std::function<void(Held&)> change) {
    change(h);
    return h;
}

// clang-format off
const ReadCase READ_CASES[] = {
    {"Float", {R"({"data": {"type": "float", "value": 2.5}})"}, Raises::NOTHING,
     with(FRESH, [](Held& h) { h.kind = Kind::FLOAT; h.floatData = 2.5; })},
    {"FloatFromAnInteger", {R"({"data": {"type": "float", "value": 2}})"}, Raises::NOTHING,
     with(FRESH, [](Held& h) { h.kind = Kind::FLOAT; h.floatData = 2.0; })},
    {"FloatVector", {R"({"data": {"type": "float_vector", "value": [1, 2.5, 3]}})"}, Raises::NOTHING,
     with(FRESH, [](Held& h) { h.kind = Kind::FLOAT_VECTOR; h.floatVector = {1.0, 2.5, 3.0}; })},
    {"FloatVectorEmpty", {R"({"data": {"type": "float_vector", "value": []}})"}, Raises::NOTHING,
     with(FRESH, [](Held& h) { h.kind = Kind::FLOAT_VECTOR; })},
    {"SpectraEmpty", {R"({"data": {"type": "spectra", "value": {}}})"}, Raises::NOTHING,
     with(FRESH, [](Held& h) { h.kind = Kind::SPECTRA; })},
    {"Spectra", {R"({"data": {"type": "spectra", "value": {"1.000000000000000e+03": {"real": 1.5, "imag": -2.0},
                  "5e-1": {"real": 0.5, "imag": 0.0}}}})"}, Raises::NOTHING,
     with(FRESH, [](Held& h) { h.kind = Kind::SPECTRA; h.spectra = {{0.5, {0.5, 0.0}}, {1000.0, {1.5, -2.0}}}; })},
    {"String", {R"({"data": {"type": "string", "value": "abc"}})"}, Raises::NOTHING,
     with(FRESH, [](Held& h) { h.kind = Kind::STRING; h.text = "abc"; })},
    {"UnknownKind", {R"({"data": {"type": "unknown", "value": 1}})"}, Raises::NOTHING, FRESH},
    {"CapitalisedKind", {R"({"data": {"type": "Float", "value": 1}})"}, Raises::NOTHING, FRESH},
    {"NoValue", {R"({"data": {"type": "float"}})"}, Raises::NOTHING, FRESH},
    {"NullValue", {R"({"data": {"type": "float", "value": null}})"}, Raises::NOTHING, FRESH},
    {"BooleanValue", {R"({"data": {"type": "float", "value": true}})"}, Raises::NOTHING, FRESH},
    {"KindNotAString", {R"({"data": {"type": 1, "value": 1}})"}, Raises::NOTHING, FRESH},
    {"DataNotAnObject", {R"({"data": [1]})"}, Raises::NOTHING, FRESH},
    {"ResultNotAnObject", {R"("float")"}, Raises::NOTHING, FRESH},
    {"NoResult", {nullptr}, Raises::NOTHING, FRESH},
    {"StringForFloatRaisesAndChangesNothing", {R"({"data": {"type": "float", "value": "x"}})"}, Raises::JSON_ERROR,
     FRESH},
    {"NumberForSpectraRaises", {R"({"data": {"type": "spectra", "value": 5}})"}, Raises::JSON_ERROR, FRESH},
    {"SpectrumValueWithoutImagRaises", {R"({"data": {"type": "spectra", "value": {"1": {"real": 1.0}}}})"},
     Raises::JSON_ERROR, FRESH},
    {"SpectrumKeyNotANumberRaises", {R"({"data": {"type": "spectra", "value": {"kHz": {"real": 1.0, "imag": 0.0}}}})"},
     Raises::INVALID_ARGUMENT, FRESH},
    {"SpectrumKeyNaNRaises", {R"({"data": {"type": "spectra", "value": {"nan": {"real": 1.0, "imag": 0.0}}}})"},
     Raises::INVALID_ARGUMENT, FRESH},
    {"FailedConversionKeepsTheEarlierKindAndValue",
     {R"({"data": {"type": "float", "value": 1.5}})", R"({"data": {"type": "float_vector", "value": [1, "a"]}})"},
     Raises::JSON_ERROR, with(FRESH, [](Held& h) { h.kind = Kind::FLOAT; h.floatData = 1.5; })},
    {"ALaterKindKeepsTheEarlierValues",
     {R"({"data": {"type": "float", "value": 1.5}})", R"({"data": {"type": "string", "value": "x"}})"},
     Raises::NOTHING, with(FRESH, [](Held& h) { h.kind = Kind::STRING; h.floatData = 1.5; h.text = "x"; })},
    {"AnEmptyReadingKeepsTheLastValue",
     {R"({"data": {"type": "string", "value": "x"}})", nullptr, R"({"data": {"type": "float"}})"},
     Raises::NOTHING, with(FRESH, [](Held& h) { h.kind = Kind::STRING; h.text = "x"; })},
};
// clang-format on

class GetCalibrationDataResult : public ::testing::TestWithParam<ReadCase> {};

// Kind and value are taken over together or not at all. After a float of 1.5, the vector [1, "a"]
// raises an error, and the job still holds kind FLOAT with 1.5 and an empty vector: the 1 that was
// readable is not kept.
TEST_P(GetCalibrationDataResult, ReadsTheKindAndItsValueTogether) {
    GetCalibrationDataJob job(GetCalibrationDataParameters{"dc", "", {}});
    Raises raised = Raises::NOTHING;
    for (const char* result : GetParam().results) {
        json::object message{{"type", "JOB_DONE"}};
        // A null entry leaves the member out altogether, which is a different case from a result
        // of the wrong shape.
        if (result != nullptr) message["result"] = json::parse(result);
        // Reset for each message, so that an error from an earlier one does not count for the
        // last.
        raised = Raises::NOTHING;
        try {
            // Unknown kinds and missing or null values pass silently, while a known kind whose
            // value cannot be converted raises. The job remains usable after that, and the checks
            // below read it.
            job.extractJobResult(message);
        } catch (const boost::system::system_error&) {
            raised = Raises::JSON_ERROR;
        } catch (const std::invalid_argument&) {
            // Comes from spectrum keys that are no usable frequency: "kHz" is no number, and "nan"
            // parses as one but could not be ordered among the keys.
            raised = Raises::INVALID_ARGUMENT;
        }
    }
    EXPECT_EQ(raised, GetParam().lastRaises);
    const double f = job.getFloatData();
    // Reads the getters of the other kinds as well, because a new kind does not clear the older
    // values: after a float and then a string, the kind is STRING and the 1.5 is still there.
    const Held held{job.getCalibrationDataType(), std::isnan(f) ? std::nullopt : std::optional<double>(f),
                    job.getFloatVectorData(), job.getSpectraData(), job.getStringData()};
    EXPECT_EQ(held, GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(EndMessages, GetCalibrationDataResult, ::testing::ValuesIn(READ_CASES), ByRowName{});

}  // namespace
