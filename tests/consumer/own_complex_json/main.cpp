// The program's own JSON form of a complex number is the array [real, imaginary], and of a
// spectrum an array of [frequency, real, imaginary] rows. The library's calibration jobs still read
// and write the workstation's form: an object of "{:.15e}" frequency keys, each {"real", "imag"}.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>
#include <complex>
#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include "jobs/calibration/get_calibration_data_job.hpp"
#include "jobs/calibration/set_calibration_data_job.hpp"

using Spectrum = std::map<double, std::complex<double>>;

namespace boost::json {

// Boost.JSON picks this overload through the tag when value_to asks for a complex number. A value
// that is no array and an array shorter than two both throw, and elements after the second are
// ignored. to_number accepts integers too, so [3, 4] reads as 3+4i.
std::complex<double> tag_invoke(value_to_tag<std::complex<double>>, const value& in) {
    const array& parts = in.as_array();
    return {parts.at(0).to_number<double>(), parts.at(1).to_number<double>()};
}

// The map iterates by ascending key, so the rows come out sorted by frequency. An empty spectrum
// gives an empty array, not null.
void tag_invoke(value_from_tag, value& out, const Spectrum& spectrum) {
    array rows;
    for (const auto& [frequency, z] : spectrum) rows.push_back(array{frequency, z.real(), z.imag()});
    out = std::move(rows);
}

}  // namespace boost::json

namespace {

int failures = 0;

// A failed check is only counted, so the later checks still run and print their own line; main
// turns the count into the exit code.
void expect(bool holds, const char* what) {
    std::printf("%s: %s\n", holds ? "ok" : "FAILED", what);
    if (!holds) ++failures;
}

}  // namespace

int main() {
    namespace json = boost::json;
    const Spectrum spectrum{{10.0, {1.5, -0.5}}};
    try {
        expect(json::value_to<std::complex<double>>(json::parse("[3, 4]")) == std::complex<double>(3, 4),
               "the program reads its own complex form");
        // Boost.JSON writes doubles with an exponent, so 10.0 appears as 1E1 and -0.5 as -5E-1.
        expect(json::serialize(json::value_from(spectrum)) == "[[1E1,1.5E0,-5E-1]]",
               "the program writes its own spectrum form");

        GetCalibrationDataJob reading(GetCalibrationDataParameters{"dc", "", {}});
        const json::value end = json::parse(R"({"type": "JOB_DONE", "result": {"data": {"type": "spectra", )"
                                            R"("value": {"1.000000000000000e+01": {"real": 1.5, "imag": -0.5}}}}})");
        reading.extractJobResult(end.as_object());
        // Exact comparison works because the key text reads as exactly 10.0, and 1.5 and -0.5 have
        // exact binary forms.
        expect(reading.getSpectraData() == spectrum, "the library reads the workstation's spectrum form");

        const SetCalibrationDataJob writing(
            SetCalibrationDataParameters{"dc", "p", {1}, "spectra", 0.0, {}, spectrum, ""},
            SetCalibrationDataJob::LiveDataHandlerList{});
        const std::string sent = json::serialize(writing.getParameterObject().at("data"));
        expect(sent == R"({"type":"spectra","value":{"1.000000000000000e+01":{"real":1.5E0,"imag":-5E-1}}})",
               "the library writes the workstation's spectrum form");
    } catch (const std::exception& e) {
        // An exception skips the checks after it, so it fails the run whatever the count says.
        std::printf("FAILED: %s\n", e.what());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
