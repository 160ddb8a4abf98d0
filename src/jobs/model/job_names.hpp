#pragma once
// The job-type vocabulary of the protocol: the "type" of a job request and of job information, and
// the key under which the parameter factory rebuilds a job's parameters. Each job class template is
// keyed by the address of one of these arrays, so they are objects with linkage, not string views.
//
// The service jobs start with U+1F6E0 U+FE0F and a slash; the bytes are spelled out so the text
// does not depend on the compiler's execution character set.

namespace JobNames {

// DC techniques
inline constexpr char OCV_JOB_NAME[] = "ocv";
inline constexpr char CV_JOB_NAME[] = "cv";
inline constexpr char FAST_CYCLING_JOB_NAME[] = "fast_cycling";
inline constexpr char TAMO_JOB_NAME[] = "tamo";
inline constexpr char RAMP_JOB_NAME[] = "ramp";
inline constexpr char STEADYSTAIRS_JOB_NAME[] = "steady_stairs";
inline constexpr char DPV_JOB_NAME[] = "dpv";
inline constexpr char NPV_JOB_NAME[] = "npv";
inline constexpr char SWV_JOB_NAME[] = "swv";
inline constexpr char WAVE_JOB_NAME[] = "wave";
inline constexpr char WAVE_FILE_JOB_NAME[] = "wave_file";
inline constexpr char AC_CV_JOB_NAME[] = "ac_cv";

// Impedance techniques: the generating variants have the short names.
inline constexpr char EIS_GENERATE_JOB_NAME[] = "eis";
inline constexpr char EIS_TABLE_JOB_NAME[] = "eis_table";
inline constexpr char EIS_MULTISINE_GENERATE_JOB_NAME[] = "eis_multisine";
inline constexpr char EIS_MULTISINE_TABLE_JOB_NAME[] = "eis_multisine_table";
inline constexpr char GEIS_VA_GENERATE_JOB_NAME[] = "geis_va";
inline constexpr char GEIS_VA_TABLE_JOB_NAME[] = "geis_va_table";

// Calibration and service jobs
inline constexpr char CALIBRATE_JOB_NAME[] = "calibrate";
inline constexpr char GET_CALIBRATION_DATA_JOB_NAME[] = "\xF0\x9F\x9B\xA0\xEF\xB8\x8F/get_calibration_data";
inline constexpr char SET_CALIBRATION_DATA_JOB_NAME[] = "\xF0\x9F\x9B\xA0\xEF\xB8\x8F/set_calibration_data";
inline constexpr char GET_MESH_JSON_FILE_JOB_NAME[] = "\xF0\x9F\x9B\xA0\xEF\xB8\x8F/get_mesh_json_file";
inline constexpr char SET_MESH_JSON_FILE_JOB_NAME[] = "\xF0\x9F\x9B\xA0\xEF\xB8\x8F/set_mesh_json_file";
inline constexpr char GET_FILTER_USAGE_MATRIX_JOB_NAME[] = "\xF0\x9F\x9B\xA0\xEF\xB8\x8F/get_filter_usage_matrix";

// Control jobs
inline constexpr char SWITCH_ON_JOB_NAME[] = "switch_on";
inline constexpr char SWITCH_ON_QUICK_JOB_NAME[] = "switch_on_quick";
inline constexpr char SWITCH_OFF_JOB_NAME[] = "switch_off";
inline constexpr char SWITCH_ALL_OFF_JOB_NAME[] = "switch_all_off";
inline constexpr char SET_BIAS_JOB_NAME[] = "set_bias";
inline constexpr char SET_CABLE_OPTIONS_JOB_NAME[] = "set_cable_options";
inline constexpr char SET_ACTIVE_CURRENT_RANGES_JOB_NAME[] = "set_active_current_ranges";
inline constexpr char SET_VOLTAGE_RANGE_JOB_NAME[] = "set_voltage_range";
inline constexpr char SET_ACTIVE_GAINS_JOB_NAME[] = "set_active_gains";
inline constexpr char SLEEP_JOB_NAME[] = "sleep";
inline constexpr char BEEP_JOB_NAME[] = "beep";
inline constexpr char SET_LED_COLOR_JOB_NAME[] = "set_led_color";
inline constexpr char SET_HARDWARE_PROPERTY_JOB_NAME[] = "set_hardware_property";
inline constexpr char GET_HARDWARE_PROPERTY_JOB_NAME[] = "get_hardware_property";
inline constexpr char SET_HARDWARE_SETTINGS_JOB_NAME[] = "set_hardware_settings";
inline constexpr char GET_HARDWARE_SETTINGS_JOB_NAME[] = "get_hardware_settings";
inline constexpr char GET_HARDWARE_INFO_JOB_NAME[] = "get_hardware_info";
inline constexpr char REENUMERATE_HARDWARE_JOB_NAME[] = "reenumerate_hardware";
inline constexpr char GET_ADC_STATE_JOB_NAME[] = "get_adc_state";
inline constexpr char GET_POTENTIOSTAT_STATE_JOB_NAME[] = "get_potentiostat_state";
inline constexpr char MEASURE_INTEGRAL_JOB_NAME[] = "measure_integral";
inline constexpr char GET_DATETIME_NAME[] = "get_date_time";
inline constexpr char SET_DATETIME_NAME[] = "set_date_time";
inline constexpr char INITIALIZE_RTC_JOB_NAME[] = "initialize_rtc";
inline constexpr char REBOOT_JOB_NAME[] = "reboot";
inline constexpr char SET_FIRMWARE_UPDATE_JOB_NAME[] = "set_firmware_update";

}  // namespace JobNames
