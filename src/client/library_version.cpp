#include "client/library_version.hpp"

#include "json_common/protocol/protocol_version.hpp"

// Written by the build outside src/, so it is found on the include path, not spelled from src/.
#include <library_version_config.hpp>

namespace {

constexpr const char* VERSION = VORLAN_LINK_VERSION_TEXT;
constexpr const char* BUILD_ID = VORLAN_LINK_BUILD_ID;
constexpr const char* GIT_REVISION = VORLAN_LINK_GIT_REVISION;
constexpr const char* BRANCH = VORLAN_LINK_BRANCH;
constexpr int PROTOCOL_VERSION = 12;
constexpr const char* PROTOCOL_VERSION_TEXT = "12";

// The version we report and the one the upgrade request announces must never drift apart.
static_assert(PROTOCOL_VERSION == static_cast<int>(ProtocolVersion::library()));

}  // namespace

std::string LibraryVersion::getVersion() {
    return VERSION;
}

std::string LibraryVersion::getBuildId() {
    return BUILD_ID;
}

std::string LibraryVersion::getGitRevision() {
    return GIT_REVISION;
}

std::string LibraryVersion::getBranch() {
    return BRANCH;
}

std::string LibraryVersion::getProtocolVersionString() {
    return PROTOCOL_VERSION_TEXT;
}

int LibraryVersion::getProtocolVersion() {
    return PROTOCOL_VERSION;
}
