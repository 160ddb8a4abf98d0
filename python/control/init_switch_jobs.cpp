// Switching potentiostats on (with checks, or quickly), off, and all of them off.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/switching/switching_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// What switching on tells about the modes and the potentiostat, shared by both switch-on jobs.
std::vector<const char*> withSwitchOnLines(std::vector<const char*> head) {
    // The shared lines go behind the job's own introduction, which ends with an empty string so
    // that a blank line separates the two. Only pointers are stored, which is fine for string
    // literals because they live as long as the program.
    head.insert(head.end(),
                {"If the potentiostat was switched on in potentiostatic mode, all primitives are executed in "
                 "potentiostatic mode.",
                 "If it was switched on in galvanostatic mode, all primitives are executed in galvanostatic mode. In "
                 "cyclic voltammetry,",
                 "for example, all passed values, such as the reverse vertex values, are currents in galvanostatic "
                 "mode.",
                 "",
                 "There are only a few methods that require an explicit operating mode and cannot be performed "
                 "galvanostatically or potentiostatically.",
                 "",
                 "When FRA_PROBE mode is activated, the potentiostat is switched to internal feedback and nothing "
                 "other than an FRA probe or LQM-X may be connected to the device.",
                 "In FRA mode, the potentiostatic_polynomial of the MAIN potentiostat must be set to the appropriate "
                 "gain and offset values for the external source or sink to be controlled.",
                 "",
                 "Url examples:",
                 INDENT_ONLY,
                 "* XBC:1:EXT2:POT",
                 "* MAIN:1:POT",
                 "",
                 "Urn example:",
                 "",
                 "* 100042:POT",
                 "",
                 ":param potentiostat: url or urn of the desired potentiostat",
                 ":param coupling: coupling how the potentiostat is operated potentiostatically or galvanostatically",
                 ":param bias: DC value",
                 ":param voltage_range_index: voltage range as index with which to switch on",
                 ":param compliance_range_index: compliance range as index with which to switch on"});
    return head;
}

// Values are written as they appear in the JSON request, so texts carry their own escaped quotes
// and numbers do not. The order follows the fields of the switch-on jobs.
const std::vector<ExampleField> SWITCH_ON_EXAMPLE{{"potentiostat", "\"MAIN:1:POT\""},
                                                  {"coupling", "\"POTENTIOSTATIC\""},
                                                  {"bias", "1.5"},
                                                  {"voltage_range_index", "2"},
                                                  {"compliance_range_index", "1"}};

std::array<ControlField, 5> switchOnFields() {
    // The defaults are Python objects, so they are created on call, during module setup, and not
    // as constants at namespace level. The fields with defaults stand last, as Python requires of
    // positional arguments. An omitted range index becomes 0.
    return {{{"potentiostat"},
             {"coupling"},
             {"bias"},
             {"voltage_range_index", py::int_(0)},
             {"compliance_range_index", py::int_(0)}}};
}

}  // namespace

// Registers the parameter classes first, then the three jobs that use them, and last the job that
// switches everything off. Each of the three gets its class handle, a constructor from its fields
// and a parameters property; the checked switch-on also gets a result.
void init_switch_jobs(py::module_& control) {
    // One array serves both parameter classes and both constructors, so names and defaults are the
    // same for the checked and the quick job.
    const auto onFields = switchOnFields();
    const std::array<ControlField, 1> offFields{{{"potentiostat"}}};
    // Member pointers and field names are matched by position alone. Swapping two members of the
    // same type would still compile and would send one value under the other's name.
    bindParameterClass<SwitchOnJob, &SwitchOnParameters::potentiostat, &SwitchOnParameters::coupling,
                       &SwitchOnParameters::bias, &SwitchOnParameters::voltage_range_index,
                       &SwitchOnParameters::compliance_range_index>(control, "SwitchOnParametersPy", onFields);
    // The quick job has its own parameter struct, so the members are listed again, in the same
    // order.
    bindParameterClass<SwitchOnQuickJob, &SwitchOnQuickParameters::potentiostat, &SwitchOnQuickParameters::coupling,
                       &SwitchOnQuickParameters::bias, &SwitchOnQuickParameters::voltage_range_index,
                       &SwitchOnQuickParameters::compliance_range_index>(control, "SwitchOnQuickParametersPy",
                                                                         onFields);
    // Switching off needs only the potentiostat, so its field array has a single entry without a
    // default.
    bindParameterClass<SwitchOffJob, &SwitchOffParameters::potentiostat>(control, "SwitchOffParametersPy", offFields);

    JobClass<SwitchOnJob> on(control, "SwitchOnJob");
    // The 2 is the number of trailing defaults and has to change with switchOnFields. A call with
    // "MAIN:1:POT", a coupling and 1.5 is complete, and both range indexes are then 0.
    addFieldConstructor<SwitchOnJob, 2, &SwitchOnParameters::potentiostat, &SwitchOnParameters::coupling,
                        &SwitchOnParameters::bias, &SwitchOnParameters::voltage_range_index,
                        &SwitchOnParameters::compliance_range_index>(
        on, onFields,
        docstring(withSwitchOnLines(
                      {"Switch on job with checks.", "",
                       "This switch on job checks whether the setpoint has been set correctly and whether the "
                       "voltages and",
                       "currents are within the range of the potentiometer, which means that the switch-on process is "
                       "longer.",
                       "If the setpoint cannot be switched on correctly, it is switched off again immediately.", ""}),
                  {"switch_on", SWITCH_ON_EXAMPLE}));
    // The text has to match the name the parameter class was registered under above; renaming one
    // means renaming both.
    addParametersProperty(on, "SwitchOnParametersPy");
    // Of the jobs bound here, only the checked switch-on has a result. The bias in it is scaled by
    // the configured polynomial while the voltage and current are not, so the two can differ even
    // when the setpoint was reached.
    addJobResult(on, docstring({"Get the result of the switch on.", "",
                                "Returns an object with the applied bias scaled with the configured polynomial with "
                                "the :class:`vorlan_link.control.SetHardwareSettingsJob`.",
                                "It also contains the output values of voltage and current of the potentiostat "
                                "without polynomials.",
                                "", ":returns: object with the values"}));

    JobClass<SwitchOnQuickJob> quick(control, "SwitchOnQuickJob");
    // The same two defaults apply here. As this job does not check the setpoint, a script that
    // depends on the value has to verify it after switching on.
    addFieldConstructor<SwitchOnQuickJob, 2, &SwitchOnQuickParameters::potentiostat, &SwitchOnQuickParameters::coupling,
                        &SwitchOnQuickParameters::bias, &SwitchOnQuickParameters::voltage_range_index,
                        &SwitchOnQuickParameters::compliance_range_index>(
        quick, onFields,
        docstring(withSwitchOnLines({"Switch on quick job", "",
                                     "This job does not check whether the potentiostat was switched on at the "
                                     "desired value.",
                                     "The user can then decide flexibly how to proceed after switching on.", ""}),
                  // The quick job's example names the request as the checked one does.
                  {"switch_on_quick", SWITCH_ON_EXAMPLE, "switch-on-job-uuid-example"}));
    addParametersProperty(quick, "SwitchOnQuickParametersPy");

    JobClass<SwitchOffJob> off(control, "SwitchOffJob");
    // With 0 defaults the potentiostat must always be named; switching off without naming one is
    // left to the job below.
    addFieldConstructor<SwitchOffJob, 0, &SwitchOffParameters::potentiostat>(
        off, offFields,
        docstring({"Switch off job", "", ":param potentiostat: url or urn of the desired potentiostat"},
                  {"switch_off", {{"potentiostat", "\"MAIN:1:POT\""}}}));
    addParametersProperty(off, "SwitchOffParametersPy");

    // No parameter class and no fields: the job addresses all potentiostats at once, so there is
    // nothing to choose.
    bindControlJob<SwitchAllOffJob, 0>(
        control, {nullptr, "SwitchAllOffJob", docstring({"Switch all potentiostats off job"}, {"switch_all_off", {}})},
        {});
}

}  // namespace vorlan_python
