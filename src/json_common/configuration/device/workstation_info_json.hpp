#pragma once
// The identity and operating mode of a workstation: the answer to the identification request.

#include <boost/describe/enum.hpp>
#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>

// Whether the workstation can be used normally or runs in a special mode (recovery resets its
// settings, for instance).
enum class WorkstationModeEnum : std::int32_t {
    NORMAL = 0,
    RECOVERY = 1,
    FAILSAFE = 2,
    EMULATION = 1000,
};
BOOST_DESCRIBE_ENUM(WorkstationModeEnum, NORMAL, RECOVERY, FAILSAFE, EMULATION)

struct WorkstationInfo {
    std::uint64_t protocol_version = 0;
    std::string serial_number;
    std::string model_name;
    std::string firmware_version;
    std::string firmware_build_id;
    std::string cpu_card_uuid;
    std::string system_mac;
    std::string system_name;
    WorkstationModeEnum mode = WorkstationModeEnum::NORMAL;

    friend bool operator==(const WorkstationInfo&, const WorkstationInfo&) = default;
};

// Nine members in declaration order; "mode" is the enumerator name, or the bare number for a
// value outside the enumeration.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const WorkstationInfo& info);

// Never throws: a value that is not an object gives the default record; "protocol_version" counts
// only as a positive whole number within the signed 64-bit range; "mode" only as one of the four
// names; the texts only as JSON strings.
WorkstationInfo tag_invoke(boost::json::value_to_tag<WorkstationInfo>, const boost::json::value& in);
