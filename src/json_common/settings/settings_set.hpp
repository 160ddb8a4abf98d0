#pragma once
// The device settings by name. Iteration follows the hash map's own order; nothing relies on it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json_common/settings/setting.hpp"

class SettingsSet {
    // Lets lookups by std::string_view avoid building a std::string; the hash equals
    // std::hash<std::string> for the same text.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };

public:
    using Map = std::unordered_map<std::string, Setting, NameHash, std::equal_to<>>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    // What the read-only lookup answers for a name the set does not hold (UNINITIALIZED).
    static const Setting DUMMY;

    SettingsSet() = default;
    // Inserted in order; of several pairs with the same name the first one stays.
    explicit SettingsSet(const std::vector<std::pair<std::string_view, Setting>>& settings);

    // Inserts an UNINITIALIZED setting when the name is missing.
    Setting& operator[](std::string_view name);
    // Never inserts: a missing name gives DUMMY.
    const Setting& operator[](std::string_view name) const;

    iterator begin() noexcept { return settings_.begin(); }
    iterator end() noexcept { return settings_.end(); }
    const_iterator begin() const noexcept { return settings_.begin(); }
    const_iterator end() const noexcept { return settings_.end(); }
    const_iterator cbegin() const noexcept { return settings_.cbegin(); }
    const_iterator cend() const noexcept { return settings_.cend(); }

    std::size_t size() const noexcept { return settings_.size(); }

    // True when every setting took effect on the device; true for an empty set.
    bool allSuccessfullyUpdated() const;

private:
    Map settings_;
};
