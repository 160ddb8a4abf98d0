// The service job that reads one value of calibration data back, for Python: the value in its
// natural Python form by the kind received, and one getter per kind.

#include <pybind11/complex.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "calibration/calibration_job_binding.hpp"
#include "jobs/calibration/get_calibration_data_job.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

constexpr const char* JOB_DOC =
    "\n    GetCalibrationDataJob job - No customer should call this job\n\n"
    "    Reads one value of calibration data from the workstation. After the run, "
    ":meth:`get_calibration_data_type`\n"
    "    tells which kind of value was received and :meth:`get_data` returns it.\n\n"
    "    :param calibration_type: calibration type\n"
    "    :param calibration_path: calibration path\n"
    "    :param indexes: indexes of the value\n";

// Both constructors end here. The object made is a GuardedJob, though pybind11 holds it as a plain
// GetCalibrationDataJob; readResult finds the guard again by dynamic_cast. Making the plain job
// instead would still compile, but its results would then be read without a lock.
std::unique_ptr<GetCalibrationDataJob> makeGetCalibrationDataJob(std::string type, std::string path,
                                                                 std::vector<std::uint64_t> indexes) {
    return std::make_unique<GuardedJob<GetCalibrationDataJob>>(
        GetCalibrationDataParameters{std::move(type), std::move(path), std::move(indexes)});
}

// What the job holds, copied out at once under the job's guard.
struct Received {
    CalibrationDataTypeEnum type;
    double value;
    std::vector<double> vector;
    std::map<double, std::complex<double>> spectrum;
    std::string text;
};

// Reads the five values under one lock, so the type and the value belong to the same state of the
// job even if a run is storing a new result. They are returned as copies, so nothing points into
// the job once the lock is released.
Received received(const GetCalibrationDataJob& job) {
    return readResult(job, [](const GetCalibrationDataJob& j) {
        return Received{j.getCalibrationDataType(), j.getFloatData(), j.getFloatVectorData(), j.getSpectraData(),
                        j.getStringData()};
    });
}

// Python objects are built from the copy, after the job's mutex is free again. A received FLOAT of
// 2.5 becomes the float 2.5, a vector becomes a list and a spectrum a dict from float to complex.
py::object calibrationDataToPython(const GetCalibrationDataJob& job) {
    Received data = received(job);
    switch (data.type) {
        case CalibrationDataTypeEnum::FLOAT:
            return py::float_(data.value);
        case CalibrationDataTypeEnum::FLOAT_VECTOR:
            return py::cast(data.vector);
        case CalibrationDataTypeEnum::SPECTRA:
            return py::cast(data.spectrum);
        case CalibrationDataTypeEnum::STRING:
            return py::str(data.text);
        // UNDEFINED leaves the switch and reaches the throw, which pybind11 hands to Python as
        // RuntimeError, so the caller never gets None for a missing value.
        case CalibrationDataTypeEnum::UNDEFINED:
            break;
    }
    throw std::runtime_error("Unknown calibration data type");
}

}  // namespace

void init_get_calibration_data_job(py::module_& calibration) {
    using Parameters = GetCalibrationDataJob::SerializableParameters;
    using P = GetCalibrationDataParameters;
    // No constructor is bound, so Python gets this type through the job's `parameters`. Reading
    // `indexes` builds a new list: appending to it leaves the job unchanged, while assigning a
    // whole list replaces the field.
    py::class_<Parameters>(calibration, "GetCalibrationDataParametersPy", showsWhatItKeepsAlive())
        .def_readwrite("calibration_type", &P::calibration_type)
        .def_readwrite("calibration_path", &P::calibration_path)
        .def_readwrite("indexes", &P::indexes);

    py::class_<GetCalibrationDataJob, AbstractMeasurementJob> job(calibration, "GetCalibrationDataJob");
    job.def(py::init([](std::string type, std::string path, std::vector<std::uint64_t> indexes) {
                return makeGetCalibrationDataJob(std::move(type), std::move(path), std::move(indexes));
            }),
            py::arg("calibration_type"), py::arg("calibration_path") = "",
            py::arg("indexes") = std::vector<std::uint64_t>{}, JOB_DOC);
    // The enum is turned into its string here, so the job stores the same kind of field for both
    // forms.
    job.def(py::init([](CalibrationTypesEnum type, std::string path, std::vector<std::uint64_t> indexes) {
                return makeGetCalibrationDataJob(calibrationTypesEnumToString(type), std::move(path),
                                                 std::move(indexes));
            }),
            py::arg("calibration_type"), py::arg("calibration_path") = "",
            py::arg("indexes") = std::vector<std::uint64_t>{}, JOB_DOC);
    bindParametersProperty(job, "GetCalibrationDataParametersPy");

    job.def("get_data", &calibrationDataToPython, "\n    ");
    job.def(
        "get_calibration_data_type", [](const GetCalibrationDataJob& self) { return received(self).type; }, "\n");
    // The typed getters do not look at the kind: they return what the job holds in that field,
    // even when another kind was received. Type and value asked for in separate calls come from
    // separate snapshots; get_data takes both in one.
    job.def(
        "get_float_data", [](const GetCalibrationDataJob& self) { return received(self).value; }, "\n");
    job.def(
        "get_float_vector_data", [](const GetCalibrationDataJob& self) { return received(self).vector; }, "\n");
    job.def(
        "get_spectra_data", [](const GetCalibrationDataJob& self) { return received(self).spectrum; }, "\n");
    job.def(
        "get_string_data", [](const GetCalibrationDataJob& self) { return py::str(received(self).text); }, "\n");
}

}  // namespace vorlan_python
