/*
 * Tracks which vectors have live Python views, in a table from vector address to a record owned by
 * a Python capsule. The views keep the capsule alive, so the record goes with the last of them and
 * takes its table entry along. Retiring a record cuts it from the address and gives it the old
 * storage to hold.
 */
#include "main/hardware_list_views.hpp"

#include <unordered_map>

namespace py = pybind11;

namespace vorlan_python::detail {

namespace {

struct ListGeneration {
    const void* key = nullptr;  // null once retired
    py::object owner;
    std::shared_ptr<void> retired;
    PyObject* capsule = nullptr;  // borrowed: the capsule owns this record
};

// Vector address to its current generation. Touched only with the interpreter lock held (the
// module declares no free-threading support).
std::unordered_map<const void*, ListGeneration*>& generations() {
    // Never destroyed, so a capsule freed late in shutdown still finds the table.
    static auto* table = new std::unordered_map<const void*, ListGeneration*>();
    return *table;
}

void releaseGeneration(void* pointer) {
    auto* generation = static_cast<ListGeneration*>(pointer);
    // A retired record must not erase by address: a newer generation may be registered there.
    if (generation->key != nullptr) {
        generations().erase(generation->key);
    }
    delete generation;
}

}  // namespace

py::object listGeneration(const void* key, py::handle owner) {
    auto& table = generations();
    if (auto found = table.find(key); found != table.end()) {
        return py::reinterpret_borrow<py::object>(found->second->capsule);
    }
    auto record = std::make_unique<ListGeneration>();
    record->key = key;
    record->owner = py::reinterpret_borrow<py::object>(owner);
    // The unique_ptr lets go only once the capsule exists, so a throwing constructor leaks
    // nothing.
    py::capsule capsule(record.get(), &releaseGeneration);
    ListGeneration* generation = record.release();
    // A counted reference here would keep the capsule, and with it the record, alive forever.
    generation->capsule = capsule.ptr();
    table.emplace(key, generation);
    return capsule;
}

bool listHasViews(const void* key) {
    return generations().contains(key);
}

void retireListGeneration(const void* key, std::shared_ptr<void> storage) {
    auto& table = generations();
    auto found = table.find(key);
    if (found == table.end()) return;
    ListGeneration* generation = found->second;
    table.erase(found);
    generation->key = nullptr;
    generation->retired = std::move(storage);
}

}  // namespace vorlan_python::detail
