/*
 * Gives Python the DC result: its tracks by dimension name or as one list of lists, its header and
 * column lookups, and the operations that append, copy or turn it back into a job. Track data
 * passes through trackList or trackLists and reaches Python as new lists, so a script that edits
 * them does not alter the dataset. The header is the exception, handed out as a reference that
 * keeps its dataset alive. DataSet has to be registered before this function runs, because the
 * class names it as its base.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "common/track_list.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "main/dc_job_rebuild.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

void init_dc_dataset(py::module_& m) {
    py::class_<DcDataset, DataSet, std::shared_ptr<DcDataset>> dc(m, "DcDataset");
    // The getter of a static property receives the class as its argument, which is not needed
    // here. The lambda returns by value, so a script works on a copy and cannot change the C++
    // constant. Compare with ==, not with "is", to detect an empty result.
    dc.def_property_readonly_static("EMPTY_TRACK", [](const py::object&) { return DcDataset::EMPTY_TRACK; });
    dc.def(py::init<>(), "\n    Class which contains DC data.\n");
    dc.def("get_dc_dimensions", &DcDataset::getDcDimensions,
           "\n    Get a list of all track dimension names\n\n    :returns: list with the names\n");
    dc.def(
        "get_dc_tracks",
        [](const DcDataset& d) {
            py::dict out;
            for (const auto& [key, track] : d.getDcTracks()) {
                // The key is turned into a Python string explicitly, and the whole track is
                // converted. A script that needs a single dimension does less work with
                // get_dc_track, which converts only the track asked for.
                out[py::str(key)] = trackList(track);
            }
            return out;
        },
        "\n    Get a dictionary with all tracks\n\n"
        "    Keys are a dimension and values are the data as a list of floats.\n"
        "    :returns: dictionary with the data\n");
    dc.def(
        "get_dc_track",
        [](const DcDataset& d, const std::string& dimension) { return trackList(d.getDcTrack(dimension)); },
        py::arg("dimension"),
        "\n    Get the data track by a dimension name\n\n"
        "    :param dimension: name of the dimension to search in columns\n"
        "    :returns: list of data points for the track :attr:`DcDataset.EMPTY_TRACK` if the dimension does not "
        "exist\n");
    // The header is a member of the dataset and never moves, so a reference kept with its owner stays valid.
    dc.def("get_header", &DcDataset::getHeader, py::return_value_policy::reference_internal,
           "\n    Get the header object\n\n    :returns: header object\n");
    dc.def(
        "get_tracks", [](const DcDataset& d) { return trackLists(d.getTracks()); },
        "\n    Get all data tracks\n\n    :returns: list of lists containing the data points for the tracks\n");
    dc.def("get_row_count", &DcDataset::getRowCount,
           "\n    Get number of measured points\n\n    :returns: number of points\n");
    // The three lookups signal a miss with -1, which is a valid index in Python and selects the
    // last element of a list. A script has to test the result before it uses it on get_tracks.
    dc.def("index_of", &DcDataset::indexOf, py::arg("column_header"),
           "\n    Get the index of the column by a header object\n\n"
           "    :param column_header: name of the header to search\n    :returns: index or -1 if not found\n");
    dc.def("index_of_dimension", &DcDataset::indexOfDimension, py::arg("dimension_name"),
           "\n    Get the index of the column by a dimension name\n\n"
           "    :param dimension_name: name of the dimension to search in columns\n"
           "    :returns: index or -1 if not found\n");
    dc.def("index_of_urn", &DcDataset::indexOfUrn, py::arg("urn"),
           "\n    Get the index of the column by a urn\n\n"
           "    :param urn: urn to search in columns\n    :returns: index or -1 if not found\n");
    // The library joins a snapshot when a dataset is appended to itself, so passing self is safe.
    dc.def("append", &DcDataset::append, py::arg("to_append"), py::arg("time_offset") = 0.0,
           "\n    Append a dataset by another.\n\n"
           "    :param to_append: dataset to be appended to the data\n"
           "    :param time_offset: additional offset for the time track\n"
           "    :returns: true if append was successful\n");
    // Copies rather than references into the list: append replaces and grows it.
    dc.def(
        "get_included_datasets", [](const DcDataset& d) { return d.getIncludedDatasets(); },
        "\n    Get included datasets\n\n"
        "    :returns: list with one dataset information record per included dataset, giving among others its type "
        "and number of rows\n");
    dc.def("recreate_original_job", &recreateOriginalDcJob,
           "\n    Recreate the original job that produced this dataset.\n\n"
           "    Automatically detects the job type from the dataset metadata and returns\n"
           "    the corresponding job object with the original parameters, metadata, and stop conditions.\n\n"
           "    :returns: the recreated job object, or None if the job type is unknown or parameters are missing\n");
    // Copies through the C++ copy constructor into a shared_ptr, the holder the class is
    // registered with. The result is a plain DcDataset, also when the source is an instance of a
    // Python subclass.
    dc.def("__copy__", [](const DcDataset& d) { return std::make_shared<DcDataset>(d); });
    // The memo dictionary can be ignored, since copy.deepcopy itself records the returned object
    // in it. A dataset that occurs twice in a copied container is therefore still copied once.
    dc.def("__deepcopy__", [](const DcDataset& d, const py::dict&) { return std::make_shared<DcDataset>(d); });
}

}  // namespace vorlan_python
