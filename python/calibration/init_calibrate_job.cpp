// The calibrate job for Python: the kind as a text or as a CalibrationTypesEnum member, both
// ending in the text form that the job sends.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calibration/calibration_job_binding.hpp"
#include "jobs/calibration/calibrate_job.hpp"
#include "registrations.hpp"

// The enum form of the parameters is only ever a Python class, never written to a file; the class
// still needs a file form to be complete.
template <>
struct ParameterXmlForm<CalibrateParameters> : NoParameterXmlForm<CalibrateParameters> {};

namespace py = pybind11;

namespace vorlan_python {

namespace {

// pybind11 joins the texts of all overloads into one docstring for the constructor, so this one
// and ENUM_DOC appear there together, each under its own signature.
constexpr const char* TEXT_DOC =
    "\n    Calibrate job\n        \n    This job starts a calibration of the passed type.\n\n"
    "    :param calibration_type: calibration type, only \"dc\" available\n";

// The leading spaces are content: the nested directives take their bodies from the indentation.
constexpr const char* ENUM_DOC =
    "\n    Calibrate job\n        \n    This job starts a calibration of the passed type.\n\n"
    "    :param calibration_type: calibration type, only CalibrationTypesEnum.DC available\n\n"
    "    .. collapse:: WebSocket JSON Example\n\n"
    "        .. code-block:: json\n\n"
    "            {\n"
    "                \"do\": \"/job/start\",\n"
    "                \"job\": {\n"
    "                    \"type\": \"calibrate\",\n"
    "                    \"parameters\": {\n"
    "                        \"calibration_type\": \"dc\"\n"
    "                    }\n"
    "                },\n"
    "                \"request_id\": \"calibrate-job-uuid-example\"\n"
    "            }\n";

}  // namespace

// AbstractMeasurementJob must already be registered with pybind11, since declaring a class with an
// unknown base throws while the module is imported.
void init_calibrate_job(py::module_& calibration) {
    using StringForm = CalibrateJob::SerializableParameters;
    using EnumForm = CalibrateJob::SerializableParameterStruct<CalibrateParameters>;

    // This is the form that the job's parameters property returns and accepts. With
    // pybind11/stl.h, reading indexes gives a new Python list, so appending to it leaves the job
    // unchanged; assign a whole list instead.
    py::class_<StringForm>(calibration, "CalibrateParametersStringPy", showsWhatItKeepsAlive())
        .def_readwrite("calibration_type", &CalibrateParametersString::calibration_type)
        .def_readwrite("calibration_path", &CalibrateParametersString::calibration_path)
        .def_readwrite("indexes", &CalibrateParametersString::indexes);

    py::class_<EnumForm>(calibration, "CalibrateParametersPy")
        .def_readwrite("calibration_type", &CalibrateParameters::calibration_type)
        .def_readwrite("calibration_path", &CalibrateParameters::calibration_path)
        .def_readwrite("indexes", &CalibrateParameters::indexes);

    py::class_<CalibrateJob, AbstractMeasurementJob> job(calibration, "CalibrateJob");
    // Overloads are tried in the order they are registered, so CalibrateJob() without arguments
    // takes this one and gets the text "dc". Arguments that do not convert to these types go on to
    // the enum overload.
    job.def(py::init([](std::string type, std::string path, std::vector<std::uint64_t> indexes,
                        std::vector<std::string> paths) {
                // The factory returns the class's default holder type, a unique_ptr to
                // CalibrateJob, although the object is a GuardedJob. The braces fill the fields by
                // position, so swapping type and path would still compile.
                return std::unique_ptr<CalibrateJob>(std::make_unique<GuardedJob<CalibrateJob>>(
                    CalibrateParametersString{std::move(type), std::move(path), std::move(indexes), std::move(paths)}));
            }),
            py::arg("calibration_type") = "dc", py::arg("calibration_path") = "",
            py::arg("indexes") = std::vector<std::uint64_t>{}, py::arg("paths") = std::vector<std::string>{}, TEXT_DOC);
    // The default member is turned into a Python object right here, so CalibrationTypesEnum must
    // be registered earlier. The last text of arg_v is what the signature shows for it.
    job.def(py::init([](CalibrationTypesEnum type, std::string path, std::vector<std::uint64_t> indexes,
                        std::vector<std::string> paths) {
                return std::unique_ptr<CalibrateJob>(std::make_unique<GuardedJob<CalibrateJob>>(
                    CalibrateParameters{type, std::move(path), std::move(indexes), std::move(paths)}));
            }),
            py::arg_v("calibration_type", CalibrationTypesEnum::DC, "CalibrationTypesEnum.DC"),
            py::arg("calibration_path") = "", py::arg("indexes") = std::vector<std::uint64_t>{},
            py::arg("paths") = std::vector<std::string>{}, ENUM_DOC);
    // The name is only pasted into the property's documentation link, so renaming the class above
    // without changing it here compiles but breaks the link.
    bindParametersProperty(job, "CalibrateParametersStringPy");
}

}  // namespace vorlan_python
