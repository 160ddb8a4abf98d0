/*
 * Checks the JSON readers and writers of six parameter structures for impedance measurements. Each
 * structure has a sample; a reader test writes the sample as JSON, applies small edits, reads the
 * text back and compares the result with a zeroed structure, an adjusted sample or an error code.
 * Separate tests pin the member order and number format of the writers, and typed tests run the
 * round trips. Because the reader tests start from the writer's output, a fault in a writer can
 * show up there as well.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cpp/json_common/json_expect.hpp"
#include "json_common/job_parameters/eis_multisine_parameters_json.hpp"
#include "json_common/job_parameters/eis_parameters_json.hpp"
#include "json_common/job_parameters/geis_va_parameters_json.hpp"
#include "support/naming/case_name.hpp"

namespace {

namespace json = boost::json;

// ---- Samples: every number distinct, so a value landing in the wrong member shows ----------------

EisParametersGenerate eisGenerate() {
    // The samples are filled by position, so a member inserted or moved in the structure shifts
    // the values that follow it.
    return {0.1, 1.0, 1e5, 1e3, 10, 5, 0.5, 2, 1.5, 3, 0.01, DriftCorrection::DC_ONLY};
}
EisParametersFrequencyTable eisTable() {
    // Two rows let the edits address index 0 and index 1. Drift correction is absent here, which
    // also gives the writer test a table without that key.
    return {0.2, {{1000.0, 0.01, 0.5, 2, 1.0, 3}, {10.0, 0.02, 0.25, 1, 2.0, 4}}, std::nullopt};
}
EisMultiSineTable multisineTable() {
    // Both optional members are set, so a result of all zeros proves that they were dropped along
    // with the required ones.
    return {0.3, 0.5, 2, 1.5, 3, 0.02, 0.1, {{1, 1.0}, {3, 0.5}, {7, 0.25}}, true, DriftCorrection::OFF};
}
EisMultisineParametersGenerate multisineGenerate() {
    // The wave flag is absent and the drift correction present, so the writer must handle the two
    // optionals independently.
    return {0.4, 0.1, 1e5, 1e3, 10, 5, 0.5, 2, 0.03, 1.5, 3, 4, 6, 2, 7, std::nullopt, DriftCorrection::FULL};
}
GeisVaParametersGenerate geisGenerate() {
    // The two numbers before the drift correction are the current limits, which the JSON form
    // keeps at the top level, beside frequency_range and not inside it.
    return {0.001, 1.0, 1e5, 1e3, 10, 5, 0.5, 2, 1.5, 3, 0.01, 1e-6, 1e-3, std::nullopt};
}
GeisVaParametersFrequencyTable geisTable() {
    return {0.002, 1e-6, 1e-3, {{100.0, 0.01, 0.5, 2, 1.0, 3}}, DriftCorrection::DC_ONLY};
}

// ---- Editing a sample's JSON form ---------------------------------------------------------------

// One change at a JSON pointer: a new value, or removal when json is null. The pointer "" stands
// for the whole document.
struct Edit {
    // The last part of the pointer is used literally as a key or an index, without decoding the ~0
    // and ~1 escapes of JSON pointers.
    const char* pointer;
    const char* json;
};

// Splits the pointer at its last slash into a parent, which must already exist, and the member to
// change. For "/frequency_range/spectrum/1/meas_waves" the parent is the second row of the
// spectrum and the key is meas_waves.
void apply(json::value& doc, const Edit& e) {
    const std::string_view pointer = e.pointer;
    if (pointer.empty()) {
        // Replacing the whole document needs a text, so json must not be null for the pointer "".
        doc = json::parse(e.json);
        return;
    }
    const auto slash = pointer.rfind('/');
    // A pointer such as "/bias" has its only slash at position 0, which makes the document itself
    // the parent.
    json::value& parent = slash == 0 ? doc : doc.at_pointer(pointer.substr(0, slash));
    const std::string key(pointer.substr(slash + 1));
    if (auto* array = parent.if_array()) {
        // An array takes an index instead of a key; at() throws if it lies past the end, so an
        // edit cannot silently miss its row. Elements are only replaced here, and removal is for
        // object members.
        auto& element = array->at(std::stoul(key));
        if (e.json) element = json::parse(e.json);
        return;
    }
    auto& object = parent.as_object();
    if (e.json) {
        // Adds the key if it is new, which is how the rows with unknown extra members are made.
        object.insert_or_assign(key, json::parse(e.json));
    } else {
        object.erase(key);
    }
}

enum class Outcome {
    ZEROS,     // the value-initialised structure
    EXPECTED,  // the sample, changed by adjust
    RAISES,    // system_error with the given code
};

template <class T>
struct Case {
    const char* name;
    // Applied in order, each to the result of the one before. An empty list leaves the sample
    // unchanged.
    std::vector<Edit> edits;
    Outcome outcome;
    // Changes a copy of the sample into the expected result. Left empty when the edits must have
    // no effect on what is read.
    std::function<void(T&)> adjust = {};
    // Used only with Outcome::RAISES.
    json::error raises = {};
};

// Runs one row of a defect table: the sample goes through its writer, the edits, serialisation and
// its reader. A sample must differ from the zeroed structure, or the outcomes ZEROS and EXPECTED
// could not be told apart.
template <class T>
void runCase(const T& sample, const Case<T>& c) {
    auto doc = json::value_from(sample);
    for (const auto& e : c.edits) apply(doc, e);
    // Reading starts from text, as real input does, and the same text is added to a failed
    // comparison so that the edited document can be seen.
    const auto text = json::serialize(doc);
    switch (c.outcome) {
        case Outcome::ZEROS:
            EXPECT_EQ(JsonExpect::read<T>(text), T{}) << text;
            break;
        case Outcome::EXPECTED: {
            // The sample is const and adjust changes its argument, so a copy is needed.
            T expected = sample;
            if (c.adjust) c.adjust(expected);
            EXPECT_EQ(JsonExpect::read<T>(text), expected) << text;
            break;
        }
        case Outcome::RAISES:
            JsonExpect::expectThrows<T>(text, c.raises);
            break;
    }
}

auto caseName = ByRowName{};

constexpr auto NOT_EXACT = json::error::not_exact;
constexpr auto NOT_NUMBER = json::error::not_number;
constexpr auto NOT_OBJECT = json::error::not_object;
constexpr auto SIZE_MISMATCH = json::error::size_mismatch;

// ---- One defect table per reader ----------------------------------------------------------------

using EisGenerateCase = Case<EisParametersGenerate>;
class EisGenerateReader : public ::testing::TestWithParam<EisGenerateCase> {};
TEST_P(EisGenerateReader, Reads) {
    runCase(eisGenerate(), GetParam());
}
// Three kinds of defect are kept apart. A required member that is missing or no number zeroes the
// whole structure, even a valid drift correction. A number that does not fit an unsigned member
// raises not_exact: 2.5, -1 and 1.8446744073709551616e19, which is 2^64, fail, while 2.0 and 2^64
// - 1 pass. An unusable drift correction only clears that optional. The type member has no
// influence.
INSTANTIATE_TEST_SUITE_P(
    Defects, EisGenerateReader,
    ::testing::Values(
        EisGenerateCase{"unchanged", {}, Outcome::EXPECTED},
        EisGenerateCase{"not_an_object", {{"", "[1]"}}, Outcome::RAISES, {}, NOT_OBJECT},
        EisGenerateCase{"unknown_keys_ignored", {{"/extra", "1"}, {"/frequency_range/extra", "{}"}}, Outcome::EXPECTED},
        EisGenerateCase{"type_is_not_read", {{"/frequency_range/type", R"("table")"}}, Outcome::EXPECTED},
        EisGenerateCase{"type_missing", {{"/frequency_range/type", nullptr}}, Outcome::EXPECTED},
        EisGenerateCase{"amplitude_missing_drops_valid_drift",
                        {{"/frequency_range/amplitude", nullptr}, {"/drift_correction", R"("OFF")"}},
                        Outcome::ZEROS},
        EisGenerateCase{"frequency_range_missing", {{"/frequency_range", nullptr}}, Outcome::ZEROS},
        EisGenerateCase{"frequency_range_an_array", {{"/frequency_range", "[]"}}, Outcome::ZEROS},
        EisGenerateCase{"bias_a_string", {{"/bias", R"("0.1")"}}, Outcome::ZEROS},
        EisGenerateCase{"bias_an_integer", {{"/bias", "3"}}, Outcome::EXPECTED, [](auto& p) { p.bias = 3.0; }},
        EisGenerateCase{"points_null", {{"/frequency_range/points_per_decade_lower", "null"}}, Outcome::ZEROS},
        EisGenerateCase{"pre_waves_a_bool", {{"/frequency_range/pre_waves", "true"}}, Outcome::ZEROS},
        EisGenerateCase{"pre_waves_integral_double", {{"/frequency_range/pre_waves", "2.0"}}, Outcome::EXPECTED},
        EisGenerateCase{"pre_waves_fraction", {{"/frequency_range/pre_waves", "2.5"}}, Outcome::RAISES, {}, NOT_EXACT},
        EisGenerateCase{"pre_waves_negative", {{"/frequency_range/pre_waves", "-1"}}, Outcome::RAISES, {}, NOT_EXACT},
        EisGenerateCase{"meas_waves_two_pow_64",
                        {{"/frequency_range/meas_waves", "1.8446744073709551616e19"}},
                        Outcome::RAISES,
                        {},
                        NOT_EXACT},
        EisGenerateCase{"meas_waves_max_unsigned",
                        {{"/frequency_range/meas_waves", "18446744073709551615"}},
                        Outcome::EXPECTED,
                        [](auto& p) { p.meas_waves = 18446744073709551615u; }},
        EisGenerateCase{"drift_lower_case",
                        {{"/drift_correction", R"("off")"}},
                        Outcome::EXPECTED,
                        [](auto& p) { p.drift_correction.reset(); }},
        EisGenerateCase{"drift_a_number",
                        {{"/drift_correction", "1"}},
                        Outcome::EXPECTED,
                        [](auto& p) { p.drift_correction.reset(); }},
        EisGenerateCase{"drift_null",
                        {{"/drift_correction", "null"}},
                        Outcome::EXPECTED,
                        [](auto& p) { p.drift_correction.reset(); }},
        EisGenerateCase{"drift_off",
                        {{"/drift_correction", R"("OFF")"}},
                        Outcome::EXPECTED,
                        [](auto& p) { p.drift_correction = DriftCorrection::OFF; }}),
    caseName);

using EisTableCase = Case<EisParametersFrequencyTable>;
class EisTableReader : public ::testing::TestWithParam<EisTableCase> {};
TEST_P(EisTableReader, Reads) {
    runCase(eisTable(), GetParam());
}
// Rows of the spectrum are read more strictly than the members around them. A missing spectrum
// zeroes the structure, but a row lacking meas_waves raises size_mismatch and a text as frequency
// raises not_number. An empty spectrum is valid and keeps the bias. The type "generate" does not
// stop the spectrum from being read.
INSTANTIATE_TEST_SUITE_P(
    Defects, EisTableReader,
    ::testing::Values(
        EisTableCase{"unchanged", {}, Outcome::EXPECTED},
        EisTableCase{"not_an_object", {{"", "null"}}, Outcome::RAISES, {}, NOT_OBJECT},
        EisTableCase{"generate_type_with_a_spectrum", {{"/frequency_range/type", R"("generate")"}}, Outcome::EXPECTED},
        EisTableCase{"empty_spectrum",
                     {{"/frequency_range/spectrum", "[]"}},
                     Outcome::EXPECTED,
                     [](auto& p) { p.spectrum.clear(); }},
        EisTableCase{"spectrum_an_object", {{"/frequency_range/spectrum", "{}"}}, Outcome::ZEROS},
        EisTableCase{"spectrum_missing", {{"/frequency_range/spectrum", nullptr}}, Outcome::ZEROS},
        EisTableCase{"bias_missing", {{"/bias", nullptr}}, Outcome::ZEROS},
        EisTableCase{"row_with_extra_member", {{"/frequency_range/spectrum/1/comment", R"("x")"}}, Outcome::EXPECTED},
        EisTableCase{"row_without_meas_waves",
                     {{"/frequency_range/spectrum/1/meas_waves", nullptr}},
                     Outcome::RAISES,
                     {},
                     SIZE_MISMATCH},
        EisTableCase{"row_not_an_object", {{"/frequency_range/spectrum/0", "5"}}, Outcome::RAISES, {}, NOT_OBJECT},
        EisTableCase{"row_frequency_a_string",
                     {{"/frequency_range/spectrum/0/frequency", R"("1k")"}},
                     Outcome::RAISES,
                     {},
                     NOT_NUMBER},
        EisTableCase{"row_pre_waves_fraction",
                     {{"/frequency_range/spectrum/1/pre_waves", "0.5"}},
                     Outcome::RAISES,
                     {},
                     NOT_EXACT},
        EisTableCase{
            "row_pre_waves_integral_double", {{"/frequency_range/spectrum/1/pre_waves", "1.0"}}, Outcome::EXPECTED}),
    caseName);

using MultisineTableCase = Case<EisMultiSineTable>;
class MultisineTableReader : public ::testing::TestWithParam<MultisineTableCase> {};
TEST_P(MultisineTableReader, Reads) {
    runCase(multisineTable(), GetParam());
}
// The wave flag behaves like the drift correction: the number 1 clears it and leaves the rest
// intact. False is a value of its own and must not be taken for absent. Harmonics follow the
// strict rule for rows, so one without a weight raises an error, while a missing harmonics array
// gives zeros.
INSTANTIATE_TEST_SUITE_P(
    Defects, MultisineTableReader,
    ::testing::Values(
        MultisineTableCase{"unchanged", {}, Outcome::EXPECTED},
        MultisineTableCase{"wave_flag_a_number",
                           {{"/multisine_wave_in_result", "1"}},
                           Outcome::EXPECTED,
                           [](auto& p) { p.multisine_wave_in_result.reset(); }},
        MultisineTableCase{"wave_flag_false",
                           {{"/multisine_wave_in_result", "false"}},
                           Outcome::EXPECTED,
                           [](auto& p) { p.multisine_wave_in_result = false; }},
        MultisineTableCase{"fundamental_missing_drops_the_flag",
                           {{"/frequency_range/fundamental_frequency", nullptr}},
                           Outcome::ZEROS},
        MultisineTableCase{"harmonics_missing", {{"/frequency_range/harmonics", nullptr}}, Outcome::ZEROS},
        MultisineTableCase{"harmonic_without_weight",
                           {{"/frequency_range/harmonics/2/weight", nullptr}},
                           Outcome::RAISES,
                           {},
                           SIZE_MISMATCH},
        MultisineTableCase{
            "harmonic_negative", {{"/frequency_range/harmonics/0/harmonic", "-1"}}, Outcome::RAISES, {}, NOT_EXACT},
        MultisineTableCase{
            "meas_waves_fraction", {{"/frequency_range/meas_waves", "3.5"}}, Outcome::RAISES, {}, NOT_EXACT}),
    caseName);

using MultisineGenerateCase = Case<EisMultisineParametersGenerate>;
class MultisineGenerateReader : public ::testing::TestWithParam<MultisineGenerateCase> {};
TEST_P(MultisineGenerateReader, Reads) {
    runCase(multisineGenerate(), GetParam());
}
INSTANTIATE_TEST_SUITE_P(
    Defects, MultisineGenerateReader,
    ::testing::Values(
        MultisineGenerateCase{"unchanged", {}, Outcome::EXPECTED},
        MultisineGenerateCase{"wave_flag_true",
                              {{"/multisine_wave_in_result", "true"}},
                              Outcome::EXPECTED,
                              [](auto& p) { p.multisine_wave_in_result = true; }},
        MultisineGenerateCase{
            "starting_harmonic_missing", {{"/frequency_range/multisine_starting_harmonic", nullptr}}, Outcome::ZEROS},
        MultisineGenerateCase{"amplitude_a_string", {{"/frequency_range/amplitude", R"("x")"}}, Outcome::ZEROS},
        MultisineGenerateCase{
            "decades_fraction", {{"/frequency_range/multisine_decades", "0.5"}}, Outcome::RAISES, {}, NOT_EXACT},
        MultisineGenerateCase{"decades_zero",
                              {{"/frequency_range/multisine_decades", "0"}},
                              Outcome::EXPECTED,
                              [](auto& p) { p.multisine_decades = 0; }}),
    caseName);

using GeisGenerateCase = Case<GeisVaParametersGenerate>;
class GeisGenerateReader : public ::testing::TestWithParam<GeisGenerateCase> {};
TEST_P(GeisGenerateReader, Reads) {
    runCase(geisGenerate(), GetParam());
}
// The current limits are looked up at the top level only. Moving the lower limit into
// frequency_range under the same name leaves it missing, and the structure is zeroed.
INSTANTIATE_TEST_SUITE_P(
    Defects, GeisGenerateReader,
    ::testing::Values(
        GeisGenerateCase{"unchanged", {}, Outcome::EXPECTED},
        GeisGenerateCase{"minimum_current_missing", {{"/minimum_current_amplitude", nullptr}}, Outcome::ZEROS},
        GeisGenerateCase{"maximum_current_a_string", {{"/maximum_current_amplitude", R"("1")"}}, Outcome::ZEROS},
        GeisGenerateCase{
            "current_inside_the_range_is_not_enough",
            {{"/minimum_current_amplitude", nullptr}, {"/frequency_range/minimum_current_amplitude", "1e-6"}},
            Outcome::ZEROS},
        GeisGenerateCase{
            "points_negative", {{"/frequency_range/points_per_decade_upper", "-10"}}, Outcome::RAISES, {}, NOT_EXACT}),
    caseName);

using GeisTableCase = Case<GeisVaParametersFrequencyTable>;
class GeisTableReader : public ::testing::TestWithParam<GeisTableCase> {};
TEST_P(GeisTableReader, Reads) {
    runCase(geisTable(), GetParam());
}
// A document that is no object raises not_object, whereas an object lacking a current limit gives
// zeros. Removing the drift correction clears that optional and keeps all else.
INSTANTIATE_TEST_SUITE_P(
    Defects, GeisTableReader,
    ::testing::Values(GeisTableCase{"unchanged", {}, Outcome::EXPECTED},
                      GeisTableCase{"not_an_object", {{"", R"("geis")"}}, Outcome::RAISES, {}, NOT_OBJECT},
                      GeisTableCase{
                          "maximum_current_missing", {{"/maximum_current_amplitude", nullptr}}, Outcome::ZEROS},
                      GeisTableCase{"row_without_frequency",
                                    {{"/frequency_range/spectrum/0/frequency", nullptr}},
                                    Outcome::RAISES,
                                    {},
                                    SIZE_MISMATCH},
                      GeisTableCase{"drift_removed",
                                    {{"/drift_correction", nullptr}},
                                    Outcome::EXPECTED,
                                    [](auto& p) { p.drift_correction.reset(); }}),
    caseName);

// ---- Writers --------------------------------------------------------------------------------------

std::vector<std::string> keys(const json::value& v) {
    std::vector<std::string> out;
    // Boost.JSON objects iterate in insertion order, so this list shows the order in which the
    // writer added the members. The keys are copied into strings and do not depend on the lifetime
    // of the JSON value.
    for (const auto& m : v.as_object()) out.emplace_back(m.key());
    return out;
}

struct FormCase {
    const char* name;
    // A function and not a finished value, so the JSON is built when the test runs and not while
    // the table is set up.
    std::function<json::value()> write;
    // Expected keys of the whole document, in order.
    std::vector<std::string> top;
    // Expected keys of the nested frequency_range, in order.
    std::vector<std::string> range;
};

class ParametersWriter : public ::testing::TestWithParam<FormCase> {};

TEST_P(ParametersWriter, WritesMembersInFixedOrder) {
    const auto& c = GetParam();
    const auto v = c.write();
    // Comparing whole lists catches a missing or additional key as well as a wrong order.
    EXPECT_EQ(keys(v), c.top);
    EXPECT_EQ(keys(v.at("frequency_range")), c.range);
}

using S = std::vector<std::string>;
// Shared by the two generate forms that put the amplitude last. The multisine form writes it
// before meas_duration and has its own list below.
const S GENERATE_RANGE{"type",
                       "min_frequency",
                       "max_frequency",
                       "start_frequency",
                       "points_per_decade_upper",
                       "points_per_decade_lower",
                       "pre_duration",
                       "pre_waves",
                       "meas_duration",
                       "meas_waves",
                       "amplitude"};

// An optional without a value leaves no key at all, not a null: eis_table ends after
// frequency_range, and multisine_generate has a drift correction but no wave flag. When both are
// present, the flag comes first.
INSTANTIATE_TEST_SUITE_P(
    All, ParametersWriter,
    ::testing::Values(FormCase{"eis_generate_without_drift",
                               [] {
                                   // The sample function returns a fresh object, so clearing its
                                   // optional does not affect other rows.
                                   auto p = eisGenerate();
                                   p.drift_correction.reset();
                                   return json::value_from(p);
                               },
                               S{"bias", "frequency_range"}, GENERATE_RANGE},
                      FormCase{"eis_generate", [] { return json::value_from(eisGenerate()); },
                               S{"bias", "frequency_range", "drift_correction"}, GENERATE_RANGE},
                      FormCase{"eis_table", [] { return json::value_from(eisTable()); }, S{"bias", "frequency_range"},
                               S{"type", "spectrum"}},
                      FormCase{"multisine_table", [] { return json::value_from(multisineTable()); },
                               S{"bias", "frequency_range", "multisine_wave_in_result", "drift_correction"},
                               S{"type", "fundamental_frequency", "pre_duration", "pre_waves", "meas_duration",
                                 "meas_waves", "amplitude", "harmonics"}},
                      FormCase{"multisine_generate", [] { return json::value_from(multisineGenerate()); },
                               S{"bias", "frequency_range", "drift_correction"},
                               S{"type", "min_frequency", "max_frequency", "start_frequency", "points_per_decade_upper",
                                 "points_per_decade_lower", "pre_duration", "pre_waves", "amplitude", "meas_duration",
                                 "meas_waves", "multisine_pre_waves", "multisine_meas_waves", "multisine_decades",
                                 "multisine_starting_harmonic"}},
                      FormCase{"geis_generate", [] { return json::value_from(geisGenerate()); },
                               S{"bias", "minimum_current_amplitude", "maximum_current_amplitude", "frequency_range"},
                               GENERATE_RANGE},
                      FormCase{"geis_table", [] { return json::value_from(geisTable()); },
                               S{"bias", "minimum_current_amplitude", "maximum_current_amplitude", "frequency_range",
                                 "drift_correction"},
                               S{"type", "spectrum"}}),
    caseName);

// Doubles are written with an exponent even when whole, so 1000.0 becomes 1E3, while wave counts
// and harmonic numbers stay plain integers. A parser can thus recover the original number kind
// from the text.
TEST(ParametersWriter, WritesExactNumberKindsAndRows) {
    EXPECT_EQ(
        JsonExpect::write(eisTable()),
        R"({"bias":2E-1,"frequency_range":{"type":"table","spectrum":[)"
        R"({"frequency":1E3,"amplitude":1E-2,"pre_duration":5E-1,"pre_waves":2,"meas_duration":1E0,"meas_waves":3},)"
        R"({"frequency":1E1,"amplitude":2E-2,"pre_duration":2.5E-1,"pre_waves":1,"meas_duration":2E0,"meas_waves":4}]}})");
    EXPECT_EQ(JsonExpect::write(multisineTable()),
              R"({"bias":3E-1,"frequency_range":{"type":"table","fundamental_frequency":1E-1,"pre_duration":5E-1,)"
              R"("pre_waves":2,"meas_duration":1.5E0,"meas_waves":3,"amplitude":2E-2,"harmonics":[)"
              R"({"harmonic":1,"weight":1E0},{"harmonic":3,"weight":5E-1},{"harmonic":7,"weight":2.5E-1}]},)"
              R"("multisine_wave_in_result":true,"drift_correction":"OFF"})");
}

TEST(ParametersWriter, FalseWaveFlagIsWrittenBack) {
    auto p = multisineGenerate();
    // The sample has no flag, so this sets one whose value is false; a writer testing the value
    // instead of its presence would leave the key out.
    p.multisine_wave_in_result = false;
    EXPECT_EQ(json::value_from(p).at("multisine_wave_in_result"), json::value(false));
}

// ---- Round trips ------------------------------------------------------------------------------------

template <class T>
class ParametersRoundTrip : public ::testing::Test {};

// A typed test receives only a type, so these specialisations lead from the type to its sample.
// There is no general definition, so a type added to AllParameters needs a specialisation too.
template <class T>
T sampleOf();
template <>
EisParametersGenerate sampleOf() {
    return eisGenerate();
}
template <>
EisParametersFrequencyTable sampleOf() {
    return eisTable();
}
template <>
EisMultiSineTable sampleOf() {
    return multisineTable();
}
template <>
EisMultisineParametersGenerate sampleOf() {
    return multisineGenerate();
}
template <>
GeisVaParametersGenerate sampleOf() {
    return geisGenerate();
}
template <>
GeisVaParametersFrequencyTable sampleOf() {
    return geisTable();
}

using AllParameters =
    ::testing::Types<EisParametersGenerate, EisParametersFrequencyTable, EisMultiSineTable,
                     EisMultisineParametersGenerate, GeisVaParametersGenerate, GeisVaParametersFrequencyTable>;
// Creates one instance of each typed test below for each of the six structures.
TYPED_TEST_SUITE(ParametersRoundTrip, AllParameters);

TYPED_TEST(ParametersRoundTrip, SampleAndValueInitialisedComeBackEqual) {
    const auto sample = sampleOf<TypeParam>();
    // The sample holds non-zero values, so this comparison fails if the reader falls back to a
    // zeroed structure.
    EXPECT_EQ(json::value_to<TypeParam>(json::value_from(sample)), sample);
    // Covers empty lists, zero counts and absent optionals. The expected result equals the
    // reader's fallback, so this line alone could not show that the members were really read.
    EXPECT_EQ(json::value_to<TypeParam>(json::value_from(TypeParam{})), TypeParam{});
}

}  // namespace
