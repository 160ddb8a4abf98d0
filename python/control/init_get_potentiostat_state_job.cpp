// The potentiostat state query, with its result class PotentiostatState.

#include "control/control_job_binding.hpp"
#include "jobs/control/jobs/state_queries/state_query_jobs.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Exposes the state record of a potentiostat to Python and then the job that queries it. The
// record is bound first, because pybind11 can write the Python class name into the signature of
// the job's result getter only if the class is already registered. A script builds the job with a
// potentiostat, runs it and reads the record from the job.
void init_get_potentiostat_state_job(py::module_& control) {
    // The members are bound as plain read-write attributes. Assigning to one from Python changes
    // that object alone and sends nothing to the potentiostat; the setting jobs do that. The
    // default constructor lets a script create a record without running a query.
    py::class_<PotentiostatState>(control, "PotentiostatState")
        .def(py::init<>())
        .def_readwrite("switched_on", &PotentiostatState::switched_on, "state whether the potentiostat is on")
        .def_readwrite("autocompensation_on", &PotentiostatState::autocompensation_on,
                       "state whether the autocompensation is on, usually true")
        .def_readwrite("bias", &PotentiostatState::bias, "DC value")
        .def_readwrite("coupling", &PotentiostatState::coupling,
                       "current feedback type, such as potentiostatic or galvanostatic")
        .def_readwrite("voltage_range_index", &PotentiostatState::voltage_range_index, "voltage range as index")
        .def_readwrite("compliance_range_index", &PotentiostatState::compliance_range_index,
                       "compliance range as index")
        .def_readwrite("current_range_index", &PotentiostatState::current_range_index, "current range as index")
        .def_readwrite("bandwidth_index", &PotentiostatState::bandwidth_index, "bandwidth range as index")
        .def_readwrite("current_range_integration_time", &PotentiostatState::current_range_integration_time,
                       "current range integration time for the ranging process")
        .def_readwrite("current_range_relaxation_time", &PotentiostatState::current_range_relaxation_time,
                       "current range relaxation time for the ranging process")
        .def_readwrite("active_current_range_indexes", &PotentiostatState::active_current_range_indexes,
                       "current ranges which are used for the measurement")
        .def_readwrite("active_bandwidth_indexes", &PotentiostatState::active_bandwidth_indexes,
                       "bandwidths which are used for the measurement");

    // The single member pointer pairs with the single field name. The 0 says that no field has a
    // default, so the potentiostat must be named in every construction.
    bindControlJob<GetPotentiostatStateJob, 0, &GetPotentiostatStateParameters::potentiostat>(
        control,
        {"GetPotentiostatStateParametersPy", "GetPotentiostatStateJob",
         docstring(
             {"GetPotentiostatStateJob job", "", "This job queries the status and information for a potentiostat.", "",
              "Url examples:", INDENT_ONLY, "* XBC:1:EXT2:POT", "* MAIN:1:POT", "", "Urn example:", "", "* 100042:POT",
              "", ":param potentiostat: url or urn of the desired potentiostat."},
             {"get_potentiostat_state", {{"potentiostat", "\"MAIN:1:POT\""}}}),
         docstring({"Get the queried potentiostat state.", "", ":returns: object with the potentiostat state"})},
        {{{"potentiostat"}}});
}

}  // namespace vorlan_python
