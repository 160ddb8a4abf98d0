// The ADC state query, with its result class AdcStateInfo.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/state_queries/state_query_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Takes the steps of bindControlJob one by one, because that function leaves no room for another
// class between the two it registers.
void init_get_adc_state_job(py::module_& control) {
    const ControlJobText text{
        "GetAdcStateParametersPy", "GetAdcStateJob",
        docstring({"Get the state of the analog-to-digital converter job.", "",
                   ":param adc: locator of the ADC like \"TBX:1:TBX_U\""},
                  {"get_adc_state", {{"adc", "\"TBX:1:TBX_U\""}}}),
        docstring({"Get the state of the analog-to-digital converter.", "", ":returns: object with the state"})};
    // One list serves both the parameter class and the constructor, so property and keyword have
    // the same name.
    const std::array<ControlField, 1> fields{{{"adc"}}};

    // The result class comes between the parameter class and the job that returns it.
    bindParameterClass<GetAdcStateJob, &GetAdcStateParameters::adc>(control, text.parametersName, fields);
    // Registered before get_job_result is defined, since pybind11 writes a signature at definition
    // time and would show the C++ type name for a class it does not know yet.
    py::class_<AdcStateInfo>(control, "AdcStateInfo")
        .def(py::init<>(), docstring({"Object which contains the state of the adc"}).c_str())
        .def_readwrite("active_gain_indexes", &AdcStateInfo::active_gain_indexes,
                       docstring({"list of gain indexes active during measurements"}).c_str());
    JobClass<GetAdcStateJob> job(control, text.jobName);
    addFieldConstructor<GetAdcStateJob, 0, &GetAdcStateParameters::adc>(job, fields, text.constructorDoc);
    addParametersProperty(job, text.parametersName);
    // Adds has_job_result as well; coming after `parameters`, it keeps the default order of
    // bindControlJob.
    addJobResult(job, text.resultDoc);
}

}  // namespace vorlan_python
