// The galvanostatic impedance jobs of the VA kind for Python: over a generated frequency range
// ("geis_va") and over a table of frequency points ("geis_va_table").

#include <array>
#include <string>
#include <vector>

#include "common/ac_job_binding.hpp"
#include "meas/ac_field_texts.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

using G = GeisVaParametersGenerate;
using T = GeisVaParametersFrequencyTable;

// Builds the Python bindings for galvanostatic impedance jobs, one over a generated sweep and one
// over a user-given frequency table. Small helpers assemble the field descriptions, which
// acConstructorDoc turns into constructor texts together with the JSON and dictionary examples.
// init_geis_va_jobs registers both parameter classes first, then the sweep job, the table class
// and the table job. The table job gets two further constructors, one from a table object and one
// from a plain dictionary, and both end in makeAcJob.
const char* const TITLE = EIS_TITLE;
const char* const TABLE_TITLE = EIS_TABLE_TITLE;
// Shared by four constructor texts, those of the table class and of the table job, so a change of
// wording shows up in each of them.
const std::vector<const char*> TABLE_PARAGRAPH = {
    "With this EIS the frequencies, amplitude and duration of the measurement can be chosen, so that the object",
    "is characterised better at relevant points than with an automatically generated spectrum, where the",
    "support points cannot be precisely defined."};

// Used by both generateFields and tableFields, as are the two current amplitude helpers, so the
// sweep and the table describe these parameters in the same words.
FieldText bias() {
    return FieldText{"bias", {"DC current bias for defining the operating point of the object"}, ""};
}
FieldText minimumCurrent() {
    return FieldText{
        "minimum_current_amplitude", {"minimum current amplitude that will be used for the measurement"}, ""};
}
FieldText maximumCurrent() {
    return FieldText{
        "maximum_current_amplitude", {"maximum current amplitude that will be used for the measurement"}, ""};
}

// Lists the fields in the order the sweep constructor documents them: bias, the generic sweep
// settings, then amplitude, the two current limits and drift correction. The fields around the
// sweep block follow the same order as the name list in init_geis_va_jobs.
std::vector<FieldText> generateFields() {
    std::vector<FieldText> fields = {bias()};
    // The non-const reference needs a result with mutable elements. push_back copies each one, so
    // the new list does not depend on the container that is walked here.
    for (FieldText& field : generatedSweepFields()) fields.push_back(field);
    // The loop variable is a copy because elements of a braced list are const; a plain FieldText&
    // would not compile here.
    for (FieldText field : {FieldText{"amplitude", {"corresponding AC voltage peak amplitude"}, ""}, minimumCurrent(),
                            maximumCurrent(), driftCorrectionField()}) {
        fields.push_back(field);
    }
    return fields;
}

// Follows the member order of the table's parameter binding: bias, both current limits, spectrum,
// drift correction. It serves the table class and the job's field-by-field constructor alike,
// whereas the two constructors that take a whole table describe that single argument instead.
std::vector<FieldText> tableFields() {
    return {bias(), minimumCurrent(), maximumCurrent(), FieldText{"spectrum", {SPECTRUM_TEXT}, ""},
            driftCorrectionField()};
}

// The JSON form nests the rows under frequency_range with its own type "table", next to the job
// type "geis_va_table". The Python forms are flat and take spectrum directly beside bias, so the
// two examples cannot be copied from one another.
const std::vector<const char*> TABLE_JSON = {
    "{",
    "    \"do\": \"/job/start\",",
    "    \"job\": {",
    "        \"type\": \"geis_va_table\",",
    "        \"parameters\": {",
    "            \"bias\": 0.0,",
    "            \"minimum_current_amplitude\": 0.001,",
    "            \"maximum_current_amplitude\": 1.0,",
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
    "    \"request_id\": \"geis-va-table-job-uuid-example\"",
    "}"};

// Shown for the dictionary constructor, so its keys have to stay the ones that constructor reads.
// Both halves describe the same three rows: the comprehension over [10, 100, 1000] expands to the
// rows written out in the first half. The lines are Python source, so their indentation and
// trailing commas matter to users who copy them.
const std::vector<const char*> TABLE_DICT_EXAMPLE = {
    "job = GeisVaFrequencyTableJob({",
    "    \"bias\": 0.0,",
    "    \"minimum_current_amplitude\": 0.001,",
    "    \"maximum_current_amplitude\": 1,",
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
    "job = GeisVaFrequencyTableJob({",
    "    \"bias\": 0.0,",
    "    \"minimum_current_amplitude\": 0.001,",
    "    \"maximum_current_amplitude\": 1,",
    "    \"spectrum\": [{\"frequency\": f, \"amplitude\": 0.01, \"pre_duration\": 0.1, \"pre_waves\": 1,",
    "                  \"meas_duration\": 1, \"meas_waves\": 3} for f in freqs_to_measure],",
    "})"};

}  // namespace

void init_geis_va_jobs(py::module_& meas) {
    // Thirteen names for the thirteen member pointers of the sweep job, in the same order.
    // drift_correction is not among them, although the parameter class below lists it as a
    // fourteenth member. The explicit array size makes a surplus name a compile error, but a
    // missing one would only leave a null pointer at the end.
    const std::array<const char*, 13> generateNames = {"bias",
                                                       "min_frequency",
                                                       "max_frequency",
                                                       "start_frequency",
                                                       "points_per_decade_upper",
                                                       "points_per_decade_lower",
                                                       "pre_duration",
                                                       "pre_waves",
                                                       "meas_duration",
                                                       "meas_waves",
                                                       "amplitude",
                                                       "minimum_current_amplitude",
                                                       "maximum_current_amplitude"};
    // The parameter classes are bound before the job classes that refer to them by the same Python
    // name. Pointers and names are two separate lists here, so a swap in only one of them would
    // still compile and attach a name to the wrong member.
    bindAcParameters<GeisVaGenerateJob, &G::bias, &G::min_frequency, &G::max_frequency, &G::start_frequency,
                     &G::points_per_decade_upper, &G::points_per_decade_lower, &G::pre_duration, &G::pre_waves,
                     &G::meas_duration, &G::meas_waves, &G::amplitude, &G::minimum_current_amplitude,
                     &G::maximum_current_amplitude, &G::drift_correction>(
        meas, "GeisVaParametersGeneratePy",
        {"bias", "min_frequency", "max_frequency", "start_frequency", "points_per_decade_upper",
         "points_per_decade_lower", "pre_duration", "pre_waves", "meas_duration", "meas_waves", "amplitude",
         "minimum_current_amplitude", "maximum_current_amplitude", "drift_correction"});

    // Here spectrum holds the frequency rows, so there is no separate sweep setting or common
    // amplitude; the examples give every row its own amplitude, durations and wave counts.
    bindAcParameters<GeisVaFrequencyTableJob, &T::bias, &T::minimum_current_amplitude, &T::maximum_current_amplitude,
                     &T::spectrum, &T::drift_correction>(
        meas, "GeisVaParametersFrequencyTablePy",
        {"bias", "minimum_current_amplitude", "maximum_current_amplitude", "spectrum", "drift_correction"});

    // The example values satisfy the required order: 100 < 10000 < 1000000. Following the text,
    // the sweep climbs two decades from 10 kHz to 1 MHz at 20 steps per decade, 40 steps, then
    // descends four decades to 100 Hz in 80 steps. As 100 Hz lies above 66 Hz, the lower density
    // of 5 has no part in this example.
    bindAcJob<GeisVaGenerateJob, false, &G::bias, &G::min_frequency, &G::max_frequency, &G::start_frequency,
              &G::points_per_decade_upper, &G::points_per_decade_lower, &G::pre_duration, &G::pre_waves,
              &G::meas_duration, &G::meas_waves, &G::amplitude, &G::minimum_current_amplitude,
              &G::maximum_current_amplitude>(
        meas, "GeisVaParametersGeneratePy", "GeisVaGenerateJob", generateNames,
        acConstructorDoc(
            AcText{TITLE,
                   {{"The sequence runs from `start_frequency` up to `max_frequency` and back down to `min_frequency`;",
                     "`min_frequency` < `start_frequency` < `max_frequency` must hold."},
                    {"At 66 Hz the density of the spectrum can change: above 66 Hz the points are placed with",
                     "`points_per_decade_upper` steps per decade; below 66 Hz the density changes linearly towards",
                     "`points_per_decade_lower` at `min_frequency`."},
                    {"Each frequency point measures at least `meas_waves` periods and, if `meas_duration` has not been",
                     "reached after them, continues until it is; in the low frequency range `meas_waves` always",
                     "exceeds `meas_duration`."}},
                   {"{",
                    "    \"do\": \"/job/start\",",
                    "    \"job\": {",
                    "        \"type\": \"geis_va\",",
                    "        \"parameters\": {",
                    "            \"bias\": 0.0,",
                    "            \"minimum_current_amplitude\": 0.001,",
                    "            \"maximum_current_amplitude\": 1.0,",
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
                    "    \"request_id\": \"geis-va-job-uuid-example\"",
                    "}"}},
            generateFields(), true));

    const char* driftDoc = DRIFT_CORRECTION_TEXT;
    // Serves both the table class and the table job, so the order has to match the pointer lists
    // of both calls: bias, minimum, maximum, spectrum.
    const std::array<const char*, 4> tableNames = {"bias", "minimum_current_amplitude", "maximum_current_amplitude",
                                                   "spectrum"};
    // Binds the parameter structure itself as a Python class, ahead of the job constructor that
    // accepts it. pybind11 writes argument types into a docstring when def runs, and a type not
    // registered by then appears under its C++ name. Five descriptions accompany four names; the
    // last one is for drift correction. The closing false differs from the job constructors, which
    // take meta_data and pass true.
    bindAcTable<T, false, &T::bias, &T::minimum_current_amplitude, &T::maximum_current_amplitude, &T::spectrum>(
        meas, "GeisVaParametersFrequencyTable", tableNames,
        {"DC current bias for defining the operating point of the object",
         "minimum current amplitude that will be used for the measurement",
         "maximum current amplitude that will be used for the measurement", "spectrum measurement settings", driftDoc},
        acConstructorDoc(AcText{"Galvanostatic Electrochemical Impedance Spectroscopy parameters with self-specified "
                                "frequency points.",
                                {TABLE_PARAGRAPH},
                                {}},
                         tableFields(), false));

    // The returned class handle is kept because two more constructors are added to it. pybind11
    // tries overloads in the order they were defined, so the field-by-field form made here comes
    // before both of them.
    auto job = bindAcJob<GeisVaFrequencyTableJob, false, &T::bias, &T::minimum_current_amplitude,
                         &T::maximum_current_amplitude, &T::spectrum>(
        meas, "GeisVaParametersFrequencyTablePy", "GeisVaFrequencyTableJob", tableNames,
        acConstructorDoc(AcText{TABLE_TITLE, {TABLE_PARAGRAPH}, TABLE_JSON}, tableFields(), true));
    // Takes a ready table object. The default for meta_data is created once, when def runs, and is
    // shared by calls that omit it, so it must not be written to. The documentation string is a
    // temporary that lives until the end of this statement, which is long enough because pybind11
    // copies it during def.
    job.def(py::init([](const T& table, const py::dict& metaData) {
                return makeAcJob<GeisVaFrequencyTableJob>(table, metaData);
            }),
            py::arg("table"), py::arg("meta_data") = py::dict(),
            acConstructorDoc(AcText{TABLE_TITLE, {TABLE_PARAGRAPH}, {}},
                             {FieldText{"table", {"spectrum measurement settings"}, ""}}, true)
                .c_str());
    // Takes the same content as a plain dictionary. A table object does not pass pybind11's dict
    // check, so it cannot end up here, and the shared argument name "table" stays unambiguous.
    job.def(py::init([](const py::dict& table, const py::dict& metaData) {
                // Value-initialised, so no member starts out indeterminate. The lines below then
                // fill the five members listed in the parameter binding; a member added there has
                // to be read here as well, or the dictionary form would silently leave it at its
                // initial value.
                T parameters{};
                parameters.bias = dictValue<double>(table, "bias");
                parameters.minimum_current_amplitude = dictValue<double>(table, "minimum_current_amplitude");
                parameters.maximum_current_amplitude = dictValue<double>(table, "maximum_current_amplitude");
                // Receives the whole dictionary rather than its spectrum entry, as
                // driftCorrectionOf does, so the key lookup takes place inside those helpers.
                parameters.spectrum = frequencyRowsOf(table);
                parameters.drift_correction = driftCorrectionOf(table);
                // Same final step as the table object constructor, so both forms give makeAcJob
                // the same kind of input.
                return makeAcJob<GeisVaFrequencyTableJob>(parameters, metaData);
            }),
            py::arg("table"), py::arg("meta_data") = py::dict(),
            acConstructorDoc(AcText{TABLE_TITLE, {TABLE_PARAGRAPH}, TABLE_DICT_EXAMPLE, true},
                             {FieldText{"table", {DICTIONARY_TEXT}, ""}}, true)
                .c_str());
}

}  // namespace vorlan_python
