#pragma once
// Files held by the workstation, over the session's public interface: every operation blocks
// until its requests are answered, and a type without a wire name sends nothing and fails with
// TYPE_NAME_UNKNOWN. The session's members of the same names forward here; their comments say
// what each one does.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json_common/logging/error_object.hpp"
#include "session/resource.hpp"

class LinkJsonSession;

namespace ResourceOperations {

std::expected<Resource, ErrorObject> createResource(LinkJsonSession& session, ResourceTypeEnum type,
                                                    std::string_view name);
std::expected<Resource, ErrorObject> createResourceFromFile(LinkJsonSession& session, ResourceTypeEnum type,
                                                            const std::filesystem::path& path, std::string_view name);
ErrorObject appendToResource(LinkJsonSession& session, const Resource& resource, const std::vector<char>& data);
ErrorObject retrieveResource(LinkJsonSession& session, const Resource& resource, std::vector<char>& out,
                             std::size_t limit, std::size_t offset);
ErrorObject retrieveFullResource(LinkJsonSession& session, Resource& resource, std::string& out, std::size_t limit);
ErrorObject downloadResourceToFile(LinkJsonSession& session, const Resource& resource,
                                   const std::filesystem::path& path);
ErrorObject deleteResource(LinkJsonSession& session, const Resource& resource);
std::expected<std::vector<Resource>, ErrorObject> getResourceList(LinkJsonSession& session, ResourceTypeEnum type);
ErrorObject getUpdatedResourceInfo(LinkJsonSession& session, Resource& resource);

}  // namespace ResourceOperations
