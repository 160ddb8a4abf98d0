// The library's enumerations as native Python enums, and the classes of constants.

#include <pybind11/native_enum.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <initializer_list>

#include "events/event_type_enum.hpp"
#include "events/log_severity_enum.hpp"
#include "jobs/calibration/calibration_data_type_enum.hpp"
#include "jobs/calibration/calibration_types_enum.hpp"
#include "jobs/model/jobinfo.hpp"
#include "jobs/parameters/control/potentiostat_coupling.hpp"
#include "json_common/configuration/device/workstation_info_json.hpp"
#include "json_common/job_parameters/drift_correction_json.hpp"
#include "json_common/logging/error_code_enum.hpp"
#include "json_common/resources/resourceinfo_json.hpp"
#include "json_common/settings/setting.hpp"
#include "registrations.hpp"
#include "session/queue_stop_mode_enum.hpp"
#include "transport/vorlan_link_connection_flags.hpp"
#include "transport/vorlan_link_connection_status_enum.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// One row of an enum table handed to addEnum. It is an aggregate, so a braced row fills the fields
// in order: {"RUNNING", JobStatusEnum::RUNNING} sets name and value and leaves doc null, while
// {"BOOL", Setting::Type::BOOL, "Boolean setting."} sets all three.
template <class E>
struct Member {
    // Becomes the attribute on the Python class, so it is part of the public interface: renaming
    // it breaks scripts even when the C++ enumerator keeps its name.
    const char* name;
    // Typed as E rather than as an integer, so a row with an enumerator of another scoped enum
    // does not compile.
    E value;
    // Null means the member gets no docstring of its own; it is the same default that
    // native_enum::value uses, so addEnum can pass it on unchecked.
    const char* doc = nullptr;
};

// A subclass of enum.Enum, not of IntEnum: a member never equals its number, and a binding that
// takes the enum accepts only its members.
template <class E>
void addEnum(py::module_& m, const char* name, const char* doc, std::initializer_list<Member<E>> members) {
    // Gives pybind11 the converter between E and the Python class. Each C++ enum can be registered
    // only once, so a second table for the same E under another Python name throws while the
    // module is imported.
    py::native_enum<E> e(m, name, "enum.Enum", doc);
    // Table order becomes the order in which Python iterates over the class, whatever the numeric
    // values are. Two rows with an equal value do not make two members: enum.Enum keeps the first
    // and turns the second into an alias of it.
    for (const Member<E>& member : members) {
        // An enumerator left out of the table still compiles, but converting it to Python then
        // raises ValueError, because the class has no member with that number. Extend the table
        // together with the C++ enum.
        e.value(member.name, member.value, member.doc);
    }
    // Until this call the rows are only collected. Here the Python class is created and put into
    // the module, so value() has to come before it and nothing may leave the function early
    // without reaching it.
    e.finalize();
}

// Does the work of addEnum from a shared table instead of a braced list: the rows of
// ERROR_CODE_NAMES are not Member objects and their values need a cast. A code added to that table
// therefore reaches Python with no change here. The members get no docstrings.
void addErrorCodes(py::module_& m) {
    py::native_enum<ErrorCodeEnum> e(m, "ErrorCodeEnum", "enum.Enum", "Error codes of the operations.");
    // The name table lists NONE, the groups by ascending base and UNKNOWN_ERR last: the member order.
    for (const ErrorCodeName& row : ERROR_CODE_NAMES) {
        // The cast checks nothing: whatever number the row holds becomes a member, even if
        // ErrorCodeEnum has no enumerator for it. The table has to agree with the enum.
        e.value(row.name, static_cast<ErrorCodeEnum>(row.value));
    }
    e.finalize();
}

// Empty holders: the classes of constants are namespaces with read-only class attributes.
struct TrackNamesWrapper {};
// A separate type for each class of constants, since py::class_ can register a C++ type only once;
// sharing one empty struct would throw at the second registration.
struct UnitNamesWrapper {};
// As with the other two holders no py::init is bound, so calling the class in Python raises
// TypeError; only its attributes are of use.
struct VorlanLinkConnectionFlagsWrapper {};

// One attribute of a text constant class. Both pointers are borrowed, and value is read again on
// each later access from Python, so it must point to storage that lives as long as the module, as
// string literals do.
struct TextConstant {
    const char* name;
    const char* value;
};

// Turns a table of texts into a Python class with one static property per row. Holder appears in
// no parameter and cannot be deduced, so each caller names it and thereby picks the C++ type that
// stands behind the Python class.
template <class Holder>
void addTextConstants(py::module_& m, const char* name, const char* doc,
                      std::initializer_list<TextConstant> constants) {
    py::class_<Holder> holder(m, name, doc);
    for (const TextConstant& constant : constants) {
        // Copied out of the row because the getter outlives this call. Capturing the row by
        // reference would leave the getter with a dangling reference once the braced list is gone.
        const char* value = constant.value;
        // The getter of a static property receives the class itself as its argument, which is not
        // needed here. Reading TrackNames.TIME runs the lambda holding "time" and builds a new
        // Python str by decoding the bytes as UTF-8. With no setter, assigning to the attribute
        // raises AttributeError.
        holder.def_property_readonly_static(constant.name, [value](const py::object&) { return py::str(value); });
    }
}

// The texts cannot be derived from the attribute names, so both are written out:
// IMPEDANCE_ABSOLUTE gives "|impedance|", IMPEDANCE_ERROR gives "impedance error" with a space,
// but WAVE_ID gives "wave_id" with an underscore. Changing a text changes what scripts look up,
// even though the attribute stays the same.
void addTrackNames(py::module_& m) {
    addTextConstants<TrackNamesWrapper>(m, "TrackNames", "Constants for the track names used in datasets.",
                                        {
                                            {"TIME", "time"},
                                            {"VOLTAGE", "voltage"},
                                            {"CURRENT", "current"},
                                            {"FREQUENCY", "frequency"},
                                            {"PERIODS", "periods"},
                                            {"IMPEDANCE_ABSOLUTE", "|impedance|"},
                                            {"PHASE", "phase"},
                                            {"IMPEDANCE_ERROR", "impedance error"},
                                            {"PHASE_ERROR", "phase error"},
                                            {"IMPEDANCE_DRIFT", "impedance drift"},
                                            {"PHASE_DRIFT", "phase drift"},
                                            {"DC", "dc"},
                                            {"AMPLITUDE", "amplitude"},
                                            {"GAIN", "gain"},
                                            {"FILTER", "filter"},
                                            {"THD", "thd"},
                                            {"DRIFT", "drift"},
                                            {"SHUNT", "shunt"},
                                            {"BANDWITH", "bandwith"},
                                            {"WAVE_ID", "wave_id"},
                                            {"WAVE_SIZE", "wave_size"},
                                        });
}

// The attributes mostly match those of TrackNames, but not one to one: PHASE is PHASE_RAD here, DC
// and AMPLITUDE have no entry, and FILTER_HZ exists only here. Looking up a unit by the attribute
// name of a track therefore fails for PHASE, DC and AMPLITUDE.
void addUnitNames(py::module_& m) {
    // The ohm sign must reach the getter as UTF-8, the bytes E2 84 A6, since py::str decodes it
    // that way; the compiler's execution character set has to be UTF-8. In Python it does not
    // compare equal to the Greek omega U+03A9 unless the strings are normalised.
    addTextConstants<UnitNamesWrapper>(
        m, "UnitNames", "Constants for the unit names used in datasets.",
        {
            {"TIME", "s"},        {"VOLTAGE", "V"},
            {"CURRENT", "A"},     {"FREQUENCY", "Hz"},
            {"PERIODS", ""},      {"IMPEDANCE_ABSOLUTE", "\u2126"},  // the ohm sign, not the Greek omega
            {"PHASE_RAD", "rad"}, {"IMPEDANCE_ERROR", ""},
            {"PHASE_ERROR", ""},  {"IMPEDANCE_DRIFT", ""},
            {"PHASE_DRIFT", ""},  {"GAIN", ""},
            {"FILTER", ""},       {"FILTER_HZ", "Hz"},
            {"THD", "%"},         {"DRIFT", "1/period"},
            {"SHUNT", ""},        {"BANDWITH", ""},
            {"WAVE_ID", ""},      {"WAVE_SIZE", ""},
        });
}

// Exposes the flags as plain integers rather than through addEnum, because members of enum.Enum do
// not support the | operator. Integers can be combined in Python, as in USE_SSL |
// SKIP_SSL_HOSTNAME_MATCHING, and the result is again an int.
void addConnectionFlags(py::module_& m) {
    using Flags = VorlanLinkConnectionFlags;
    // Like TextConstant but with a number and an optional docstring; a null doc marks a flag whose
    // name has to speak for itself.
    struct Flag {
        const char* name;
        std::uint32_t value;
        const char* doc;
    };
    // The numbers come from VorlanLinkConnectionFlags and are not repeated here, so Python follows
    // a change of the C++ constants after a rebuild. The array is local and is gone when the
    // function returns.
    const Flag flags[] = {
        {"NONE", Flags::NONE, nullptr},
        {"USE_SSL", Flags::USE_SSL, nullptr},
        {"SKIP_SSL_CERT_VALIDATION", Flags::SKIP_SSL_CERT_VALIDATION, "Skip every TLS certificate check."},
        {"SKIP_SSL_HOSTNAME_MATCHING", Flags::SKIP_SSL_HOSTNAME_MATCHING,
         "Skip only the check of the host name in the certificate."},
        {"SSL_DO_NOT_USE_SYSTEM_CAS", Flags::SSL_DO_NOT_USE_SYSTEM_CAS,
         "Do not trust the certificate authorities supplied by the operating system."},
        {"IGNORE_PROTOCOL_MISMATCH", Flags::IGNORE_PROTOCOL_MISMATCH, nullptr},
        {"SSL_VERIFY_CUSTOM_HOSTNAME", Flags::SSL_VERIFY_CUSTOM_HOSTNAME,
         "Validate the server certificate against TlsConfiguration.certificate_hostname instead of the host used "
         "to connect, for connecting by IP address or another DNS name while the certificate is issued to a "
         "different (for example mDNS) name. When that host name is empty, the connection host is used instead. "
         "SKIP_SSL_HOSTNAME_MATCHING takes precedence: with both set, the host name is not checked and the custom "
         "host name only serves as the TLS server name indication."},
    };
    py::class_<VorlanLinkConnectionFlagsWrapper> holder(m, "VorlanLinkConnectionFlags",
                                                        "Flags for the VorlanLink connection.");
    for (const Flag& flag : flags) {
        // A copy for the lambda to own, for the same reason as in addTextConstants: the getter is
        // called long after the array has ceased to exist.
        std::uint32_t value = flag.value;
        auto getter = [value](const py::object&) { return value; };
        // The docstring is passed as an extra argument only when there is one. NONE, USE_SSL and
        // IGNORE_PROTOCOL_MISMATCH take the other branch and are registered without it.
        if (flag.doc != nullptr) {
            holder.def_property_readonly_static(flag.name, getter, flag.doc);
        } else {
            holder.def_property_readonly_static(flag.name, getter);
        }
    }
}

}  // namespace

// Run once per module, and before any binding that uses one of these enums as a default argument:
// pybind11 converts defaults to Python objects when the function is defined, which fails for a
// type not yet registered. The calls below do not depend on each other. An exception in one of
// them ends the import.
void init_enums(py::module_& m) {
    addEnum<Setting::Type>(m, "SettingType", "Type of a setting's value.",
                           {
                               {"UNINITIALIZED", Setting::Type::UNINITIALIZED, "Uninitialised setting."},
                               {"BOOL", Setting::Type::BOOL, "Boolean setting."},
                               {"INT", Setting::Type::INT, "Integer setting."},
                               {"DOUBLE", Setting::Type::DOUBLE, "Double-precision floating-point setting."},
                               {"STRING", Setting::Type::STRING, "String setting."},
                           });
    // Rows without a third entry, so only the class has a docstring. JobStatusDetailEnum below is
    // a separate class: its members never compare equal to these, even where the numbers coincide.
    addEnum<JobStatusEnum>(m, "JobStatusEnum", "Status of a job.",
                           {
                               {"UNKNOWN", JobStatusEnum::UNKNOWN},
                               {"PENDING", JobStatusEnum::PENDING},
                               {"RUNNING", JobStatusEnum::RUNNING},
                               {"FINISHED", JobStatusEnum::FINISHED},
                               {"FAILED", JobStatusEnum::FAILED},
                               {"DELETED", JobStatusEnum::DELETED},
                           });
    addEnum<VorlanLinkConnectionStatusEnum>(m, "VorlanLinkConnectionStatusEnum", "Status of the connection.",
                                            {
                                                {"DISCONNECTED", VorlanLinkConnectionStatusEnum::DISCONNECTED},
                                                {"CONNECTED", VorlanLinkConnectionStatusEnum::CONNECTED},
                                            });
    using Detail = JobStatusDetailEnum;
    // The alias only shortens the rows; the Python class takes its name from the string, so
    // renaming the alias has no effect outside this function.
    addEnum<Detail>(m, "JobStatusDetailEnum", "The status of a job in more detail.",
                    {
                        {"NOT_FINISHED", Detail::NOT_FINISHED},
                        {"RUN_TO_COMPLETION", Detail::RUN_TO_COMPLETION},
                        {"NOT_CONNECTED", Detail::NOT_CONNECTED},
                        {"FAILED_TO_CREATE", Detail::FAILED_TO_CREATE},
                        {"CANCELLED_BEFORE_RUN", Detail::CANCELLED_BEFORE_RUN},
                        {"STOPPED_BY_USER", Detail::STOPPED_BY_USER},
                        {"FUNCTIONAL_LIMIT_OCCURRED", Detail::FUNCTIONAL_LIMIT_OCCURRED},
                        {"SAFETY_LIMIT_OCCURRED", Detail::SAFETY_LIMIT_OCCURRED},
                        {"CONNECTION_LOSS", Detail::CONNECTION_LOSS},
                        {"RUNTIME_ERROR", Detail::RUNTIME_ERROR},
                    });
    // The members keep their long C++ names, so Python code writes
    // QueueStopModeEnum.QUEUE_STOP_MODE_FLUSH.
    addEnum<QueueStopModeEnum>(
        m, "QueueStopModeEnum", "What happens to the queued jobs when the stop criterion is met.",
        {
            {"QUEUE_STOP_MODE_FLUSH", QueueStopModeEnum::QUEUE_STOP_MODE_FLUSH, "Flush all the following jobs."},
            {"QUEUE_STOP_MODE_CONTINUE", QueueStopModeEnum::QUEUE_STOP_MODE_CONTINUE,
             "Continue with the following job."},
        });
    addEnum<PotentiostatCoupling>(
        m, "PotentiostatCoupling", "The feedback mode.",
        {
            {"POTENTIOSTATIC", PotentiostatCoupling::POTENTIOSTATIC, "Voltage feedback."},
            {"GALVANOSTATIC", PotentiostatCoupling::GALVANOSTATIC, "Current feedback."},
            {"FRA_PROBE", PotentiostatCoupling::FRA_PROBE, "Internal feedback, to be used together with an FRA probe."},
        });
    // The docstrings are what a Python user sees of the three modes, so they must follow any
    // change in how the correction works. Calling FULL the default is description only: neither
    // its place in the list nor this call sets a default.
    addEnum<DriftCorrection>(
        m, "DriftCorrection", "How much drift correction an impedance measurement applies.",
        {
            {"FULL", DriftCorrection::FULL,
             "Both estimators: a spectral matched filter at exactly one recorded period and a regression over the "
             "period means above it. The default."},
            {"DC_ONLY", DriftCorrection::DC_ONLY,
             "Only the regression over the period means, nothing at one recorded period: for a sample driven into "
             "its nonlinearity, where the unexcited bins carry distortion rather than drift."},
            {"OFF", DriftCorrection::OFF,
             "No correction: the drift is still estimated and reported per path, but nothing is subtracted from the "
             "measured lines."},
        });
    // Registered with DC first: the kind every user may run leads the list, the kinds for service
    // follow. Each member's docstring gives the text a calibration job sends for it.
    using Calibration = CalibrationTypesEnum;
    // The quoted texts are copies for the reader of the help, not used for sending anything. If
    // the text sent for a type changes, its docstring has to be changed by hand.
    addEnum<Calibration>(m, "CalibrationTypesEnum", "Type of a calibration.",
                         {
                             {"DC", Calibration::DC, "Perform a full DC calibration."},
                             {"MAIN_SHUNTS_DC", Calibration::MAIN_SHUNTS_DC, "Sent as \"main_shunts_dc\"."},
                             {"EXTERNAL_POTENTIOSTAT_DC", Calibration::EXTERNAL_POTENTIOSTAT_DC,
                              "Sent as \"external_potentiostat_dc\"."},
                             {"DUMP", Calibration::DUMP, "Sent as \"dump\"."},
                             {"LOAD", Calibration::LOAD, "Sent as \"load\"."},
                             {"FILTER", Calibration::FILTER, "Sent as \"filter\"."},
                             {"GAIN", Calibration::GAIN, "Sent as \"gain\"."},
                             {"TBX_FILTER", Calibration::TBX_FILTER, "Sent as \"tbx_filter\"."},
                             {"TBX_GAIN", Calibration::TBX_GAIN, "Sent as \"tbx_gain\"."},
                             {"TBX8_FILTER", Calibration::TBX8_FILTER, "Sent as \"tbx8_filter\"."},
                             {"TBX8_GAIN", Calibration::TBX8_GAIN, "Sent as \"tbx8_gain\"."},
                             {"TBX8_DC_GAIN", Calibration::TBX8_DC_GAIN, "Sent as \"tbx8_dc_gain\"."},
                             {"VOLTAGE_RANGE", Calibration::VOLTAGE_RANGE, "Sent as \"voltage_range\"."},
                             {"SHUNT_OPEN", Calibration::SHUNT_OPEN, "Sent as \"shunt_open\"."},
                             {"SHUNT_LOAD", Calibration::SHUNT_LOAD, "Sent as \"shunt_load\"."},
                             {"SHUNT_SHORT", Calibration::SHUNT_SHORT, "Sent as \"shunt_short\"."},
                             {"SHUNT_REFERENCE", Calibration::SHUNT_REFERENCE, "Sent as \"shunt_reference\"."},
                             {"MAIN_VOLTAGE_RANGE", Calibration::MAIN_VOLTAGE_RANGE, "Sent as \"main_voltage_range\"."},
                             {"MAIN_SHUNT_OPEN", Calibration::MAIN_SHUNT_OPEN, "Sent as \"main_shunt_open\"."},
                             {"MAIN_SHUNT_LOAD", Calibration::MAIN_SHUNT_LOAD, "Sent as \"main_shunt_load\"."},
                             {"MAIN_SHUNT_SHORT", Calibration::MAIN_SHUNT_SHORT, "Sent as \"main_shunt_short\"."},
                             {"REFERENCE_ADC", Calibration::REFERENCE_ADC, "Sent as \"reference_adc\"."},
                         });
    using CalibrationData = CalibrationDataTypeEnum;
    // UNDEFINED is a member like the others, so a script can test for it by identity instead of
    // expecting None.
    addEnum<CalibrationData>(
        m, "CalibrationDataTypeEnum", "Data type of calibration data.",
        {
            {"UNDEFINED", CalibrationData::UNDEFINED, "No calibration data received yet."},
            {"FLOAT", CalibrationData::FLOAT, "A single float (\"float\")."},
            {"FLOAT_VECTOR", CalibrationData::FLOAT_VECTOR, "A list of floats (\"float_vector\")."},
            {"SPECTRA", CalibrationData::SPECTRA, "Complex values keyed by frequency (\"spectra\")."},
            {"STRING", CalibrationData::STRING, "A text (\"string\")."},
        });
    addEnum<ResourceTypeEnum>(m, "ResourceTypeEnum", "Type of a resource.",
                              {
                                  {"UNDEFINED", ResourceTypeEnum::UNDEFINED},
                                  {"FIRMWARE_UPDATE", ResourceTypeEnum::FIRMWARE_UPDATE},
                                  {"WAVE", ResourceTypeEnum::WAVE},
                                  {"CALIB_MESH", ResourceTypeEnum::CALIB_MESH},
                                  {"VORLAN_BINARY", ResourceTypeEnum::VORLAN_BINARY},
                                  {"DEBUG_INFO", ResourceTypeEnum::DEBUG_INFO},
                                  {"JOB_RESULT", ResourceTypeEnum::JOB_RESULT},
                              });
    // Needs its own function because its rows come from ERROR_CODE_NAMES rather than from a list
    // written here.
    addErrorCodes(m);

    // These three create ordinary pybind11 classes, not enums: their attributes are plain str and
    // int values, so they can be used directly as keys or numbers without .value.
    addTrackNames(m);
    addUnitNames(m);
    addConnectionFlags(m);

    addEnum<WorkstationModeEnum>(m, "WorkstationModeEnum",
                                 "Operating mode of the QN4: whether it can be used normally or is in recovery mode "
                                 "for resetting settings.",
                                 {
                                     {"NORMAL", WorkstationModeEnum::NORMAL},
                                     {"RECOVERY", WorkstationModeEnum::RECOVERY},
                                     {"FAILSAFE", WorkstationModeEnum::FAILSAFE},
                                     {"EMULATION", WorkstationModeEnum::EMULATION},
                                 });
    // The order of the rows gives no ranking in Python: enum.Enum defines no < operator, so
    // LogSeverityEnum.DEBUG < LogSeverityEnum.WARNING raises TypeError. A script that filters by
    // severity has to compare the .value numbers, which are those of the C++ enum.
    addEnum<LogSeverityEnum>(m, "LogSeverityEnum", "Severity of a log message.",
                             {
                                 {"DEBUG", LogSeverityEnum::DEBUG},
                                 {"MESSAGE", LogSeverityEnum::MESSAGE},
                                 {"WARNING", LogSeverityEnum::WARNING},
                                 {"CRITICAL_ERROR", LogSeverityEnum::CRITICAL_ERROR},
                             });
    using Event = EventTypeEnum;
    // The EIS variants are members of their own, not aliases: a comparison with LIVE_DATA_HEADER
    // does not match LIVE_DATA_HEADER_EIS. Note the singular in LIVE_DATA_ROW_EIS beside the
    // plural LIVE_DATA_ROWS.
    addEnum<Event>(m, "EventTypeEnum",
                   "Type of an event sent by the QN4. VorlanLinkEventHandler.get_type returns it: it tells for which "
                   "event a handler from one of the handler factories was registered.",
                   {
                       {"UNKNOWN", Event::UNKNOWN},
                       {"JOB_STATUS_UPDATE", Event::JOB_STATUS_UPDATE},
                       {"MESSAGE_FROM_JOB", Event::MESSAGE_FROM_JOB},
                       {"MESSAGE_FROM_SERVER", Event::MESSAGE_FROM_SERVER},
                       {"JOB_DONE", Event::JOB_DONE},
                       {"LIVE_DATA_HEADER", Event::LIVE_DATA_HEADER},
                       {"LIVE_DATA_HEADER_EIS", Event::LIVE_DATA_HEADER_EIS},
                       {"LIVE_DATA_ROWS", Event::LIVE_DATA_ROWS},
                       {"LIVE_DATA_ROW_EIS", Event::LIVE_DATA_ROW_EIS},
                       {"LIVE_DATA_WAVES", Event::LIVE_DATA_WAVES},
                       {"LIVE_DATA_FINISHED", Event::LIVE_DATA_FINISHED},
                   });
}

}  // namespace vorlan_python
