#pragma once
// A file held by the workstation: a firmware update, a wave, a calibration mesh, a binary file,
// debug information or a job's result. The value is a snapshot of what the workstation last said
// about it; only a refresh through the session replaces it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "json_common/resources/resourceinfo_json.hpp"

class Resource {
public:
    // The most content bytes one "/append" request carries and one "/get" request asks for
    // (384 KiB, 524288 characters of base64).
    static constexpr std::size_t DATA_CHUNK_SIZE_LIMIT = 0x60000;

    // The empty Resource: no id, every field empty or zero.
    Resource() = default;
    explicit Resource(ResourceInfo&& info);
    // A resource known only by its id; the rest stays empty until it is refreshed.
    Resource(std::string resourceId, ResourceTypeEnum type);

    bool isValid() const noexcept { return !info.resource_id.empty(); }
    const std::string& getId() const noexcept { return info.resource_id; }
    ResourceTypeEnum getType() const noexcept { return info.type; }
    const std::string& getName() const noexcept { return info.name; }
    const std::string& getCreationDate() const noexcept { return info.created; }
    const std::string& getLastUpdatedDate() const noexcept { return info.updated; }
    std::uint64_t getSize() const noexcept { return info.size; }

    // Read directly and replaced as a whole by the session.
    ResourceInfo info;
};
