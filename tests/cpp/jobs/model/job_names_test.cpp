/*
 * Pins the text of each job name listed in one table and checks that a job class keyed by a
 * constant reports that same text. Each row ties a constant to its expected text and to a function
 * that asks a real template instance for its name. The tests then walk the table for equal texts
 * and for duplicates. Separate tests look at the raw bytes of the service names and at the name
 * object that jobs of one type share.
 */
#include "jobs/model/job_names.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "jobs/model/measurement_job_template.hpp"

namespace {

// The function pointer has the same type for every constant, so rows backed by different template
// instances fit into one array.
struct NameRow {
    const char* constant;
    std::string_view expected;
    const std::string& (*jobName)();
};

// Each row reports its name through a job of a template instance keyed by the constant itself, as
// every job class is.
template <const char* Name>
const std::string& nameOfJobKeyedBy() {
    // The job is static because the function hands out a reference obtained from it, which must
    // stay valid after the return.
    static const MeasurementJobTemplate<AbstractMeasurementJob::Parameterless, Name> job;
    return job.getName();
}

// The constant is written once and used both as the stored pointer and as the template argument,
// so a row cannot pair one constant's text with another constant's job.
#define ROW(C, TEXT)                                      \
    NameRow {                                             \
        JobNames::C, TEXT, &nameOfJobKeyedBy<JobNames::C> \
    }

// The service prefix U+1F6E0 U+FE0F "/" as bytes.
#define SERVICE "\xF0\x9F\x9B\xA0\xEF\xB8\x8F/"

// The size is fixed: a row too many does not compile, while a row too few leaves a last element
// with null pointers that the tests would read. Change the number together with the rows.
const std::array<NameRow, 50> NAMES{{
    ROW(OCV_JOB_NAME, "ocv"),
    ROW(CV_JOB_NAME, "cv"),
    ROW(FAST_CYCLING_JOB_NAME, "fast_cycling"),
    ROW(TAMO_JOB_NAME, "tamo"),
    ROW(RAMP_JOB_NAME, "ramp"),
    ROW(STEADYSTAIRS_JOB_NAME, "steady_stairs"),
    ROW(DPV_JOB_NAME, "dpv"),
    ROW(NPV_JOB_NAME, "npv"),
    ROW(SWV_JOB_NAME, "swv"),
    ROW(WAVE_JOB_NAME, "wave"),
    ROW(WAVE_FILE_JOB_NAME, "wave_file"),
    ROW(AC_CV_JOB_NAME, "ac_cv"),
    ROW(EIS_GENERATE_JOB_NAME, "eis"),
    ROW(EIS_TABLE_JOB_NAME, "eis_table"),
    ROW(EIS_MULTISINE_GENERATE_JOB_NAME, "eis_multisine"),
    ROW(EIS_MULTISINE_TABLE_JOB_NAME, "eis_multisine_table"),
    ROW(GEIS_VA_GENERATE_JOB_NAME, "geis_va"),
    ROW(GEIS_VA_TABLE_JOB_NAME, "geis_va_table"),
    ROW(CALIBRATE_JOB_NAME, "calibrate"),
    ROW(GET_CALIBRATION_DATA_JOB_NAME, SERVICE "get_calibration_data"),
    ROW(SET_CALIBRATION_DATA_JOB_NAME, SERVICE "set_calibration_data"),
    ROW(GET_MESH_JSON_FILE_JOB_NAME, SERVICE "get_mesh_json_file"),
    ROW(SET_MESH_JSON_FILE_JOB_NAME, SERVICE "set_mesh_json_file"),
    ROW(GET_FILTER_USAGE_MATRIX_JOB_NAME, SERVICE "get_filter_usage_matrix"),
    ROW(SWITCH_ON_JOB_NAME, "switch_on"),
    ROW(SWITCH_ON_QUICK_JOB_NAME, "switch_on_quick"),
    ROW(SWITCH_OFF_JOB_NAME, "switch_off"),
    ROW(SWITCH_ALL_OFF_JOB_NAME, "switch_all_off"),
    ROW(SET_BIAS_JOB_NAME, "set_bias"),
    ROW(SET_CABLE_OPTIONS_JOB_NAME, "set_cable_options"),
    ROW(SET_ACTIVE_CURRENT_RANGES_JOB_NAME, "set_active_current_ranges"),
    ROW(SET_VOLTAGE_RANGE_JOB_NAME, "set_voltage_range"),
    ROW(SET_ACTIVE_GAINS_JOB_NAME, "set_active_gains"),
    ROW(SLEEP_JOB_NAME, "sleep"),
    ROW(BEEP_JOB_NAME, "beep"),
    ROW(SET_LED_COLOR_JOB_NAME, "set_led_color"),
    ROW(SET_HARDWARE_PROPERTY_JOB_NAME, "set_hardware_property"),
    ROW(GET_HARDWARE_PROPERTY_JOB_NAME, "get_hardware_property"),
    ROW(SET_HARDWARE_SETTINGS_JOB_NAME, "set_hardware_settings"),
    ROW(GET_HARDWARE_SETTINGS_JOB_NAME, "get_hardware_settings"),
    ROW(GET_HARDWARE_INFO_JOB_NAME, "get_hardware_info"),
    ROW(REENUMERATE_HARDWARE_JOB_NAME, "reenumerate_hardware"),
    ROW(GET_ADC_STATE_JOB_NAME, "get_adc_state"),
    ROW(GET_POTENTIOSTAT_STATE_JOB_NAME, "get_potentiostat_state"),
    ROW(MEASURE_INTEGRAL_JOB_NAME, "measure_integral"),
    ROW(GET_DATETIME_NAME, "get_date_time"),
    ROW(SET_DATETIME_NAME, "set_date_time"),
    ROW(INITIALIZE_RTC_JOB_NAME, "initialize_rtc"),
    ROW(REBOOT_JOB_NAME, "reboot"),
    ROW(SET_FIRMWARE_UPDATE_JOB_NAME, "set_firmware_update"),
}};

#undef ROW

TEST(JobNames, EveryConstantAndEveryJobKeyedByItCarriesItsText) {
    for (const auto& row : NAMES) {
        // Wrapping the pointer in a string_view makes this a comparison of characters, not of
        // addresses.
        EXPECT_EQ(std::string_view(row.constant), row.expected);
        EXPECT_EQ(row.jobName(), row.expected);
    }
}

// Compares each pair once, 50 * 49 / 2 = 1225 in all. Only the expected texts are compared; the
// test above ties them to the constants.
TEST(JobNames, AllFiftyAreDistinct) {
    for (std::size_t i = 0; i < NAMES.size(); ++i)
        for (std::size_t j = i + 1; j < NAMES.size(); ++j) EXPECT_NE(NAMES[i].expected, NAMES[j].expected);
}

std::size_t codePoints(std::string_view utf8) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
    // points. The eight prefix bytes give 3: F0, EF and 2F count, the rest continue a character.
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(JobNames, ServiceNamesStartWithTheToolPrefixBytes) {
    struct Service {
        const char* name;
        std::size_t bytes;
        std::size_t characters;
    };
    // The byte count exceeds the character count by 5 in each row, because the prefix takes 8
    // bytes for 3 code points and the rest is ASCII. For get_calibration_data that is 8 + 20 = 28
    // bytes and 3 + 20 = 23 characters.
    const Service services[] = {
        {JobNames::GET_CALIBRATION_DATA_JOB_NAME, 28, 23},    {JobNames::SET_CALIBRATION_DATA_JOB_NAME, 28, 23},
        {JobNames::GET_MESH_JSON_FILE_JOB_NAME, 26, 21},      {JobNames::SET_MESH_JSON_FILE_JOB_NAME, 26, 21},
        {JobNames::GET_FILTER_USAGE_MATRIX_JOB_NAME, 31, 26},
    };
    constexpr unsigned char prefix[] = {0xF0, 0x9F, 0x9B, 0xA0, 0xEF, 0xB8, 0x8F, 0x2F};
    for (const auto& s : services) {
        std::string_view name(s.name);
        // Has to be an ASSERT: the loop below indexes the name up to the prefix length. The prefix
        // array has no terminating zero, so its sizeof is exactly 8.
        ASSERT_GE(name.size(), sizeof prefix) << name;
        // The cast matters where char is signed: there the byte F0 would be -16 and never equal
        // 240.
        for (std::size_t i = 0; i < sizeof prefix; ++i)
            EXPECT_EQ(static_cast<unsigned char>(name[i]), prefix[i]) << name << " byte " << i;
        EXPECT_EQ(name.size(), s.bytes) << name;
        EXPECT_EQ(codePoints(name), s.characters) << name;
    }
}

TEST(JobNames, JobsOfOneTypeShareOneNameObject) {
    using Beep = MeasurementJobTemplate<AbstractMeasurementJob::Parameterless, JobNames::BEEP_JOB_NAME>;
    Beep first;
    Beep second(JobOptions{true, false});
    // Addresses are compared, not texts: two jobs with different options still return the one
    // static name of their class.
    EXPECT_EQ(&first.getName(), &second.getName());
    EXPECT_EQ(&first.getName(), &Beep::name);
}

}  // namespace
