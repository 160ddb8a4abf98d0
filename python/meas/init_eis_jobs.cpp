// The potentiostatic impedance jobs for Python: over a generated frequency range ("eis") and over
// a table of frequency points ("eis_table"), with the row and table value classes.

#include <array>
#include <string>
#include <vector>

#include "common/ac_job_binding.hpp"
#include "meas/ac_field_texts.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

using G = EisParametersGenerate;
using T = EisParametersFrequencyTable;
using Row = EisParametersFrequencyTableEntry;

// The generated job's JSON example follows this order: 10000 Hz up to 1000000 Hz, then down to 100
// Hz, which is two decades up and four down.
const std::vector<const char*> SWEEP_PARAGRAPH = {
    "The sequence is from `start_frequency` to `max_frequency` back down to `min_frequency`.",
    "The following applies: `min_frequency` < `start_frequency` < `max_frequency`."};
// In the JSON example, 20 steps per decade give about 40 steps on the way up and 80 on the way
// down. Its min_frequency of 100 Hz lies above 66 Hz, so the lower density of 5 does not come into
// play there.
const std::vector<const char*> DENSITY_PARAGRAPH = {
    "At 66 Hz the density of the spectrum can change: above 66 Hz the measurement uses",
    "`points_per_decade_upper` steps per decade; below 66 Hz the density of support points changes",
    "linearly from `points_per_decade_upper` to `points_per_decade_lower` on the way down to `min_frequency`."};
// Shared by the generated job and the table row. With meas_waves 5 and meas_duration 1.0, five
// periods at 100 Hz last 0.05 s and recording goes on to 1 s; at 1 Hz they last 5 s and the
// duration no longer matters. The two limits meet at 5 Hz.
const std::vector<const char*> WAVES_PARAGRAPH = {
    "To use the measuring time per frequency point well, `meas_waves` gives the minimum number of periods",
    "and `meas_duration` a time: at least `meas_waves` periods are always measured, and if `meas_duration`",
    "has not been reached after them, the measurement continues until it is; in the low frequency range",
    "`meas_waves` always exceeds `meas_duration`."};
const std::vector<const char*> TABLE_PARAGRAPH = {
    "With this EIS the frequencies, amplitude and duration of the measurement are chosen by the script,",
    "which characterises the object better at relevant points than an automatically generated spectrum,",
    "whose support points cannot be precisely defined."};

// The order is relied on by index: 0 is bias, 1 to 9 are the generated sweep fields, 10 is
// amplitude and 11 the drift correction. The row class picks 6 to 9 and the table picks 0, so a
// field inserted before those gives them the wrong text without a compile error.
std::vector<FieldText> sweepFields() {
    std::vector<FieldText> fields = {FieldText{"bias", {BIAS_TEXT}, ""}};
    for (FieldText& field : generatedSweepFields()) fields.push_back(field);
    fields.push_back(FieldText{"amplitude", {AMPLITUDE_TEXT}, ""});
    fields.push_back(driftCorrectionField());
    return fields;
}

// One element is one line of the docstring. Where two literals stand without a comma between them,
// the compiler joins them into a single line; a comma lost elsewhere would merge two lines the
// same way. The rows sit inside "frequency_range" here, unlike in the dictionary form below.
const std::vector<const char*> TABLE_JSON = {
    "{",
    "    \"do\": \"/job/start\",",
    "    \"job\": {",
    "        \"type\": \"eis_table\",",
    "        \"parameters\": {",
    "            \"bias\": 0.0,",
    "            \"frequency_range\": {",
    "                \"type\": \"table\",",
    "                \"spectrum\": [",
    "                    {\"frequency\": 100.0, \"amplitude\": 0.01, \"pre_duration\": 0.1, \"pre_waves\": 1, "
    "\"meas_duration\": 1.0, \"meas_waves\": 5},",
    "                    {\"frequency\": 200.0, \"amplitude\": 0.01, \"pre_duration\": 0.1, \"pre_waves\": 1, "
    "\"meas_duration\": 1.0, \"meas_waves\": 5},",
    "                    {\"frequency\": 500.0, \"amplitude\": 0.01, \"pre_duration\": 0.1, \"pre_waves\": 1, "
    "\"meas_duration\": 1.0, \"meas_waves\": 5}",
    "                ]",
    "            }",
    "        }",
    "    },",
    "    \"request_id\": \"eis-table-job-uuid-example\"",
    "}"};

// The dictionary is flat, with "spectrum" directly beside "bias", because the dictionary
// constructor hands the outer dictionary to its readers. The short notation builds the same three
// rows for 10, 100 and 1000 Hz. At 10 Hz the 3 waves take 0.3 s, so the meas_duration of 1 s
// decides.
const std::vector<const char*> TABLE_DICT_EXAMPLE = {
    "job = EisFrequencyTableJob({",
    "    \"bias\": 0.0,",
    "    \"spectrum\": [",
    "        {\"frequency\": 10, \"amplitude\": 0.01, \"pre_duration\": 0.1, \"pre_waves\": 1, \"meas_duration\": 1, "
    "\"meas_waves\": 3},",
    "        {\"frequency\": 100, \"amplitude\": 0.01, \"pre_duration\": 0.1, \"pre_waves\": 1, \"meas_duration\": 1, "
    "\"meas_waves\": 3},",
    "        {\"frequency\": 1000, \"amplitude\": 0.01, \"pre_duration\": 0.1, \"pre_waves\": 1, \"meas_duration\": 1, "
    "\"meas_waves\": 3},",
    "    ],",
    "})",
    "",
    "# Or a simplified, shorter notation if, for example, only the frequency in the list needs to be adjusted.",
    "freqs_to_measure = [10, 100, 1000]",
    "job = EisFrequencyTableJob({",
    "    \"bias\": 0.0,",
    "    \"spectrum\": [{\"frequency\": f, \"amplitude\": 0.01, \"pre_duration\": 0.1, \"pre_waves\": 1,",
    "                  \"meas_duration\": 1, \"meas_waves\": 3} for f in freqs_to_measure],",
    "})"};

}  // namespace

// Used by the galvanostatic table family too: the row class is shared.
void bindFrequencyTableRow(py::module_& meas) {
    // Indexes 6 to 9 are pre_duration, pre_waves, meas_duration and meas_waves, so these texts
    // match the generated sweep's. Each call builds a fresh vector and the chosen element is
    // copied out of it before it is destroyed.
    const std::vector<FieldText> fields = {
        FieldText{"frequency", {"corresponding AC frequency"}, ""},
        FieldText{"amplitude", {AMPLITUDE_TEXT}, ""},
        sweepFields()[6],
        sweepFields()[7],
        sweepFields()[8],
        sweepFields()[9],
    };
    // Static, so that the pointers from c_str() below stay valid after this function returns. The
    // strings are built on the first call and reused by later ones. The indexes count in the local
    // list, where frequency and amplitude come first and pre_duration is therefore 2.
    static const std::string preDuration = bulletDoc(fields[2].text);
    static const std::string preWaves = bulletDoc(fields[3].text);
    static const std::string measDuration = bulletDoc(fields[4].text);
    static const std::string measWaves = bulletDoc(fields[5].text);
    // Members, names and attribute texts are three parallel lists of six; a new row field needs an
    // entry in each at the same position, and one in the field list for the constructor's
    // docstring.
    bindAcRow<Row, &Row::frequency, &Row::amplitude, &Row::pre_duration, &Row::pre_waves, &Row::meas_duration,
              &Row::meas_waves>(
        meas, "EisParametersFrequencyTableEntry",
        {"frequency", "amplitude", "pre_duration", "pre_waves", "meas_duration", "meas_waves"},
        {"corresponding AC frequency", AMPLITUDE_TEXT, preDuration.c_str(), preWaves.c_str(), measDuration.c_str(),
         measWaves.c_str()},
        acConstructorDoc(AcText{"Settings for a frequency point",
                                {{"Each frequency point can be measured with an individual duration and amplitude in "
                                  "order to measure the object as accurately as possible."},
                                 WAVES_PARAGRAPH},
                                {}},
                         fields, false));
}

// The steps go from the parts to the whole: parameter classes first, then the generated job, the
// row, the table made of rows, and last the job that accepts such a table. This way the signatures
// pybind11 generates can show the Python names of the types they mention.
void init_eis_jobs(py::module_& meas) {
    // All twelve members are listed, with the drift correction last. Pointers and names are
    // matched by position, and several neighbours are plain numbers, so a swapped pair would be
    // easy to miss.
    bindAcParameters<EisGenerateJob, &G::bias, &G::min_frequency, &G::max_frequency, &G::start_frequency,
                     &G::points_per_decade_upper, &G::points_per_decade_lower, &G::pre_duration, &G::pre_waves,
                     &G::meas_duration, &G::meas_waves, &G::amplitude, &G::drift_correction>(
        meas, "EisParametersGeneratePy",
        {"bias", "min_frequency", "max_frequency", "start_frequency", "points_per_decade_upper",
         "points_per_decade_lower", "pre_duration", "pre_waves", "meas_duration", "meas_waves", "amplitude",
         "drift_correction"});

    bindAcParameters<EisFrequencyTableJob, &T::bias, &T::spectrum, &T::drift_correction>(
        meas, "EisParametersFrequencyTablePy", {"bias", "spectrum", "drift_correction"});

    const std::vector<FieldText> sweep = sweepFields();
    // The first string repeats the name given to bindAcParameters above; keep the two equal. The
    // member list stops at amplitude, eleven entries, while the field texts in `sweep` have a
    // twelfth for the drift correction.
    bindAcJob<EisGenerateJob, false, &G::bias, &G::min_frequency, &G::max_frequency, &G::start_frequency,
              &G::points_per_decade_upper, &G::points_per_decade_lower, &G::pre_duration, &G::pre_waves,
              &G::meas_duration, &G::meas_waves, &G::amplitude>(
        meas, "EisParametersGeneratePy", "EisGenerateJob",
        {"bias", "min_frequency", "max_frequency", "start_frequency", "points_per_decade_upper",
         "points_per_decade_lower", "pre_duration", "pre_waves", "meas_duration", "meas_waves", "amplitude"},
        acConstructorDoc(AcText{EIS_TITLE,
                                {SWEEP_PARAGRAPH, DENSITY_PARAGRAPH, WAVES_PARAGRAPH},
                                {"{",
                                 "    \"do\": \"/job/start\",",
                                 "    \"job\": {",
                                 "        \"type\": \"eis\",",
                                 "        \"parameters\": {",
                                 "            \"bias\": 0.0,",
                                 "            \"frequency_range\": {",
                                 "                \"type\": \"generate\",",
                                 "                \"min_frequency\": 100.0,",
                                 "                \"max_frequency\": 1000000.0,",
                                 "                \"start_frequency\": 10000.0,",
                                 "                \"points_per_decade_upper\": 20,",
                                 "                \"points_per_decade_lower\": 5,",
                                 "                \"pre_duration\": 0.1,",
                                 "                \"pre_waves\": 1,",
                                 "                \"meas_duration\": 1.0,",
                                 "                \"meas_waves\": 5,",
                                 "                \"amplitude\": 0.01",
                                 "            }",
                                 "        }",
                                 "    },",
                                 "    \"request_id\": \"eis-job-uuid-example\"",
                                 "}"}},
                         sweep, true));

    // Comes before the table class, whose spectrum holds these rows.
    bindFrequencyTableRow(meas);

    // The bias text is taken from the sweep so that both jobs describe it alike. The drift
    // correction is described here as well, though the member lists of the table and its job name
    // just bias and spectrum.
    const std::vector<FieldText> tableFields = {sweep[0], FieldText{"spectrum", {SPECTRUM_TEXT}, ""},
                                                driftCorrectionField()};
    bindAcTable<T, false, &T::bias, &T::spectrum>(
        meas, "EisParametersFrequencyTable", {"bias", "spectrum"}, {BIAS_TEXT, SPECTRUM_TEXT, DRIFT_CORRECTION_TEXT},
        acConstructorDoc(AcText{EIS_TABLE_TITLE, {TABLE_PARAGRAPH}, {}}, tableFields, false));

    // The returned class is kept so that two more constructors can be added to it. pybind11 tries
    // overloads in the order they were added, and the argument types separate these two: one takes
    // the table value class, the other a Python dict.
    auto job = bindAcJob<EisFrequencyTableJob, false, &T::bias, &T::spectrum>(
        meas, "EisParametersFrequencyTablePy", "EisFrequencyTableJob", {"bias", "spectrum"},
        acConstructorDoc(AcText{EIS_TABLE_TITLE, {TABLE_PARAGRAPH}, TABLE_JSON}, tableFields, false));
    // The default for meta_data is a single dict created when the module is set up and shared by
    // the calls that omit it, so code receiving it must not add keys. The docstring is a temporary
    // that lives until this statement ends, which suffices because pybind11 copies it.
    job.def(py::init([](const T& table, const py::dict& metaData) {
                return makeAcJob<EisFrequencyTableJob>(table, metaData);
            }),
            py::arg("table"), py::arg("meta_data") = py::dict(),
            acConstructorDoc(AcText{EIS_TABLE_TITLE, {TABLE_PARAGRAPH}, {}}, {FieldText{"table", {SPECTRUM_TEXT}, ""}},
                             false)
                .c_str());
    job.def(py::init([](const py::dict& table, const py::dict& metaData) {
                // Starting from a value-initialised struct leaves a member not set below at its
                // default instead of at an indeterminate value.
                T parameters{};
                parameters.bias = dictValue<double>(table, "bias");
                // Takes the whole dictionary, not its "spectrum" entry, as does the drift
                // correction reader on the next line.
                parameters.spectrum = frequencyRowsOf(table);
                parameters.drift_correction = driftCorrectionOf(table);
                // From here the path is the same as for a ready-made table, so both constructors
                // treat the metadata alike.
                return makeAcJob<EisFrequencyTableJob>(parameters, metaData);
            }),
            py::arg("table"), py::arg("meta_data") = py::dict(),
            acConstructorDoc(AcText{EIS_TABLE_TITLE, {TABLE_PARAGRAPH}, TABLE_DICT_EXAMPLE, true},
                             {FieldText{"table", {DICTIONARY_TEXT}, ""}}, false)
                .c_str());
}

}  // namespace vorlan_python
