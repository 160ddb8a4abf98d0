// The service job that writes one value of calibration data, for Python. All eight fields are
// kept; the job sends only the value its data type names.

#include <pybind11/complex.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calibration/calibration_job_binding.hpp"
#include "jobs/calibration/set_calibration_data_job.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

using Spectrum = std::map<double, std::complex<double>>;

constexpr const char* JOB_DOC = "\n    SetCalibrationDataJob - No customer should call this job\n";

// Fills the structure by position, so the order here must match the declaration of
// SetCalibrationDataParameters. The type, path, data type and text are all strings, and swapping
// two of them would still compile. The data type is not compared with the values given: they are
// stored as they come.
std::unique_ptr<SetCalibrationDataJob> makeSetCalibrationDataJob(std::string type, std::string path,
                                                                 std::vector<std::uint64_t> indexes,
                                                                 std::string dataType, double floatData,
                                                                 std::vector<double> floatVector, Spectrum spectra,
                                                                 std::string text) {
    SetCalibrationDataParameters parameters{std::move(type),     std::move(path), std::move(indexes),
                                            std::move(dataType), floatData,       std::move(floatVector),
                                            std::move(spectra),  std::move(text)};
    return std::make_unique<GuardedJob<SetCalibrationDataJob>>(parameters);
}

// The keywords after the kind, the same for both forms of the kind.
template <class Make>
void bindConstructor(py::class_<SetCalibrationDataJob, AbstractMeasurementJob>& job, Make make) {
    // The names are matched to make's parameters by position, so both forms must take the same
    // eight in this order. The defaults become Python objects once, at registration, which needs
    // the stl and complex casters included above. A call with a type and float_data=2.5 alone
    // passes an empty path, no indexes, an empty data type, 2.5, and an empty vector, spectrum and
    // text. The last argument of arg_v only sets how the default is shown in the signature: 0
    // instead of 0.0.
    job.def(py::init(make), py::arg("calibration_type"), py::arg("calibration_path") = "",
            py::arg("indexes") = std::vector<std::uint64_t>{}, py::arg("data_type") = "",
            py::arg_v("float_data", 0.0, "0"), py::arg("float_vector_data") = std::vector<double>{},
            py::arg("spectra_data") = Spectrum{}, py::arg("string_data") = "", JOB_DOC);
}

}  // namespace

void init_set_calibration_data_job(py::module_& calibration) {
    using Parameters = SetCalibrationDataJob::SerializableParameters;
    using P = SetCalibrationDataParameters;
    // Reading a list or dict field gives Python a converted copy. Setting one key of
    // `spectra_data` therefore changes only that copy; the whole dict has to be assigned to reach
    // the job.
    py::class_<Parameters>(calibration, "SetCalibrationDataParametersPy", showsWhatItKeepsAlive())
        .def_readwrite("calibration_type", &P::calibration_type)
        .def_readwrite("calibration_path", &P::calibration_path)
        .def_readwrite("indexes", &P::indexes)
        .def_readwrite("data_type", &P::data_type)
        .def_readwrite("float_data", &P::float_data)
        .def_readwrite("float_vector_data", &P::float_vector_data)
        .def_readwrite("spectra_data", &P::spectra_data)
        .def_readwrite("string_data", &P::string_data);

    py::class_<SetCalibrationDataJob, AbstractMeasurementJob> job(calibration, "SetCalibrationDataJob");
    bindConstructor(
        job, [](std::string type, std::string path, std::vector<std::uint64_t> indexes, std::string dataType,
                double floatData, std::vector<double> floatVector, Spectrum spectra, std::string text) {
            return makeSetCalibrationDataJob(std::move(type), std::move(path), std::move(indexes), std::move(dataType),
                                             floatData, std::move(floatVector), std::move(spectra), std::move(text));
        });
    // Registered after the string form, and pybind11 tries overloads in that order. Only the first
    // argument differs, and its string is what the job stores.
    bindConstructor(
        job, [](CalibrationTypesEnum type, std::string path, std::vector<std::uint64_t> indexes, std::string dataType,
                double floatData, std::vector<double> floatVector, Spectrum spectra, std::string text) {
            return makeSetCalibrationDataJob(calibrationTypesEnumToString(type), std::move(path), std::move(indexes),
                                             std::move(dataType), floatData, std::move(floatVector), std::move(spectra),
                                             std::move(text));
        });
    // Assigning another job's parameters copies the eight fields, so the two jobs do not share
    // them afterwards.
    bindParametersProperty(job, "SetCalibrationDataParametersPy");
}

}  // namespace vorlan_python
