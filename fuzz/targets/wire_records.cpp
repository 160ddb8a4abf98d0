// Every record the workstation writes into replies and events, read from one JSON text: the first
// byte picks the reader (workstation, status, resource and connection records, data headers,
// spectra, impedance configuration, polynomials, job options, settings, job information, stop
// conditions and job parameters through their factories, whole datasets). The second byte picks a
// registered name where a factory needs one. The readers may raise the JSON library's conversion
// error (boost::system::system_error), spectra also the standard library's invalid_argument and
// out_of_range for a key that is not a frequency; nothing else may escape.
#include <boost/json/parse.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>
#include <boost/system/system_error.hpp>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/dataset/ac/eisdataset_json.hpp"
#include "jobs/dataset/dc/dcdataset_json.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/model/job_parameter_factory.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "jobs/model/stop_condition_factory.hpp"
#include "json_common/complex_json.hpp"
#include "json_common/configuration/device/workstation_info_json.hpp"
#include "json_common/configuration/device/workstation_status_json.hpp"
#include "json_common/configuration/impedance_configuration_json.hpp"
#include "json_common/configuration/user_polynomial_json.hpp"
#include "json_common/connection/websocket_connection_info_json.hpp"
#include "json_common/jobs/joboptions_json.hpp"
#include "json_common/protocol/columnheader_json.hpp"
#include "json_common/protocol/impedancedataheader_json.hpp"
#include "json_common/protocol/livedataheader_json.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"
#include "json_common/protocol/pathdataheader_json.hpp"
#include "json_common/protocol/potentiostatdataheader_json.hpp"
#include "json_common/resources/resourceinfo_json.hpp"
#include "json_common/settings/settings_set.hpp"
#include "session/link_json_session.hpp"
#include "support/fuzz_input.hpp"

namespace json = boost::json;

namespace {

using namespace JobNames;
// The second input byte picks an entry by its remainder: there are 48 names, so byte 50 gives 50 %
// 48 = 2, FAST_CYCLING_JOB_NAME. Adding or removing a name changes the divisor, and moving one
// changes its index, so either can make a saved input build a different job's parameters. One byte
// can reach at most 256 entries.
const char* const JOB_NAMES[] = {OCV_JOB_NAME,
                                 CV_JOB_NAME,
                                 FAST_CYCLING_JOB_NAME,
                                 TAMO_JOB_NAME,
                                 RAMP_JOB_NAME,
                                 STEADYSTAIRS_JOB_NAME,
                                 DPV_JOB_NAME,
                                 NPV_JOB_NAME,
                                 SWV_JOB_NAME,
                                 WAVE_JOB_NAME,
                                 WAVE_FILE_JOB_NAME,
                                 AC_CV_JOB_NAME,
                                 EIS_GENERATE_JOB_NAME,
                                 EIS_TABLE_JOB_NAME,
                                 EIS_MULTISINE_GENERATE_JOB_NAME,
                                 EIS_MULTISINE_TABLE_JOB_NAME,
                                 GEIS_VA_GENERATE_JOB_NAME,
                                 GEIS_VA_TABLE_JOB_NAME,
                                 CALIBRATE_JOB_NAME,
                                 GET_CALIBRATION_DATA_JOB_NAME,
                                 SET_CALIBRATION_DATA_JOB_NAME,
                                 GET_MESH_JSON_FILE_JOB_NAME,
                                 SET_MESH_JSON_FILE_JOB_NAME,
                                 GET_FILTER_USAGE_MATRIX_JOB_NAME,
                                 SWITCH_ON_JOB_NAME,
                                 SWITCH_ON_QUICK_JOB_NAME,
                                 SWITCH_OFF_JOB_NAME,
                                 SWITCH_ALL_OFF_JOB_NAME,
                                 SET_BIAS_JOB_NAME,
                                 SET_CABLE_OPTIONS_JOB_NAME,
                                 SET_ACTIVE_CURRENT_RANGES_JOB_NAME,
                                 SET_VOLTAGE_RANGE_JOB_NAME,
                                 SET_ACTIVE_GAINS_JOB_NAME,
                                 SLEEP_JOB_NAME,
                                 BEEP_JOB_NAME,
                                 SET_LED_COLOR_JOB_NAME,
                                 SET_HARDWARE_PROPERTY_JOB_NAME,
                                 GET_HARDWARE_PROPERTY_JOB_NAME,
                                 SET_HARDWARE_SETTINGS_JOB_NAME,
                                 GET_HARDWARE_SETTINGS_JOB_NAME,
                                 GET_HARDWARE_INFO_JOB_NAME,
                                 REENUMERATE_HARDWARE_JOB_NAME,
                                 GET_ADC_STATE_JOB_NAME,
                                 GET_POTENTIOSTAT_STATE_JOB_NAME,
                                 MEASURE_INTEGRAL_JOB_NAME,
                                 INITIALIZE_RTC_JOB_NAME,
                                 REBOOT_JOB_NAME,
                                 SET_FIRMWARE_UPDATE_JOB_NAME};

// Indexed by the same second byte as JOB_NAMES but with its own remainder: with six names, byte 8
// gives 8 % 6 = 2, StopConditionTypes::max.
const char* const STOP_CONDITION_NAMES[] = {StopConditionTypes::in_range, StopConditionTypes::integrating,
                                            StopConditionTypes::max,      StopConditionTypes::min,
                                            StopConditionTypes::min_max,  StopConditionTypes::stability_tolerance};

// Reads, and writes back what has a written form, so a record read is a record that can be sent.
template <class T>
void readAndWrite(const json::value& v) {
    // A record that does not convert throws here, so writing is tried only with a complete record.
    // The written JSON is dropped and not compared with the input: the round trip looks for
    // crashes and unexpected exceptions, not for lost fields.
    const T record = json::value_to<T>(v);
    (void)json::value_from(record);
}

// Asks only for a conversion from JSON, so it also compiles for a type that has none back to JSON.
// Moving a type to readAndWrite requires a value_from conversion for it.
template <class T>
void readOnly(const json::value& v) {
    (void)json::value_to<T>(v);
}

// Runs exactly one reader per input. Conversion errors are left to the caller, which swallows
// boost::system::system_error; the spectrum case alone handles further exception types itself.
void read(std::uint8_t reader, std::uint8_t name, const json::value& v) {
    // The divisor must stay equal to the number of cases, which run from 0 to 20 without a gap.
    // Byte 25 gives 25 % 21 = 4, the live data header, and byte 255 gives 3. A new case 21 would
    // not be reached until the divisor became 22, and that change sends saved inputs whose first
    // byte is 21 or more to other readers.
    switch (reader % 21) {
        case 0:
            readOnly<WorkstationInfo>(v);
            break;
        case 1:
            readOnly<WorkstationStatus>(v);
            break;
        case 2:
            readAndWrite<ResourceInfo>(v);
            break;
        case 3:
            readOnly<WebsocketConnectionInfo>(v);
            break;
        case 4:
            readAndWrite<LiveDataHeader>(v);
            break;
        case 5:
            readAndWrite<LiveDataHeaderEis>(v);
            break;
        case 6:
            readAndWrite<PotentiostatDataHeader>(v);
            break;
        case 7:
            readAndWrite<PathDataHeader>(v);
            break;
        case 8:
            readOnly<std::vector<ColumnHeader>>(v);
            break;
        case 9:
            readAndWrite<ImpedanceDataHeader>(v);
            break;
        case 10:
            // A key that is not a frequency is refused with the standard library's exceptions.
            try {
                // The two standard exceptions are caught around this call and not in the entry
                // point, so the same exceptions from another reader still escape and are reported.
                // A boost::system::system_error is neither of the two, being derived from
                // std::runtime_error, and passes on to the entry point.
                readAndWrite<ComplexSpectrum>(v);
            } catch (const std::invalid_argument&) {
            } catch (const std::out_of_range&) {
            }
            break;
        case 11:
            readAndWrite<ImpedanceConfiguration>(v);
            break;
        case 12:
            readAndWrite<UserPolynomial>(v);
            break;
        case 13:
            readAndWrite<JobOptions>(v);
            break;
        // The braces are needed: C++ does not let a switch jump to a later case label past an
        // initialised local in the same scope.
        case 14: {
            // A settings reply as the session reads it after an update.
            SettingsSet settings({{"a", Setting(true)}, {"b", Setting(2)}, {"c", Setting(3.5)}, {"d", Setting("x")}});
            // get_object() requires that the value is an object, so an array, a number or null
            // must be kept away from it. For those the set is still queried below, in the state it
            // was built in.
            if (v.is_object()) LinkJsonSession::updateSettingsVector(v.get_object(), settings);
            (void)settings.allSuccessfullyUpdated();
            break;
        }
        // Job information goes through its own pair of functions instead of the readAndWrite
        // template, with the same effect: if reading throws, nothing is written.
        case 15:
            (void)jobInfoToJson(jobInfoFromJson(v));
            break;
        case 16: {
            // The name comes from the table and never from the JSON text, so the factory is asked
            // only for names listed there. Input bytes 16 and 2 followed by {} read an empty
            // object as the parameters of FAST_CYCLING_JOB_NAME.
            const auto parameters =
                JobParameterFactory::getInstance().buildFromJson(JOB_NAMES[name % std::size(JOB_NAMES)], v);
            break;
        }
        case 17: {
            const auto condition = StopConditionFactory::getInstance().buildFromJson(
                STOP_CONDITION_NAMES[name % std::size(STOP_CONDITION_NAMES)], v);
            break;
        }
        // Whole datasets are only read here. Encoding a dataset again is covered by the
        // result_payload and vrb_import targets, which use the binary form.
        case 18:
            readOnly<DcDataset>(v);
            break;
        case 19:
            readOnly<EisDataset>(v);
            break;
        case 20:
            readOnly<std::complex<double>>(v);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // Both selector bytes are taken before the text, whichever reader runs, so the JSON starts at
    // the third byte even where the name byte is not used. Seed inputs need both bytes in front.
    const std::uint8_t reader = in.byte();
    const std::uint8_t name = in.byte();
    boost::system::error_code ec;
    // This overload reports a syntax error through ec instead of throwing. Parsing with the
    // session's own options for incoming text lets the readers see the values that a real frame
    // with this text would give.
    const json::value parsed = json::parse(in.rest(), ec, {}, LinkJsonSession::incomingParseOptions());
    if (ec) return 0;
    try {
        // Only the conversion error is expected. Another exception leaves the function uncaught,
        // which ends the process and makes libFuzzer save the input as a crash.
        read(reader, name, parsed);
    } catch (const boost::system::system_error&) {
    }
    // Refused and accepted inputs both return 0, so libFuzzer may keep either in its corpus when
    // it reaches new code.
    return 0;
}
