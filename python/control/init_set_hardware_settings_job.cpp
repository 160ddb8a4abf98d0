// Sending a hardware configuration: from a parameter object, from the three lists, from the lists
// with the output potentiostats as plain URIs, or from a UserHardwareSettings.

#include <string>
#include <vector>

#include "control/control_job_binding.hpp"
#include "hardware/user_hardware_settings.hpp"
#include "jobs/control/jobs/hardware_settings/hardware_settings_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

using Parameters = SetHardwareSettingsJob::SerializableParameters;

// Used both to register the parameter class and to describe the job's parameters property, so the
// two cannot drift apart.
const char* const PARAMETERS_NAME = "SetHardwareSettingsParametersPy";

// The example request's members nest deeper than one level, so they are written as they stand.
RequestExample example() {
    // The flat field list is empty and the third member null, so the request's content comes from
    // the lines in the fourth. Each line brings its own indentation, brackets and commas, so a new
    // entry also needs the comma of its neighbour adjusted. The numerator and denominator repeat
    // the URIs of the two channels above them and have to change along with those.
    return {"set_hardware_settings",
            {},
            nullptr,
            {
                "                \"output_potentiostats\": [",
                "                    {",
                "                        \"uri\": \"MAIN:1:POT\",",
                "                        \"potentiostatic_polynomial\": [",
                "                            0E0,",
                "                            1E0",
                "                        ],",
                "                        \"galvanostatic_polynomial\": [",
                "                            0E0,",
                "                            1E0",
                "                        ]",
                "                    }",
                "                ],",
                "                \"channels\": [",
                "                    {",
                "                        \"uri\": \"MAIN:1:POT:U~TBX:1:TBX_U\",",
                "                        \"dimension\": \"voltage\",",
                "                        \"unit\": \"V\",",
                "                        \"polynomial\": [",
                "                            0E0,",
                "                            1E0",
                "                        ]",
                "                    },",
                "                    {",
                "                        \"uri\": \"MAIN:1:POT:I~TBX:1:TBX_I\",",
                "                        \"dimension\": \"current\",",
                "                        \"unit\": \"A\",",
                "                        \"polynomial\": [",
                "                            0E0,",
                "                            1E0",
                "                        ]",
                "                    }",
                "                ],",
                "                \"impedance_configurations\": [",
                "                    {",
                "                    \"numerator\": \"MAIN:1:POT:U~TBX:1:TBX_U\",",
                "                    \"denominator\": \"MAIN:1:POT:I~TBX:1:TBX_I\",",
                "                    \"impedance_name\": \"Main cell\"",
                "                    }",
                "                ]",
            }};
}

// A job as every constructor makes it: guarded, with default options.
std::unique_ptr<SetHardwareSettingsJob> guardedJob(const SetHardwareSettingsParameters& parameters) {
    // The pointer to the guarded job converts to a pointer to its base on return, so callers see
    // the plain job type. Destroying the job through that pointer relies on a virtual destructor
    // in the base.
    return std::make_unique<GuardedJob<SetHardwareSettingsJob>>(parameters, JobOptions{});
}

// An output potentiostat named by its URI alone passes its values through unscaled.
std::unique_ptr<SetHardwareSettingsJob> fromUris(std::vector<Channel> channels,
                                                 std::vector<ImpedanceConfiguration> impedanceConfigurations,
                                                 const std::vector<std::string>& outputPotentiostats) {
    // The two lists arrive by value and are moved on, which saves a second copy. The output
    // potentiostats start empty and are filled below.
    SetHardwareSettingsParameters parameters{std::move(channels), std::move(impedanceConfigurations), {}};
    // Each URI gives one configuration, in the order passed, and duplicates are kept. Both
    // polynomials have offset 0 and gain 1, so a value of 1.5 becomes 0 + 1 * 1.5 = 1.5. An empty
    // list leaves the job without output potentiostats.
    for (const std::string& uri : outputPotentiostats) {
        parameters.output_potentiostats.push_back(
            PotentiostatConfiguration{uri, UserPolynomial({0.0, 1.0}), UserPolynomial({0.0, 1.0})});
    }
    return guardedJob(parameters);
}

}  // namespace

// Binds the parameter class, then the job class with four constructors, all of which end in a
// guarded job. pybind11 tries overloads in the order they are registered and takes the first whose
// arguments convert, so the order of the blocks below matters.
void init_set_hardware_settings_job(py::module_& control) {
    // The names pair by position with the member pointers, here and in the field constructor
    // further down. None has a default, so all three lists must be passed, even if empty.
    const std::array<ControlField, 3> fields{{{"channels"}, {"impedance_configurations"}, {"output_potentiostats"}}};
    // This comes before the job class because the first constructor takes a parameter object, and
    // pybind11 shows the Python name of a type in a signature only once the type is registered.
    bindParameterClass<SetHardwareSettingsJob, &SetHardwareSettingsParameters::channels,
                       &SetHardwareSettingsParameters::impedance_configurations,
                       &SetHardwareSettingsParameters::output_potentiostats>(control, PARAMETERS_NAME, fields);

    // The class handle is kept so that the constructors and the property can be added to it one by
    // one.
    JobClass<SetHardwareSettingsJob> job(control, "SetHardwareSettingsJob");
    job.def(
        py::init([](const Parameters& settings) {
            // The cast presents the serializable object as the plain parameters that guardedJob
            // takes.
            return guardedJob(static_cast<const SetHardwareSettingsParameters&>(settings));
        }),
        py::arg("settings"),
        docstring({"Set hardware settings for sampling job.", "",
                   "Only the necessary channels should be measured, not simply all of them.",
                   "As the sampling rate decreases slightly with each channel, less averaging can be performed.", "",
                   "This class should be used in combination with the :class:`vorlan_link.HardwareSettingsHelper` "
                   "class.",
                   "", ":param settings: object with the settings"},
                  example())
            .c_str());

    // Kept in a named string because both list constructors use it. It need not outlive this
    // function, since pybind11 copies a docstring when the constructor is defined.
    const std::string listsDoc = docstring(
        {"Set hardware settings for sampling job.", "",
         "Only the necessary channels should be measured, not simply all of them.",
         "As the sampling rate decreases slightly with each channel, less averaging can be performed.", "",
         "This class should be used in combination with the :class:`vorlan_link.HardwareSettingsHelper` class.", "",
         ":param channels:", "    * channels to be measured during the measurement",
         "    * sequential and parallel channels together these are automatically split",
         ":param impedance_configurations:", "    * parallel sampled channels",
         "    * as a list of lists from which impedances are calculated",
         "    * in the sub list, the first element (index 0) divided by the second element (index 1) is used for the "
         "impedance calculation",
         "    * each configuration may carry an optional ``impedance_name``; left empty, the device names the "
         "impedance "
         "\"numerator/denominator\" instead",
         ":param output_potentiostats: potentiostat on which the measurement is to be output"});
    // Takes the output potentiostats as full configurations with their own polynomials. An empty
    // output list fits this overload as well as the next; this one is registered first and gets
    // it, and the resulting parameters are the same either way.
    addFieldConstructor<SetHardwareSettingsJob, 0, &SetHardwareSettingsParameters::channels,
                        &SetHardwareSettingsParameters::impedance_configurations,
                        &SetHardwareSettingsParameters::output_potentiostats>(job, fields, listsDoc);
    // Takes the call when the output potentiostats are strings: ["MAIN:1:POT"] does not convert to
    // a list of configurations, so pybind11 moves on to fromUris. The argument names repeat those
    // in the field array, so that keyword calls work with both forms.
    job.def(py::init(&fromUris), py::arg("channels"), py::arg("impedance_configurations"),
            py::arg("output_potentiostats"), listsDoc.c_str());

    // Like the first constructor this takes one argument, so for a positional call the type of the
    // object decides between the two. The helper's settings are turned into parameters when the
    // job is constructed.
    job.def(py::init([](const UserHardwareSettings& config) { return guardedJob(config.toParameters()); }),
            py::arg("config"),
            docstring({"Set hardware settings for sampling job.", "",
                       "The :class:`vorlan_link.HardwareSettingsHelper` class returns a "
                       ":class:`vorlan_link.UserHardwareSettings` object, which can be passed to this class.",
                       "", ":param config: object with the settings"})
                .c_str());

    // The name must be that of the parameter class registered above.
    addParametersProperty(job, PARAMETERS_NAME);
}

}  // namespace vorlan_python
