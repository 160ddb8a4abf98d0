/*
 * Keeps the device settings in a hash map by name. The two lookups differ on a missing name: the
 * mutable one inserts, the read-only one answers with a shared constant.
 */
#include "json_common/settings/settings_set.hpp"

#include <algorithm>

const Setting SettingsSet::DUMMY{};

SettingsSet::SettingsSet(const std::vector<std::pair<std::string_view, Setting>>& settings) {
    for (const auto& [name, setting] : settings) settings_.try_emplace(std::string(name), setting);
}

Setting& SettingsSet::operator[](std::string_view name) {
    auto it = settings_.find(name);
    // Emplacing without a value makes a default Setting. References handed out earlier stay valid,
    // since an unordered_map keeps its elements in place when it grows.
    if (it == settings_.end()) it = settings_.try_emplace(std::string(name)).first;
    return it->second;
}

const Setting& SettingsSet::operator[](std::string_view name) const {
    auto it = settings_.find(name);
    return it == settings_.end() ? DUMMY : it->second;
}

bool SettingsSet::allSuccessfullyUpdated() const {
    return std::all_of(settings_.begin(), settings_.end(),
                       [](const auto& entry) { return entry.second.successfullyUpdated(); });
}
