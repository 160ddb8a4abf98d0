#pragma once
// The list members of the hardware structures (paths, ranges, channels, ...) as Python lists of
// live views: setting an attribute of an item changes the stored element.
//
// A view points into the vector's storage, so a change of the vector (a new list assigned, a
// channel added, duplicates removed) would leave it pointing at freed memory. Before such a change,
// a vector that has live views hands its storage, elements in place, to the generation record
// those views hold; the views go on reading and writing those detached elements, and the storage
// goes when the last of them does. A vector without live views is changed in place at no cost.
// Every view also keeps the object that owns the vector alive. Call with the interpreter lock held.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vorlan_python {

namespace detail {

// The generation record of the vector at `key`, as the Python object the views keep alive; a new
// one holding `owner` when the vector has no live views.
pybind11::object listGeneration(const void* key, pybind11::handle owner);
bool listHasViews(const void* key);
// Hands `storage` to the current generation of `key`, which then no longer belongs to the vector.
void retireListGeneration(const void* key, std::shared_ptr<void> storage);

}  // namespace detail

// A new list of views of the elements of `items`, which `owner` (a Python object) holds.
template <class T>
pybind11::typing::List<T> elementViews(std::vector<T>& items, pybind11::handle owner) {
    namespace py = pybind11;
    py::object generation = detail::listGeneration(&items, owner);
    py::typing::List<T> views;
    for (T& item : items) {
        py::object view = py::cast(&item, py::return_value_policy::reference);
        // A view of this element may be alive already (it is then the same object); it holds
        // this generation since it was made.
        if (view.ref_count() == 1) {
            py::detail::keep_alive_impl(view, generation);
        }
        views.append(std::move(view));
    }
    return views;
}

// Before `items` is replaced: its live views keep the old elements; the vector is left empty.
template <class T>
void detachViews(std::vector<T>& items) {
    if (!detail::listHasViews(&items)) return;
    auto old = std::make_shared<std::vector<T>>(std::move(items));
    items.clear();
    detail::retireListGeneration(&items, std::move(old));
}

// Before `items` is changed in place (grown, shortened): its live views keep the old elements and
// the vector keeps equal values in storage of its own.
template <class T>
void detachViewsKeepingValues(std::vector<T>& items) {
    if (!detail::listHasViews(&items)) return;
    auto old = std::make_shared<std::vector<T>>(std::move(items));
    items = *old;
    detail::retireListGeneration(&items, std::move(old));
}

// A read-write list property of `Owner` over its member `member`, with live item views.
template <class Owner, class T>
void defListProperty(pybind11::class_<Owner>& cls, const char* name, std::vector<T> Owner::*member, const char* doc) {
    namespace py = pybind11;
    cls.def_property(
        name, [member](py::object self) { return elementViews(self.cast<Owner&>().*member, self); },
        [member](Owner& self, std::vector<T> values) {
            detachViews(self.*member);
            self.*member = std::move(values);
        },
        doc);
}

}  // namespace vorlan_python
