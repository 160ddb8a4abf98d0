#pragma once
// A track of a dataset as Python receives it: a new list of floats, built straight from the
// dataset's own storage. Going through a copy of the column first would double the work of a long
// track for nothing, since the list copies every value anyway.

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include <cstddef>
#include <vector>

namespace vorlan_python {

using TrackList = pybind11::typing::List<double>;

inline TrackList trackList(const std::vector<double>& track) {
    TrackList list(track.size());
    for (std::size_t i = 0; i < track.size(); ++i) {
        PyObject* value = PyFloat_FromDouble(track[i]);
        if (value == nullptr) throw pybind11::error_already_set();
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), value);
    }
    return list;
}

// Several tracks as a list of such lists.
inline pybind11::typing::List<TrackList> trackLists(const std::vector<std::vector<double>>& tracks) {
    pybind11::typing::List<TrackList> lists(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        PyList_SET_ITEM(lists.ptr(), static_cast<Py_ssize_t>(i), trackList(tracks[i]).release().ptr());
    }
    return lists;
}

}  // namespace vorlan_python
