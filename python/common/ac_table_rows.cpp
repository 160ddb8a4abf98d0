#include "common/ac_table_rows.hpp"

namespace vorlan_python {

std::unordered_map<const void*, std::vector<AttachedRow*>>& attachedRows() {
    // Never destroyed: rows may still be released while the interpreter shuts down.
    static auto* registry = new std::unordered_map<const void*, std::vector<AttachedRow*>>();
    return *registry;
}

void detachRows(const void* table) {
    auto& registry = attachedRows();
    auto found = registry.find(table);
    if (found == registry.end()) return;
    const std::vector<AttachedRow*> items = std::move(found->second);
    registry.erase(found);
    // Owners are dropped only after the walk: dropping one may run arbitrary Python code.
    std::vector<pybind11::object> owners;
    owners.reserve(items.size());
    for (AttachedRow* item : items) owners.push_back(item->detach());
}

}  // namespace vorlan_python
