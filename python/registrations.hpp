#pragma once
// The registration functions of the module, one source file per family (init_<family>.cpp) in the
// folder of the module its step fills, and the classes the module body registers itself, each in a
// file of its own as well.
//
// Every function is declared weak: a family whose source is not in the tree yet has no definition,
// its address is null, and the module body passes over its step. A new family takes part by adding
// its file with the definition; the order of the steps lives in module_body.cpp alone.
//
// Each function receives the module or submodule its step names and adds its classes to it; none
// creates modules of its own.

#include <pybind11/pybind11.h>

namespace vorlan_python {

using Registration = void (*)(pybind11::module_&);

// In the xml submodule: xml/.
[[gnu::weak]] void init_xml_model(pybind11::module_& xml);
[[gnu::weak]] void init_xml_exporter(pybind11::module_& xml);
[[gnu::weak]] void init_vxml_importer(pybind11::module_& xml);

// In the main module: main/.
[[gnu::weak]] void init_link_job_wrap(pybind11::module_& m);
[[gnu::weak]] void init_enums(pybind11::module_& m);
[[gnu::weak]] void init_error_object(pybind11::module_& m);
[[gnu::weak]] void init_dataset(pybind11::module_& m);
[[gnu::weak]] void init_dc_dataset(pybind11::module_& m);
[[gnu::weak]] void init_eis_dataset(pybind11::module_& m);
[[gnu::weak]] void init_vrb_importer(pybind11::module_& m);
[[gnu::weak]] void init_hardware_info(pybind11::module_& m);
[[gnu::weak]] void init_switch_on_info(pybind11::module_& m);
[[gnu::weak]] void init_job_options(pybind11::module_& m);
[[gnu::weak]] void init_job_info(pybind11::module_& m);
[[gnu::weak]] void init_hardware_settings(pybind11::module_& m);
[[gnu::weak]] void init_settings(pybind11::module_& m);
[[gnu::weak]] void init_abstract_measurement_job(pybind11::module_& m);
[[gnu::weak]] void init_user_hardware_settings(pybind11::module_& m);
[[gnu::weak]] void init_auto_discovery(pybind11::module_& m);

// In the control submodule: control/.
[[gnu::weak]] void init_get_hardware_info_job(pybind11::module_& control);
[[gnu::weak]] void init_get_potentiostat_state_job(pybind11::module_& control);
[[gnu::weak]] void init_get_adc_state_job(pybind11::module_& control);
[[gnu::weak]] void init_get_hardware_settings_job(pybind11::module_& control);
[[gnu::weak]] void init_reenumerate_hardware_job(pybind11::module_& control);
[[gnu::weak]] void init_set_firmware_update_jobs(pybind11::module_& control);
[[gnu::weak]] void init_set_hardware_settings_job(pybind11::module_& control);
[[gnu::weak]] void init_set_led_color_job(pybind11::module_& control);
[[gnu::weak]] void init_switch_jobs(pybind11::module_& control);
[[gnu::weak]] void init_set_active_current_ranges_job(pybind11::module_& control);
[[gnu::weak]] void init_set_voltage_range_job(pybind11::module_& control);
[[gnu::weak]] void init_set_active_gains_job(pybind11::module_& control);
[[gnu::weak]] void init_set_bias_job(pybind11::module_& control);
[[gnu::weak]] void init_set_cable_options_job(pybind11::module_& control);
[[gnu::weak]] void init_measure_integral_job(pybind11::module_& control);
[[gnu::weak]] void init_beep_sleep_jobs(pybind11::module_& control);
[[gnu::weak]] void init_initialize_rtc_job(pybind11::module_& control);
[[gnu::weak]] void init_set_hardware_property_job(pybind11::module_& control);
[[gnu::weak]] void init_get_hardware_property_job(pybind11::module_& control);
[[gnu::weak]] void init_set_date_time_job(pybind11::module_& control);
[[gnu::weak]] void init_get_date_time_job(pybind11::module_& control);

// In the meas submodule: meas/.
[[gnu::weak]] void init_eis_jobs(pybind11::module_& meas);
[[gnu::weak]] void init_eis_multisine_jobs(pybind11::module_& meas);
[[gnu::weak]] void init_geis_va_jobs(pybind11::module_& meas);
[[gnu::weak]] void init_cv_job(pybind11::module_& meas);
[[gnu::weak]] void init_fast_cycling_job(pybind11::module_& meas);
[[gnu::weak]] void init_ocv_job(pybind11::module_& meas);
[[gnu::weak]] void init_tamo_job(pybind11::module_& meas);
[[gnu::weak]] void init_ramp_job(pybind11::module_& meas);
[[gnu::weak]] void init_steady_stairs_job(pybind11::module_& meas);
[[gnu::weak]] void init_dpv_job(pybind11::module_& meas);
[[gnu::weak]] void init_npv_job(pybind11::module_& meas);
[[gnu::weak]] void init_swv_job(pybind11::module_& meas);
[[gnu::weak]] void init_wave_jobs(pybind11::module_& meas);

// In the stop submodule of meas: meas/stop/.
[[gnu::weak]] void init_stop_conditions(pybind11::module_& stop);

// In the calibration submodule: calibration/.
[[gnu::weak]] void init_calibrate_job(pybind11::module_& calibration);
[[gnu::weak]] void init_set_calibration_data_job(pybind11::module_& calibration);
[[gnu::weak]] void init_get_calibration_data_job(pybind11::module_& calibration);
[[gnu::weak]] void init_get_mesh_json_file_job(pybind11::module_& calibration);
[[gnu::weak]] void init_set_mesh_json_file_job(pybind11::module_& calibration);
[[gnu::weak]] void init_get_filter_usage_matrix_job(pybind11::module_& calibration);

}  // namespace vorlan_python
