/*
 * Builds a resource from a full record, or from an id and type alone.
 */
#include "session/resource.hpp"

#include <utility>

Resource::Resource(ResourceInfo&& info) : info(std::move(info)) {}

Resource::Resource(std::string resourceId, ResourceTypeEnum type) {
    info.resource_id = std::move(resourceId);
    info.type = type;
}
