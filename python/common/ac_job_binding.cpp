// The docstrings and dictionary readers shared by the impedance job families.

#include "common/ac_job_binding.hpp"

#include <string>
#include <vector>

#include "common/docstring_lines.hpp"

namespace vorlan_python {

// Turns text tables into docstrings and reads the dictionaries Python callers hand to a
// constructor. A docstring runs from title and paragraphs through the parameter entries to an
// optional example. The row reader passes each "spectrum" item through rowDict and then dictValue.
// The readers touch Python objects, so they need the interpreter lock, and a missing key or wrong
// type leaves them as an exception.
std::string acConstructorDoc(const AcText& text, const std::vector<FieldText>& fields, bool metaData) {
    std::string out = "\n";
    docLevel(out, 1, text.title);
    out += '\n';
    for (const auto& paragraph : text.paragraphs) {
        for (const char* sentence : paragraph) docLevel(out, 1, sentence);
        out += '\n';
    }
    // A copy, since the caller's list is const and meta_data has to come last, as it does among
    // the constructor's arguments.
    std::vector<FieldText> entries = fields;
    if (metaData) entries.push_back(metaDataField());
    for (const FieldText& field : entries) docParam(out, field.name, field.text);
    if (!text.example.empty()) {
        out += '\n';
        // Code sits one level below its directive: level 2 here, but level 3 for JSON, whose
        // directive is itself nested in a collapse block.
        if (text.exampleIsPython) {
            docLevel(out, 1, ".. code-block:: python");
            out += '\n';
            for (const char* example : text.example) docLevel(out, 2, example);
        } else {
            docLevel(out, 1, ".. collapse:: WebSocket JSON Example");
            out += '\n';
            docLevel(out, 2, ".. code-block:: json");
            out += '\n';
            for (const char* example : text.example) docLevel(out, 3, example);
        }
    }
    return out;
}

std::string bulletDoc(const std::vector<const char*>& facts) {
    std::string out = "\n";
    for (const char* fact : facts) docLevel(out, 2, std::string("* ") + fact);
    return out;
}

FieldText driftCorrectionField() {
    return FieldText{DRIFT_CORRECTION_PARAM,
                     {"FULL corrects a point measured with one period spectrally and everything above it from the "
                      "period means",
                      "DC_ONLY drops the spectral estimator, so a point measured with a single period stays "
                      "uncorrected",
                      "OFF subtracts nothing and only reports the estimated drift per path"},
                     ""};
}

FieldText metaDataField() {
    return FieldText{"meta_data", {"dict[str, str] with user-defined key-value pairs"}, ""};
}

pybind11::dict rowDict(const pybind11::handle& item) {
    // A dict comes back as the same object, not a copy; a row such as [("frequency", 10.0)]
    // becomes a new dict.
    if (pybind11::isinstance<pybind11::dict>(item)) return pybind11::reinterpret_borrow<pybind11::dict>(item);
    // dict() takes mappings and sequences of pairs and raises its own error for anything else.
    return pybind11::dict(pybind11::reinterpret_borrow<pybind11::object>(item));
}

std::vector<EisParametersFrequencyTableEntry> frequencyRowsOf(const pybind11::dict& table) {
    std::vector<EisParametersFrequencyTableEntry> rows;
    const pybind11::object spectrum = table["spectrum"];
    for (const pybind11::handle item : spectrum) {
        const pybind11::dict row = rowDict(item);
        // All six keys are required, so the zeroed entry never supplies a default. Wave counts
        // reject floats and negative numbers, while the double fields accept integers.
        EisParametersFrequencyTableEntry entry{};
        // The reading order decides which key a row with several faults reports.
        entry.meas_waves = dictValue<std::uint64_t>(row, "meas_waves");
        entry.meas_duration = dictValue<double>(row, "meas_duration");
        entry.pre_waves = dictValue<std::uint64_t>(row, "pre_waves");
        entry.pre_duration = dictValue<double>(row, "pre_duration");
        entry.amplitude = dictValue<double>(row, "amplitude");
        entry.frequency = dictValue<double>(row, "frequency");
        rows.push_back(entry);
    }
    return rows;
}

DriftCorrection driftCorrectionOf(const pybind11::dict& table) {
    // An absent key gives the same default as the field constructors; a present value that does
    // not convert raises instead of falling back to FULL.
    if (!table.contains("drift_correction")) return DriftCorrection::FULL;
    return dictValue<DriftCorrection>(table, "drift_correction");
}

}  // namespace vorlan_python
