// Reading the typed results of the control and service jobs from the message that ended them.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpp/jobs/control/jobs/control_job_test_support.hpp"
#include "jobs/calibration/jobs/get_filter_usage_matrix/get_filter_usage_matrix_job.hpp"
#include "jobs/calibration/jobs/get_mesh_json_file/get_mesh_json_file_job.hpp"
#include "jobs/control/jobs/clock_firmware/clock_firmware_jobs.hpp"
#include "jobs/control/jobs/hardware_property/hardware_property_jobs.hpp"
#include "jobs/control/jobs/state_queries/state_query_jobs.hpp"
#include "jobs/control/jobs/switching/switching_jobs.hpp"

namespace {

namespace json = boost::json;
using control_test::endMessage;

// What a second message does to the result a first one stored.
enum class Outcome { REPLACED, KEPT, THROWS_JSON_ERROR, THROWS_RUNTIME_ERROR };

// One case sends two messages to the same job: the first sets a known result, the second is the
// one under test. The job type is hidden inside run, so results of different types share one
// table.
struct ResultCase {
    std::string label;
    std::string earlier;  // "result" of the first message, which the reader accepts
    std::string later;    // "result" of the second message; empty: no "result" member
    // Decides which value run compares with, and whether the test expects run to return or to
    // throw.
    Outcome outcome;
    // Checks the stored result after both messages: the later value when replaced, else the
    // earlier one. The string is a diagnostic of the value.
    std::function<std::string(const std::string& earlier, const std::string& later, bool replaced)> run;
    // Compared in full for JSON errors but only as a prefix for runtime errors. Left empty for a
    // JSON error, just the error category is checked. The default lets cases without a text omit
    // it.
    std::string errorText = {};
};

// Makes GoogleTest print the label instead of a dump of the object's bytes.
void PrintTo(const ResultCase& c, std::ostream* os) {
    *os << c.label;
}

// Runs the two messages through processJobResult and reports whether the stored result equals
// what `expected` reads out of the accepted message (the later one when replaced).
template <class Job, class Read>
std::function<std::string(const std::string&, const std::string&, bool)> through(Job (*make)(), Read readExpected) {
    // Job is deduced from the factory function and Read from the reader. Both are captured by
    // value, so the returned function stays usable after through() has ended. An empty string
    // means success, other text says what went wrong.
    return [make, readExpected](const std::string& earlier, const std::string& later, bool replaced) -> std::string {
        Job job = make();
        // Gives the job a known value first. In the KEPT cases it differs from the initial one,
        // such as 0.0123 against 0.0 for the integral, so a result that was reset instead of kept
        // is noticed.
        job.processJobResult(endMessage(earlier));
        json::object second = endMessage(later);
        // Replaces the job information of the message so that its id can be told from that of the
        // first. The handler below uses the id to see how far processing got before the exception.
        second["job_info"] = json::object{{"job_id", "second"}, {"status", "FINISHED"}};
        try {
            job.processJobResult(second);
        } catch (...) {
            // The job information of the message is stored before the result is read.
            if (job.getLastJobInfo().job_id != "second") return "job info not stored before the throw";
            // A failed read must leave the earlier result whole, with no members already
            // overwritten. Returning text here instead of rethrowing makes the test report it,
            // because the test then misses the exception it expects.
            if (!(job.getJobResult() == readExpected(earlier))) return "result changed by a failed read";
            // Rethrows the same exception object with its type intact, since the test picks its
            // catch clause by that type.
            throw;
        }
        // The later message is parsed only when it should have been accepted. In a KEPT case the
        // reader could throw on it, for instance on the plain number 5, which has no applied_bias.
        const auto expected = readExpected(replaced ? later : earlier);
        // Exact comparison works even for doubles, because both sides come from the same JSON
        // number.
        return job.getJobResult() == expected ? "" : "stored result differs";
    };
}

// The job factories are plain functions so that through() can deduce the job type from their
// signature. The parameters only fill the constructor; the expected results come from the messages
// alone.
SwitchOnJob makeSwitchOn() {
    return SwitchOnJob({"MAIN:1:POT", {}, 0.0, 0, 0}, JobOptions{});
}
GetAdcStateJob makeAdc() {
    return GetAdcStateJob({"TBX:1:TBX_U"}, JobOptions{});
}
GetPotentiostatStateJob makePotState() {
    return GetPotentiostatStateJob({"MAIN:1:POT"}, JobOptions{});
}
MeasureIntegralJob makeIntegral() {
    return MeasureIntegralJob({"MAIN:1:POT:U", 0.3}, JobOptions{});
}
GetDateTimeJob makeDateTime() {
    return GetDateTimeJob({}, JobOptions{});
}
GetHardwarePropertyJob makeProperty() {
    return GetHardwarePropertyJob({"GPX:1", "DIGITAL_OUT"}, JobOptions{});
}
GetFilterUsageMatrixJob makeMatrix() {
    return GetFilterUsageMatrixJob({"TBX8:1"}, JobOptions{});
}
GetMeshJsonFileJob makeMesh() {
    return GetMeshJsonFileJob(JobOptions{});
}

// to_number<double> also takes integers, so the 1, 2 and 3 of SWITCH_ON_2 become 1.0, 2.0 and 3.0.
// A missing member throws, so this reader may only be given messages that the job accepts.
SwitchOnInfo switchOnInfo(const std::string& r) {
    auto o = json::parse(r).as_object();
    return {o.at("applied_bias").to_number<double>(), o.at("voltage").to_number<double>(),
            o.at("current").to_number<double>()};
}
// Conversion to int32 must be exact: 1.0 is read as 1, while 1.5 and 2147483648, one above the
// int32 maximum, are errors. The cases expect the job to draw the same line.
AdcStateInfo adcInfo(const std::string& r) {
    return {json::value_to<std::vector<std::int32_t>>(json::parse(r).at("active_gain_indexes"))};
}
double integralValue(const std::string& r) {
    return json::parse(r).at("value").to_number<double>();
}
// Copies the text out, because the parsed value is a temporary that is gone once the statement
// ends.
std::string dateTime(const std::string& r) {
    return std::string(json::parse(r).at("datetime").as_string());
}
// Unlike the other readers, this one uses hardwarePropertyValueFromJson instead of picking the
// value apart by hand, so the comparison shows which message was stored, not whether that
// conversion is right. The result is dereferenced unchecked, so pass only a message whose value
// converts, not the null or array ones.
HardwarePropertyValue propertyValue(const std::string& r) {
    return *hardwarePropertyValueFromJson(json::parse(r).at("value"));
}
FilterUsageMatrix matrixOf(const std::string& r) {
    FilterUsageMatrix m;
    // Kept in a named variable because the loop below iterates over a reference into it; a
    // temporary inside the range expression could be destroyed before the first pass.
    const json::value parsed = json::parse(r);
    for (const auto& pair : parsed.at("matrix").as_array())
        m.matrix.emplace_back(pair.as_array()[0].to_number<std::uint64_t>(),
                              pair.as_array()[1].to_number<std::uint64_t>());
    return m;
}

// Members without the outer braces and without a coupling, so that each case can add its own
// coupling and close the object. The numbers mix kinds on purpose of the check: bias is the
// integer 0 read as a double, and voltage_range_index is 2.0 read as the integer 2.
const std::string POT_STATE =
    R"("switched_on":true,"autocompensation_on":true,"bias":0,"voltage_range_index":2.0,"compliance_range_index":1,)"
    R"("current_range_index":3,"bandwidth_index":0,"current_range_integration_time":0.1,)"
    R"("current_range_relaxation_time":0.2,"active_current_range_indexes":[1,2],"active_bandwidth_indexes":[])";

// Picks every member by name, so the order in the message does not matter. It expects a complete
// message and throws when a member is missing.
PotentiostatState potState(const std::string& r) {
    auto o = json::parse(r).as_object();
    PotentiostatState s{};
    s.switched_on = o.at("switched_on").as_bool();
    s.autocompensation_on = o.at("autocompensation_on").as_bool();
    s.bias = o.at("bias").to_number<double>();
    // Any name other than GALVANOSTATIC counts as POTENTIOSTATIC. That is enough here, because the
    // messages handed to this reader carry only these two names; the rejected spellings are never
    // read by it.
    s.coupling = o.at("coupling").as_string() == "GALVANOSTATIC" ? PotentiostatCoupling::GALVANOSTATIC
                                                                 : PotentiostatCoupling::POTENTIOSTATIC;
    s.voltage_range_index = o.at("voltage_range_index").to_number<std::int32_t>();
    s.compliance_range_index = o.at("compliance_range_index").to_number<std::int32_t>();
    s.current_range_index = o.at("current_range_index").to_number<std::int32_t>();
    s.bandwidth_index = o.at("bandwidth_index").to_number<std::int32_t>();
    s.current_range_integration_time = o.at("current_range_integration_time").to_number<double>();
    s.current_range_relaxation_time = o.at("current_range_relaxation_time").to_number<double>();
    s.active_current_range_indexes = json::value_to<std::vector<std::int32_t>>(o.at("active_current_range_indexes"));
    s.active_bandwidth_indexes = json::value_to<std::vector<std::int32_t>>(o.at("active_bandwidth_indexes"));
    return s;
}

// Looks the content up instead of decoding it, so the expected bytes do not depend on a decoder.
// Unlisted content yields "?", which matches neither known text and so fails the comparison.
std::vector<std::byte> meshBytes(const std::string& r) {
    // Test messages carry "QUJD" (ABC) or "eHl6" (xyz).
    const json::value parsed = json::parse(r);
    const std::string content(parsed.at("file").at("content").as_string());
    const std::string text = content == "QUJD" ? "ABC" : content == "eHl6" ? "xyz" : "?";
    std::vector<std::byte> out;
    for (char c : text) out.push_back(static_cast<std::byte>(c));
    return out;
}

// Three different values, so a mix-up between members would change the result.
const std::string SWITCH_ON = R"({"applied_bias":1.5,"voltage":0.5,"current":1e-6})";
// Uses integers where doubles are stored and adds a member the result does not have; both must be
// accepted.
const std::string SWITCH_ON_2 = R"({"applied_bias":1,"voltage":2,"current":3,"extra":"x"})";
const std::string MESH = R"({"file":{"content":"QUJD"}})";

// The line between keeping and throwing differs by job. For switch_on, a result that is no object,
// such as "done" or 5, keeps the old value, while an object without current throws. The integral,
// date and property cases keep the old value even when the member is missing or of the wrong type,
// whereas an empty object throws for the matrix. In R"("done")" the inner quotes belong to the
// JSON, which makes it a string result; an empty C++ string means no result at all.
const std::vector<ResultCase> CASES{
    // switch_on: the whole result by member list
    {"SwitchOnReplacedIntegersAsDoubles", SWITCH_ON, SWITCH_ON_2, Outcome::REPLACED,
     through(makeSwitchOn, switchOnInfo)},
    {"SwitchOnKeptWithoutResult", SWITCH_ON, "", Outcome::KEPT, through(makeSwitchOn, switchOnInfo)},
    {"SwitchOnKeptForStringResult", SWITCH_ON, R"("done")", Outcome::KEPT, through(makeSwitchOn, switchOnInfo)},
    {"SwitchOnKeptForNumberResult", SWITCH_ON, "5", Outcome::KEPT, through(makeSwitchOn, switchOnInfo)},
    {"SwitchOnMissingCurrentThrows", SWITCH_ON, R"({"applied_bias":1,"voltage":2})", Outcome::THROWS_JSON_ERROR,
     through(makeSwitchOn, switchOnInfo), "source composite size does not match target size"},
    {"SwitchOnStringMemberThrows", SWITCH_ON, R"({"applied_bias":"1","voltage":2,"current":3})",
     Outcome::THROWS_JSON_ERROR, through(makeSwitchOn, switchOnInfo), "not a number"},
    // get_adc_state
    {"AdcStateReplacedFromIntegralDoubles", R"({"active_gain_indexes":[0,2,3]})", R"({"active_gain_indexes":[1.0]})",
     Outcome::REPLACED, through(makeAdc, adcInfo)},
    {"AdcStateReplacedByEmptyList", R"({"active_gain_indexes":[0]})", R"({"active_gain_indexes":[]})",
     Outcome::REPLACED, through(makeAdc, adcInfo)},
    {"AdcStateFractionThrows", R"({"active_gain_indexes":[0]})", R"({"active_gain_indexes":[1.5]})",
     Outcome::THROWS_JSON_ERROR, through(makeAdc, adcInfo)},
    {"AdcStateBeyondInt32Throws", R"({"active_gain_indexes":[0]})", R"({"active_gain_indexes":[2147483648]})",
     Outcome::THROWS_JSON_ERROR, through(makeAdc, adcInfo)},
    {"AdcStateBooleanThrows", R"({"active_gain_indexes":[0]})", R"({"active_gain_indexes":[true]})",
     Outcome::THROWS_JSON_ERROR, through(makeAdc, adcInfo)},
    {"AdcStateEmptyObjectThrows", R"({"active_gain_indexes":[0]})", "{}", Outcome::THROWS_JSON_ERROR,
     through(makeAdc, adcInfo)},
    // get_potentiostat_state
    {"PotentiostatStateReplaced", "{" + POT_STATE + R"(,"coupling":"POTENTIOSTATIC"})",
     "{" + POT_STATE + R"(,"coupling":"GALVANOSTATIC","unnamed":1})", Outcome::REPLACED,
     through(makePotState, potState)},
    {"PotentiostatStateLowerCaseCouplingThrows", "{" + POT_STATE + R"(,"coupling":"POTENTIOSTATIC"})",
     "{" + POT_STATE + R"(,"coupling":"galvanostatic"})", Outcome::THROWS_JSON_ERROR, through(makePotState, potState),
     "unknown name"},
    {"PotentiostatStateNumericCouplingThrows", "{" + POT_STATE + R"(,"coupling":"POTENTIOSTATIC"})",
     "{" + POT_STATE + R"(,"coupling":1})", Outcome::THROWS_JSON_ERROR, through(makePotState, potState)},
    {"PotentiostatStateIntegerFlagThrows", "{" + POT_STATE + R"(,"coupling":"POTENTIOSTATIC"})",
     R"({"switched_on":1,"coupling":"POTENTIOSTATIC"})", Outcome::THROWS_JSON_ERROR, through(makePotState, potState)},
    // measure_integral: "value" read by hand, never throws
    {"IntegralReplaced", R"({"value":0.0123})", R"({"value":5})", Outcome::REPLACED,
     through(makeIntegral, integralValue)},
    {"IntegralKeptForStringValue", R"({"value":0.0123})", R"({"value":"5"})", Outcome::KEPT,
     through(makeIntegral, integralValue)},
    {"IntegralKeptForNullValue", R"({"value":0.0123})", R"({"value":null})", Outcome::KEPT,
     through(makeIntegral, integralValue)},
    {"IntegralKeptForStringResult", R"({"value":0.0123})", R"("x")", Outcome::KEPT,
     through(makeIntegral, integralValue)},
    // get_date_time
    {"DateTimeReplaced", R"({"datetime":"2024-12-31T23:59:59"})", R"({"datetime":"2025-01-01T00:00:00"})",
     Outcome::REPLACED, through(makeDateTime, dateTime)},
    {"DateTimeKeptForNumber", R"({"datetime":"2024-12-31T23:59:59"})", R"({"datetime":20250101})", Outcome::KEPT,
     through(makeDateTime, dateTime)},
    {"DateTimeKeptWithoutMember", R"({"datetime":"2024-12-31T23:59:59"})", R"({})", Outcome::KEPT,
     through(makeDateTime, dateTime)},
    // get_hardware_property
    {"PropertyReplacedAcrossAlternatives", R"({"value":"abc"})", R"({"value":3.0})", Outcome::REPLACED,
     through(makeProperty, propertyValue)},
    {"PropertyKeptForNull", R"({"value":true})", R"({"value":null})", Outcome::KEPT,
     through(makeProperty, propertyValue)},
    {"PropertyKeptForArray", R"({"value":2.5})", R"({"value":[1]})", Outcome::KEPT,
     through(makeProperty, propertyValue)},
    {"PropertyKeptWithoutValue", R"({"value":2.5})", R"({"other":1})", Outcome::KEPT,
     through(makeProperty, propertyValue)},
    // get_filter_usage_matrix
    {"MatrixReplacedInOrder", R"({"matrix":[]})", R"({"matrix":[[1,2],[3,4]]})", Outcome::REPLACED,
     through(makeMatrix, matrixOf)},
    {"MatrixIntegralDoubleAccepted", R"({"matrix":[[5,6]]})", R"({"matrix":[[1.0,2]]})", Outcome::REPLACED,
     through(makeMatrix, matrixOf)},
    {"MatrixTripleThrows", R"({"matrix":[[5,6]]})", R"({"matrix":[[1,2,3]]})", Outcome::THROWS_JSON_ERROR,
     through(makeMatrix, matrixOf)},
    {"MatrixNegativeThrows", R"({"matrix":[[5,6]]})", R"({"matrix":[[-1,2]]})", Outcome::THROWS_JSON_ERROR,
     through(makeMatrix, matrixOf)},
    {"MatrixFractionThrows", R"({"matrix":[[5,6]]})", R"({"matrix":[[1.5,2]]})", Outcome::THROWS_JSON_ERROR,
     through(makeMatrix, matrixOf)},
    {"MatrixStringThrows", R"({"matrix":[[5,6]]})", R"({"matrix":[["1",2]]})", Outcome::THROWS_JSON_ERROR,
     through(makeMatrix, matrixOf)},
    {"MatrixMissingThrows", R"({"matrix":[[5,6]]})", R"({})", Outcome::THROWS_JSON_ERROR,
     through(makeMatrix, matrixOf)},
    {"MatrixKeptWithoutResult", R"({"matrix":[[5,6]]})", "", Outcome::KEPT, through(makeMatrix, matrixOf)},
    // get_mesh_json_file
    {"MeshReplaced", MESH, R"({"file":{"content":"eHl6","name":"mesh.json"}})", Outcome::REPLACED,
     through(makeMesh, meshBytes)},
    {"MeshKeptWithoutResult", MESH, "", Outcome::KEPT, through(makeMesh, meshBytes)},
    {"MeshEmptyFileThrows", MESH, R"({"file":{}})", Outcome::THROWS_RUNTIME_ERROR, through(makeMesh, meshBytes),
     "Failed to decode file content: No valid 'content' field found in file object"},
    {"MeshNumericContentThrows", MESH, R"({"file":{"content":5}})", Outcome::THROWS_RUNTIME_ERROR,
     through(makeMesh, meshBytes), "Failed to decode file content: No valid 'content' field found in file object"},
    {"MeshStringFileThrows", MESH, R"({"file":"x"})", Outcome::THROWS_RUNTIME_ERROR, through(makeMesh, meshBytes),
     "Failed to decode file content: No valid 'file' object found"},
    {"MeshForeignCharacterThrows", MESH, R"({"file":{"content":"eHl6*eHl6"}})", Outcome::THROWS_RUNTIME_ERROR,
     through(makeMesh, meshBytes), "Failed to decode file content: "},
};

class ControlJobResults : public ::testing::TestWithParam<ResultCase> {};

// Turns the outcome into the replaced flag of run and, for the two throwing outcomes, into the
// exception that must arrive.
TEST_P(ControlJobResults, LaterMessageReplacesKeepsOrThrows) {
    const auto& c = GetParam();
    switch (c.outcome) {
        case Outcome::REPLACED:
            // Comparing with an empty string, instead of testing a flag, puts the diagnostic text
            // from run into the failure output.
            EXPECT_EQ(c.run(c.earlier, c.later, true), "");
            break;
        case Outcome::KEPT:
            // With false, run expects the value of the earlier message to be still there.
            EXPECT_EQ(c.run(c.earlier, c.later, false), "");
            break;
        case Outcome::THROWS_JSON_ERROR:
            try {
                // run is evaluated while the failure message is being built. If it throws, the
                // failure is never recorded and control goes to the catch clause; if it returns,
                // the failure is recorded together with its diagnostic.
                ADD_FAILURE() << "no exception: " << c.run(c.earlier, c.later, false);
            } catch (const boost::system::system_error& e) {
                // The category shows that the error comes from Boost.JSON and not from another
                // user of system_error. Wrapping the literal in std::string makes this a
                // comparison of text and not of pointers.
                EXPECT_EQ(e.code().category().name(), std::string("boost.json"));
                if (!c.errorText.empty()) {
                    // Takes the message of the error code, because what() can add further details
                    // to it.
                    EXPECT_EQ(e.code().message(), c.errorText);
                }
            }
            break;
        case Outcome::THROWS_RUNTIME_ERROR:
            try {
                ADD_FAILURE() << "no exception: " << c.run(c.earlier, c.later, false);
            } catch (const boost::system::system_error& e) {
                // system_error derives from std::runtime_error, so its clause has to come first.
                // In the opposite order a JSON error would be taken for the expected decoding
                // error.
                ADD_FAILURE() << "unexpected JSON error " << e.what();
            } catch (const std::runtime_error& e) {
                // rfind with position 0 can match only at the start, so this is a prefix test.
                // MeshForeignCharacterThrows depends on it, as it gives just the fixed beginning
                // and leaves the rest of the text open.
                EXPECT_EQ(std::string(e.what()).rfind(c.errorText, 0), 0u) << e.what();
            }
            break;
    }
}

// Labels end up in the test names, so a new case needs a label that is unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Results, ControlJobResults, ::testing::ValuesIn(CASES),
                         [](const auto& row) { return row.param.label; });

// A plain TEST does not use the fixture and gets no parameter. It runs once, in a suite without
// the Results/ prefix. No message is processed, so the values are those set at construction.
TEST(ControlJobResults, NewJobsHoldValueInitialisedResults) {
    // The extra parentheses keep the preprocessor from splitting the macro arguments at the commas
    // inside the braces.
    EXPECT_EQ(makeSwitchOn().getJobResult(), (SwitchOnInfo{0.0, 0.0, 0.0}));
    EXPECT_EQ(makeAdc().getJobResult(), AdcStateInfo{});
    EXPECT_EQ(makePotState().getJobResult(), PotentiostatState{});
    // The comparison above would hold for whichever coupling a value-initialised state has; this
    // line pins down which one it is.
    EXPECT_EQ(makePotState().getJobResult().coupling, PotentiostatCoupling::POTENTIOSTATIC);
    EXPECT_EQ(makeIntegral().getJobResult(), 0.0);
    EXPECT_EQ(makeDateTime().getJobResult(), "");
    // A property job starts with the boolean false, so the value alone does not tell a job without
    // a result from one that received false.
    EXPECT_EQ(makeProperty().getJobResult(), HardwarePropertyValue{false});
    EXPECT_TRUE(makeMatrix().getJobResult().matrix.empty());
    EXPECT_TRUE(makeMesh().getJobResult().empty());
}

// SwitchOnJob throws when applied_bias is a string. The quick variant must accept the same kind of
// message, which shows that it does not read the result.
TEST(ControlJobResults, QuickSwitchOnHasNoResultWhateverTheMessageHolds) {
    SwitchOnQuickJob job({"MAIN:1:POT", {}, 0.0, 0, 0}, JobOptions{});
    EXPECT_NO_THROW(job.processJobResult(endMessage(R"({"applied_bias":"bad"})")));
}

}  // namespace
