#pragma once
// The description of one resource, a file stored on the workstation (a job result, a firmware
// update, a wave, ...).

#include <boost/describe/enum.hpp>
#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <string>

// The enumerator names double as path segments of the resource requests.
enum class ResourceTypeEnum : std::int32_t {
    UNDEFINED = 0,
    FIRMWARE_UPDATE = 1,
    WAVE = 2,
    CALIB_MESH = 3,
    VORLAN_BINARY = 4,
    DEBUG_INFO = 5,
    JOB_RESULT = 6,
};
BOOST_DESCRIBE_ENUM(ResourceTypeEnum, UNDEFINED, FIRMWARE_UPDATE, WAVE, CALIB_MESH, VORLAN_BINARY, DEBUG_INFO,
                    JOB_RESULT)

enum class ResourceSubTypeEnum : std::int32_t {
    DEFAULT = 0,
    VORLAN_QRA = 1,
    VORLAN_QRB = 2,
    DATASET_DC = 3,
    DATASET_AC = 4,
};
BOOST_DESCRIBE_ENUM(ResourceSubTypeEnum, DEFAULT, VORLAN_QRA, VORLAN_QRB, DATASET_DC, DATASET_AC)

enum class ResourceCreatedByEnum : std::int32_t {
    CLIENT = 0,
    JOB = 1,
};
BOOST_DESCRIBE_ENUM(ResourceCreatedByEnum, CLIENT, JOB)

struct ResourceInfo {
    std::string resource_id;
    ResourceTypeEnum type = ResourceTypeEnum::UNDEFINED;
    ResourceSubTypeEnum sub_type = ResourceSubTypeEnum::DEFAULT;
    ResourceCreatedByEnum created_by = ResourceCreatedByEnum::CLIENT;
    std::string job_id;  // the job that created the resource
    std::string name;
    std::string created;  // time stamps as the workstation writes them; not parsed
    std::string updated;
    std::uint64_t size = 0;  // content bytes as the workstation reports them
    // The resource's own header (a job result's header describes its data); empty when none was
    // sent. Copies share it, so it must not change once read.
    std::shared_ptr<boost::json::value> header;
};

// Ten members in declaration order; enumerations by name (an unknown value as the name of the
// enumerator 0); "header" null when there is none.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ResourceInfo& info);

// Lenient except for "size": a number that is negative or not whole throws
// boost::system::system_error (not_exact); a missing or non-number "size" reads as 0.
ResourceInfo tag_invoke(boost::json::value_to_tag<ResourceInfo>, const boost::json::value& in);
