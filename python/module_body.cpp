#include "module_body.hpp"

#include <span>

#include "common/hidden_argument_values.hpp"
#include "registrations.hpp"
#include "test_functions.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

constexpr const char* MODULE_DOC = "vorlan_link library enabling programmatic control of Vorlan QN4 potentiostats";

// The steps of one group run in this order, all into the group's module. The order is part of the
// interface: a base class must exist before its derived classes, and a class registered later than
// a function that names it shows up in that function's signature by its native type name.
const Registration XML_STEPS[] = {
    &init_xml_model,      // step 1
    &init_xml_exporter,   // step 2
    &init_vxml_importer,  // step 3
};

const Registration MAIN_STEPS[] = {
    &init_link_job_wrap,             // step 4: the exception class and its translator come first
    &init_enums,                     // step 5
    &init_error_object,              // step 6
    &init_dataset,                   // step 7
    &init_dc_dataset,                // step 8
    &init_eis_dataset,               // step 9
    &init_vrb_importer,              // step 10
    &init_hardware_info,             // step 11
    &init_switch_on_info,            // step 12
    &init_job_options,               // step 13
    &init_job_info,                  // step 14
    &init_hardware_settings,         // step 15
    &init_settings,                  // step 16
    &init_abstract_measurement_job,  // step 17: the base of every job class
    &init_user_hardware_settings,    // step 18
    &init_auto_discovery,            // step 19
};

const Registration CONTROL_STEPS[] = {
    &init_get_hardware_info_job,          // step 20
    &init_get_potentiostat_state_job,     // step 21
    &init_get_adc_state_job,              // step 22
    &init_get_hardware_settings_job,      // step 23
    &init_reenumerate_hardware_job,       // step 24
    &init_set_firmware_update_jobs,       // step 25
    &init_set_hardware_settings_job,      // step 26
    &init_set_led_color_job,              // step 27
    &init_switch_jobs,                    // step 28
    &init_set_active_current_ranges_job,  // step 29
    &init_set_voltage_range_job,          // step 30
    &init_set_active_gains_job,           // step 31
    &init_set_bias_job,                   // step 32
    &init_set_cable_options_job,          // step 33
    &init_measure_integral_job,           // step 34
    &init_beep_sleep_jobs,                // step 35
    &init_initialize_rtc_job,             // step 36
    &init_set_hardware_property_job,      // step 37
    &init_get_hardware_property_job,      // step 38
    &init_set_date_time_job,              // step 39
    &init_get_date_time_job,              // step 40
};

const Registration MEAS_STEPS[] = {
    &init_eis_jobs,            // step 41
    &init_eis_multisine_jobs,  // step 42
    &init_geis_va_jobs,        // step 43
    &init_cv_job,              // step 44
    &init_fast_cycling_job,    // step 45
    &init_ocv_job,             // step 46
    &init_tamo_job,            // step 47
    &init_ramp_job,            // step 48
    &init_steady_stairs_job,   // step 49
    &init_dpv_job,             // step 50
    &init_npv_job,             // step 51
    &init_swv_job,             // step 52
    &init_wave_jobs,           // step 53
};

const Registration STOP_STEPS[] = {
    &init_stop_conditions,  // step 54
};

const Registration CALIBRATION_STEPS[] = {
    &init_calibrate_job,                // step 55
    &init_set_calibration_data_job,     // step 56
    &init_get_calibration_data_job,     // step 57
    &init_get_mesh_json_file_job,       // step 58
    &init_set_mesh_json_file_job,       // step 59
    &init_get_filter_usage_matrix_job,  // step 60
};

// A step whose family is not built yet has no definition (a null address) and is passed over.
void run(std::span<const Registration> steps, py::module_& scope) {
    for (Registration step : steps) {
        if (step != nullptr) {
            step(scope);
        }
    }
}

constexpr const char* MEAS_DOC = "Submodule with measurement jobs.";

}  // namespace

void moduleBody(py::module_& m) {
    m.doc() = MODULE_DOC;
    defineTestFunctions(m);

    py::module_ xml = m.def_submodule("xml", "Submodule with xml utilities.");
    run(XML_STEPS, xml);

    run(MAIN_STEPS, m);

    py::module_ control = m.def_submodule("control", "Submodule with control jobs.");
    run(CONTROL_STEPS, control);

    py::module_ meas = m.def_submodule("meas", MEAS_DOC);
    run(MEAS_STEPS, meas);

    // The stop conditions belong to the measurements, so their submodule shares its parent's text.
    py::module_ stop = meas.def_submodule("stop", MEAS_DOC);
    run(STOP_STEPS, stop);

    py::module_ calibration = m.def_submodule("calibration", "Submodule with calibration jobs.");
    run(CALIBRATION_STEPS, calibration);

    // Last, so every binding above is covered, whoever registered it: none shows the values it was
    // given when it refuses them.
    hideArgumentValuesEverywhere(m);
}

}  // namespace vorlan_python
