// The impedance side of the results for Python: the live-data header with its impedance, path and
// potentiostat parts, the live-data rows and wave fragments, and the impedance dataset with its
// views.

#include <pybind11/complex.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ac_job_binding.hpp"
#include "common/track_list.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/ac/live_data/livedataroweis.hpp"
#include "jobs/dataset/ac/live_data/livedatawaveseis.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"
#include "main/eis_views.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// One number per dataset address, set by noteAppend and read through appendCount; each handle is
// given the number that was current when it was made. Entries are not removed when a dataset goes
// away, so a new dataset at the same address starts with the old number, which handleOf simply
// takes as its starting value. The map has no lock of its own, so callers must hold the
// interpreter lock.
std::unordered_map<const EisDataset*, std::uint64_t>& appendCounts() {
    // Never destroyed: handles may still be released while the interpreter shuts down.
    static auto* counts = new std::unordered_map<const EisDataset*, std::uint64_t>();
    return *counts;
}

// ---- header equality: what the parts denote, not their names ----

bool samePath(const PathDataHeader& a, const PathDataHeader& b) {
    // The uri and the columns decide. Name and polynomial are left out, so two headers of the same
    // path that differ only in the correction polynomial count as equal.
    return a.uri == b.uri && a.columns == b.columns;
}
// Follows the rule of samePath: same uri and same columns, with the polynomial left out of the
// comparison.
bool samePotentiostat(const PotentiostatDataHeader& a, const PotentiostatDataHeader& b) {
    return a.uri == b.uri && a.columns == b.columns;
}
// An impedance is identified by its two paths in their roles, so a/b differs from b/a. Its
// configured name and its columns take no part.
bool sameImpedance(const ImpedanceDataHeader& a, const ImpedanceDataHeader& b) {
    return a.numerator == b.numerator && a.denominator == b.denominator;
}

// Compares position by position, so the same parts in another order are not equal. Both lists must
// have the same length: the loop runs to the size of the first and indexes the second without a
// check. Two empty lists are equal.
template <class Header, class Same>
bool sameList(const std::vector<Header>& a, const std::vector<Header>& b, Same same) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) return false;
    }
    return true;
}

// Compares the four lists of parts of two impedance headers. The meta data columns and the
// measurement type are not looked at, unlike the comparison of the base class, which is about the
// columns alone.
bool sameEisHeader(const LiveDataHeaderEis& a, const LiveDataHeaderEis& b) {
    // The sizes have to be compared before the calls of sameList below, which would otherwise read
    // past the end of a shorter second list.
    if (a.impedances.size() != b.impedances.size() || a.paths.size() != b.paths.size() ||
        a.async_paths.size() != b.async_paths.size() || a.potentiostats.size() != b.potentiostats.size()) {
        return false;
    }
    return sameList(a.impedances, b.impedances, sameImpedance) && sameList(a.paths, b.paths, samePath) &&
           sameList(a.async_paths, b.async_paths, samePath) &&
           sameList(a.potentiostats, b.potentiostats, samePotentiostat);
}

// ---- views ----

bool sameTracks(const EisDataset::TrackMap& a, const EisDataset::TrackMap& b) {
    // The loop below tests only the left iterator for its end, so maps of different size must be
    // turned away first; otherwise the right iterator could run past its end.
    if (a.size() != b.size()) return false;
    // Walks both maps in step and pairs entries by position. This needs a map type that iterates
    // equal keys in the same order, as a sorted map does.
    for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
        // The entries are unwrapped with get() on both sides, just as they are before trackList
        // converts them, so what they refer to is compared.
        if (left->first != right->first || left->second.get() != right->second.get()) return false;
    }
    return true;
}

// The impedance name is left out, as in the header comparison, but here the track contents count
// too. Two views of different datasets are thus equal if their dimensions and tracks agree.
bool sameImpedanceView(const EisDataset::ImpedanceData& a, const EisDataset::ImpedanceData& b) {
    return a.numerator == b.numerator && a.denominator == b.denominator && sameTracks(a.tracks, b.tracks);
}

// Compares a path view with everything it carries: name, tracks, waves and the impedances that use
// the path. The nested impedance views go through sameImpedanceView, which does not lead back to
// paths, so the comparison always ends.
bool samePathView(const EisDataset::PathData& a, const EisDataset::PathData& b) {
    if (a.name != b.name || !sameTracks(a.tracks, b.tracks) || a.waves != b.waves) return false;
    // Equal sizes are the condition for the walk below, which advances two iterators but checks
    // only one for its end.
    if (a.impedances.size() != b.impedances.size()) return false;
    for (auto left = a.impedances.begin(), right = b.impedances.begin(); left != a.impedances.end(); ++left, ++right) {
        if (left->first != right->first || !sameImpedanceView(left->second, right->second)) return false;
    }
    return true;
}

// Potentiostat views have no name apart from the uri, so the uri and the tracks are all that is
// compared.
bool samePotentiostatView(const EisDataset::PotentiostatData& a, const EisDataset::PotentiostatData& b) {
    return a.uri == b.uri && sameTracks(a.tracks, b.tracks);
}

// These three labels go to the handles together with their views. They are spelled like the Python
// class names registered further down, so renaming a class means changing its label as well.
constexpr const char* IMPEDANCE = "ImpedanceData";
constexpr const char* PATH = "PathData";
constexpr const char* POTENTIOSTAT = "PotentiostatData";

// Creates the handle on the first call and returns that same one from then on. It is built without
// a dataset or an append number, so no append can outdate it. As pybind11 maps one C++ object to
// one living Python object, a script that holds a failed lookup can test it with "is" against
// EisDataset.INVALID_IMPEDANCE_DATA.
std::shared_ptr<ImpedanceHandle> invalidImpedance() {
    static const auto handle = std::make_shared<ImpedanceHandle>(EisDataset::INVALID_IMPEDANCE_DATA, IMPEDANCE);
    return handle;
}
// The counterpart for paths, with the same lifetime: one handle for the whole process, bound to
// the constant and not to any dataset.
std::shared_ptr<PathHandle> invalidPath() {
    static const auto handle = std::make_shared<PathHandle>(EisDataset::INVALID_PATH, PATH);
    return handle;
}
// The counterpart for potentiostats, returned by failed lookups and by the static property of the
// class alike.
std::shared_ptr<PotentiostatHandle> invalidPotentiostat() {
    static const auto handle = std::make_shared<PotentiostatHandle>(EisDataset::INVALID_POTENTIOSTAT, POTENTIOSTAT);
    return handle;
}

// A handle on `view` of `dataset`; the shared constants when the dataset answered with one.
std::shared_ptr<ImpedanceHandle> handleOf(const std::shared_ptr<EisDataset>& dataset,
                                          const EisDataset::ImpedanceData& view) {
    // A miss is recognised by the address of the constant, not by its content. The view therefore
    // has to arrive as the very reference the dataset returned; a copy made on the way would have
    // another address and pass for a real view.
    if (&view == &EisDataset::INVALID_IMPEDANCE_DATA) return invalidImpedance();
    // The handle gets the shared_ptr, so it can keep the dataset alive, and the append number of
    // this moment. If the number is 0 now and a later append sets it to 4, the two no longer
    // agree, and that marks the view as outdated.
    return std::make_shared<ImpedanceHandle>(dataset, appendCount(dataset.get()), view, IMPEDANCE);
}
// The overload for paths. The type of the view selects it, so the bindings below can write
// handleOf for each kind of view.
std::shared_ptr<PathHandle> handleOf(const std::shared_ptr<EisDataset>& dataset, const EisDataset::PathData& view) {
    if (&view == &EisDataset::INVALID_PATH) return invalidPath();
    return std::make_shared<PathHandle>(dataset, appendCount(dataset.get()), view, PATH);
}
std::shared_ptr<PotentiostatHandle> handleOf(const std::shared_ptr<EisDataset>& dataset,
                                             const EisDataset::PotentiostatData& view) {
    // Has to come before the handle is made: a view wrapped with a dataset would become outdated
    // by an append, while the shared constant stays usable.
    if (&view == &EisDataset::INVALID_POTENTIOSTAT) return invalidPotentiostat();
    return std::make_shared<PotentiostatHandle>(dataset, appendCount(dataset.get()), view, POTENTIOSTAT);
}
// Wraps an impedance view that was reached through a path view. Only the path handle is at hand
// there and not the dataset, so the new handle is made by the path handle instead of by handleOf.
// Misses are again told by address.
std::shared_ptr<ImpedanceHandle> innerImpedance(const PathHandle& path, const EisDataset::ImpedanceData& view) {
    if (&view == &EisDataset::INVALID_IMPEDANCE_DATA) return invalidImpedance();
    return path.inner(view, IMPEDANCE);
}

// Builds a dictionary with (numerator, denominator) tuples as keys and leaves the making of the
// values to the wrap function. The function is called only while the dictionary is being filled,
// so it may capture local references.
py::dict impedanceDict(const std::map<EisDataset::ImpedanceKey, EisDataset::ImpedanceData>& views,
                       const std::function<py::object(const EisDataset::ImpedanceData&)>& wrap) {
    py::dict out;
    // The view is bound by reference to the entry in the map. A copy made here would leave the
    // handle referring to a loop variable that is gone after this step.
    for (const auto& [key, view] : views) out[py::make_tuple(key.first, key.second)] = wrap(view);
    return out;
}

// What the three views share: their tracks by name, and equality with their own kind.
template <class Handle, class Same>
void defineTrackMethods(py::class_<Handle, std::shared_ptr<Handle>>& cls, Same same) {
    // Every method calls self.get() anew instead of keeping the view, so an outdated handle is
    // noticed at each use and not only at the first. The names are copied into a vector and come
    // in the order of the track map.
    cls.def(
        "get_track_names",
        [](const Handle& self) {
            std::vector<std::string> names;
            for (const auto& entry : self.get().tracks) names.push_back(entry.first);
            return names;
        },
        "\n    Get a list with all available track names\n\n    :returns: list with the track names\n");
    cls.def(
        "get_tracks",
        [](const Handle& self) {
            py::dict out;
            // Converts every track into a new Python list, so the dictionary remains usable after
            // an append, unlike the handle it came from.
            for (const auto& [name, track] : self.get().tracks) out[py::str(name)] = trackList(track.get());
            return out;
        },
        "\n    Get a dictionary with all tracks\n\n"
        "    Keys are dimensions and values are the data as a list of floats.\n\n"
        "    :returns: dictionary with the tracks\n");
    // One text serves both get_track and the index operator. The pointer need only last until the
    // definitions are done, because pybind11 keeps its own copy of the text.
    const char* trackDoc =
        "\n    Get a track by a track name\n\n"
        "    :param track_name: name of the track\n"
        "    :returns: list with the values, :attr:`EisDataset.EMPTY_TRACK` if the track does not exist\n";
    cls.def(
        "get_track", [](const Handle& self, const std::string& name) { return trackList(self.get().getTrack(name)); },
        py::arg("track_name"), trackDoc);
    // Indexing with an unknown name gives an empty list and no KeyError, since it uses the same
    // lookup as get_track. Use get_track_names to tell a missing track from an empty one.
    cls.def(
        "__getitem__", [](const Handle& self, const std::string& name) { return trackList(self.get().getTrack(name)); },
        py::pos_only(), trackDoc);
    // The comparison function is captured by value because the lambda outlives this call. Without
    // is_operator, comparing a view with an object of another type raises a TypeError instead of
    // giving False. Both sides go through get(), so an outdated view on either side raises an
    // error as well.
    cls.def(
        "__eq__", [same](const Handle& self, const Handle& other) { return same(self.get(), other.get()); },
        py::pos_only());
}

}  // namespace

// Returns 0 for a dataset that was never appended to. The lookup uses find and not the index
// operator, which would add an entry for every dataset that is merely read.
std::uint64_t appendCount(const EisDataset* dataset) {
    const auto& counts = appendCounts();
    const auto found = counts.find(dataset);
    return found == counts.end() ? 0 : found->second;
}

// Gives the dataset a new number, which outdates the handles made for it before. It has to be
// called after each change that rebuilds the views of a dataset, with the interpreter lock held.
void noteAppend(const EisDataset* dataset) {
    // One counter serves all datasets, so no number is given out twice. Appending to A, then B,
    // then A again yields 1, 2 and 3; with a counter per dataset, a new dataset at a reused
    // address could repeat a number that an old one had.
    static std::uint64_t appends = 0;
    // The counter is raised before it is stored, so the first number is 1, and 0 remains reserved
    // for datasets without an append.
    appendCounts()[dataset] = ++appends;
}

// Registers the classes in the order in which they build on each other; LiveDataHeader and DataSet
// must already be known, as they are bases here. Three ways of handing out data are used: header
// parts are references that keep their header alive, views are handles that notice an append, and
// everything else is copied. A new binding has to pick one of these by asking whether an append
// can replace the data.
void init_eis_dataset(py::module_& m) {
    // ---- header parts ----
    py::class_<PathDataHeader>(m, "PathDataHeader")
        .def("get_uri", [](const PathDataHeader& h) { return h.uri; })
        .def(
            "get_name", [](const PathDataHeader& h) { return h.name; },
            "\n    Get the dimension name of the path, for example ``voltage``\n\n"
            "    The name is the key of :meth:`vorlan_link.EisDataset.get_paths_data`. The order of\n"
            "    :meth:`vorlan_link.LiveDataHeaderEis.get_paths_data_headers` is the order of\n"
            "    :meth:`vorlan_link.LiveDataRowEis.get_paths_waves`, of "
            ":meth:`vorlan_link.LiveDataWavesEis.get_waves`\n"
            "    and of the ``path_index`` of :meth:`vorlan_link.EisDataset.get_wave_for_row`, so the name tells\n"
            "    which of those entries belongs to which path.\n\n"
            "    :returns: dimension name\n")
        .def(
            "get_columns", [](const PathDataHeader& h) -> const std::vector<ColumnHeader>& { return h.columns; },
            py::return_value_policy::reference_internal,
            "\n    Get the paths headers\n\n"
            "    These are the extracted headers from the live data header object.\n\n"
            "    :returns: object with the headers\n")
        .def(
            "get_polynomial", [](const PathDataHeader& h) -> const UserPolynomial& { return h.polynomial; },
            py::return_value_policy::reference_internal)
        .def("__eq__", [](const PathDataHeader& a, const PathDataHeader& b) { return samePath(a, b); });

    // The path names are copied, whereas get_columns builds a list whose elements refer to the
    // columns inside the header. Each element keeps the header alive, so the list may outlive the
    // script's own variable for it.
    py::class_<ImpedanceDataHeader>(m, "ImpedanceDataHeader")
        .def("get_numerator_path", [](const ImpedanceDataHeader& h) { return h.numerator; })
        .def("get_denominator_path", [](const ImpedanceDataHeader& h) { return h.denominator; })
        .def(
            "get_impedance_name", [](const ImpedanceDataHeader& h) { return h.impedance_name; },
            "\n    Get the human readable name of this impedance\n\n"
            "    This is the name the impedance was configured with. Impedances configured without one are\n"
            "    named after their two signal paths, \"numerator/denominator\", so the name is never empty\n"
            "    for a header that knows its paths, including headers read from files recorded before\n"
            "    impedances had names.\n\n"
            "    :returns: impedance name\n")
        .def(
            "get_columns", [](const ImpedanceDataHeader& h) -> const std::vector<ColumnHeader>& { return h.columns; },
            py::return_value_policy::reference_internal)
        .def("__eq__", [](const ImpedanceDataHeader& a, const ImpedanceDataHeader& b) { return sameImpedance(a, b); });

    // Without a class of its own, a header's potentiostats could not reach Python at all.
    py::class_<PotentiostatDataHeader>(m, "PotentiostatDataHeader")
        .def(
            "get_uri", [](const PotentiostatDataHeader& h) { return h.uri; },
            "\n    Get the uri of the potentiostat\n\n    :returns: uri, the identifier of "
            ":class:`vorlan_link.PotentiostatData`\n")
        .def(
            "get_columns",
            [](const PotentiostatDataHeader& h) -> const std::vector<ColumnHeader>& { return h.columns; },
            py::return_value_policy::reference_internal,
            "\n    Get the potentiostat's headers\n\n    :returns: object with the headers\n")
        .def(
            "get_polynomial", [](const PotentiostatDataHeader& h) -> const UserPolynomial& { return h.polynomial; },
            py::return_value_policy::reference_internal)
        .def("__eq__",
             [](const PotentiostatDataHeader& a, const PotentiostatDataHeader& b) { return samePotentiostat(a, b); });

    // The docstrings below are put together in temporary strings that die at the end of the
    // statement. That is enough, because pybind11 copies the text while the method is being
    // defined.
    const char* extracted = "    These are the extracted headers from the live data header object.\n\n";
    // The lists come back as new Python lists, but their elements refer to the parts stored in the
    // header, so the header's vectors must not grow or shrink while Python holds an element.
    // Nothing bound here changes them. The is_operator mark makes a comparison with a foreign type
    // give False, unlike the comparison of the single parts above, which raises a TypeError.
    py::class_<LiveDataHeaderEis, LiveDataHeader>(m, "LiveDataHeaderEis")
        .def(
            "get_impedances_headers", [](const LiveDataHeaderEis& h) -> const auto& { return h.impedances; },
            py::return_value_policy::reference_internal,
            (std::string("\n    Get the impedance headers\n\n") + extracted + "    :returns: object with the headers\n")
                .c_str())
        .def(
            "get_paths_data_headers", [](const LiveDataHeaderEis& h) -> const auto& { return h.paths; },
            py::return_value_policy::reference_internal,
            (std::string("\n    Get the paths data headers\n\n") + extracted +
             "    :returns: object with the headers\n")
                .c_str())
        .def(
            "get_async_paths_data_headers", [](const LiveDataHeaderEis& h) -> const auto& { return h.async_paths; },
            py::return_value_policy::reference_internal,
            "\n    Get the async headers\n\n    :returns: object with the headers\n")
        .def(
            "get_potentiostats_data_headers", [](const LiveDataHeaderEis& h) -> const auto& { return h.potentiostats; },
            py::return_value_policy::reference_internal,
            (std::string("\n    Get the potentiostats data headers\n\n") + extracted +
             "    :returns: object with the headers\n")
                .c_str())
        .def(
            "get_meta_data_header", [](const LiveDataHeaderEis& h) -> const auto& { return h.columns; },
            py::return_value_policy::reference_internal,
            (std::string("\n    Get the meta data headers\n\n") + extracted + "    :returns: object with the headers\n")
                .c_str())
        .def(
            "__eq__", [](const LiveDataHeaderEis& a, const LiveDataHeaderEis& b) { return sameEisHeader(a, b); },
            py::is_operator());

    // ---- views ----
    py::class_<ImpedanceHandle, std::shared_ptr<ImpedanceHandle>> impedance(m, "ImpedanceData");
    // Adds the track methods and the equality shared by all views; only the comparison function
    // differs between the three kinds.
    defineTrackMethods(impedance, sameImpedanceView);
    // The dimensions and the name are returned as copies, so they stay valid after an append. The
    // complex track and the spectra are calculated again at each call, so a script that needs them
    // repeatedly should keep the result.
    impedance
        .def(
            "get_numerator_dimension", [](const ImpedanceHandle& self) { return self.get().numerator; },
            "\n    Get the name of the numerator dimension of the path\n\n    :returns: dimension name\n")
        .def(
            "get_denominator_dimension", [](const ImpedanceHandle& self) { return self.get().denominator; },
            "\n    Get the name of the denominator dimension of the path\n\n    :returns: dimension name\n")
        .def(
            "get_impedance_name", [](const ImpedanceHandle& self) { return self.get().impedanceName; },
            "\n    Get the human readable name of this impedance\n\n"
            "    The configured name, or the \"numerator/denominator\" signal path quotient when the impedance\n"
            "    was configured without one; that quotient is of the paths, not of the dimension names the\n"
            "    view is keyed by.\n\n    :returns: impedance name\n")
        .def(
            "get_calculated_complex_impedance_track",
            [](const ImpedanceHandle& self) { return self.get().getCalculatedComplexImpedanceTrack(); },
            "\n    Get the impedance as a list of complex numbers\n\n"
            "    Computed from phase and absolute value.\n\n    :returns: list of complex numbers\n")
        .def(
            "get_calculated_spectra", [](const ImpedanceHandle& self) { return self.get().getCalculatedSpectra(); },
            "\n    Get the spectra as a dictionary with the frequency as key and the complex number as value\n\n"
            "    Computed from phase and absolute value.\n\n    :returns: dictionary with the spectra\n");

    py::class_<PathHandle, std::shared_ptr<PathHandle>> path(m, "PathData");
    // Equality of path views includes the waves and the nested impedances, so comparing two large
    // results can take noticeably longer than comparing their names.
    defineTrackMethods(path, samePathView);
    // The waves are copied as a whole table at each call. To read the waves of a few rows,
    // get_wave_for_row of the dataset converts only the one asked for.
    path.def(
            "get_dimension", [](const PathHandle& self) { return self.get().name; },
            "\n    Get the name of the dimension of the path\n\n    :returns: dimension name\n")
        .def(
            "get_dc_track", [](const PathHandle& self) { return trackList(self.get().getDcTrack()); },
            "\n    Get a track with the dc data\n\n"
            "    :returns: list with the values, :attr:`EisDataset.EMPTY_TRACK` if there is none\n")
        .def(
            "get_waves", [](const PathHandle& self) { return EisDataset::TrackWave(self.get().waves); },
            "\n    Get the waves of the path\n\n"
            "    The first index is the wave id, not the row: several rows can share one wave, so the table is\n"
            "    usually shorter than ``get_row_count()``. Waves differ in length, since the sample count\n"
            "    changes with the frequency. See :meth:`EisDataset.get_wave_for_row` and\n"
            "    :meth:`EisDataset.get_wave_id_for_row`.\n\n    :returns: list of waves\n")
        .def(
            "get_impedances_data",
            [](const PathHandle& self) {
                // Capturing self by reference is fine here, because impedanceDict calls the lambda
                // before it returns and does not keep it. Each value becomes a handle made by this
                // path handle.
                return impedanceDict(self.get().impedances, [&self](const EisDataset::ImpedanceData& view) {
                    return py::cast(innerImpedance(self, view));
                });
            },
            "\n    Get a dictionary with all :class:`vorlan_link.ImpedanceData` objects which use this path\n\n"
            "    :returns: dictionary keyed by (numerator dimension, denominator dimension)\n")
        .def(
            "get_impedance_data",
            [](const PathHandle& self, const std::string& dimension) {
                // This overload and the one without an argument are told apart by the number of
                // arguments. The looked-up reference goes straight into innerImpedance, which
                // needs its address to recognise a miss.
                return innerImpedance(self, self.get().getImpedanceData(dimension));
            },
            py::arg("dimension"),
            "\n    Get a :class:`vorlan_link.ImpedanceData` object which uses this PathInfo and the passed "
            "dimension\n\n"
            "    :param dimension: dimension of the other path\n"
            "    :returns: the view, :attr:`EisDataset.INVALID_IMPEDANCE_DATA` if there is none\n")
        .def(
            "get_impedance_data",
            [](const PathHandle& self) { return innerImpedance(self, self.get().getImpedanceData()); },
            "\n    Get the first :class:`vorlan_link.ImpedanceData` object\n\n"
            "    :returns: the view, :attr:`EisDataset.INVALID_IMPEDANCE_DATA` if there is none\n");

    py::class_<PotentiostatHandle, std::shared_ptr<PotentiostatHandle>> potentiostat(m, "PotentiostatData");
    defineTrackMethods(potentiostat, samePotentiostatView);
    // The identifier is the uri of the potentiostat, the same value that get_uri of its header
    // returns.
    potentiostat.def(
        "get_identifier", [](const PotentiostatHandle& self) { return self.get().uri; },
        "\n    Get the name of the potentiostat\n\n    :returns: identifier\n");

    // ---- the dataset ----
    using Dataset = std::shared_ptr<EisDataset>;
    // Lambdas that take the shared_ptr are the ones that make handles, since a handle needs the
    // owner of its view. Lambdas that take a plain reference return copies and need no owner. Keep
    // to this when adding a method: a handle cannot be made from a plain reference.
    py::class_<EisDataset, DataSet, Dataset> eis(m, "EisDataset");
    // These four constants are returned by value, so each access converts a fresh object and a
    // script that changes it leaves the C++ constant as it was.
    eis.def_property_readonly_static("EMPTY_TRACK", [](const py::object&) { return EisDataset::EMPTY_TRACK; });
    eis.def_property_readonly_static("EMPTY_COMPLEX_TRACK",
                                     [](const py::object&) { return EisDataset::EMPTY_COMPLEX_TRACK; });
    eis.def_property_readonly_static("EMPTY_SPECTRA", [](const py::object&) { return EisDataset::EMPTY_SPECTRA; });
    eis.def_property_readonly_static("EMPTY_TRACKWAVE", [](const py::object&) { return EisDataset::EMPTY_TRACKWAVE; });
    // Unlike the empty tracks, the three invalid views are shared handles, the same ones a failed
    // lookup returns.
    eis.def_property_readonly_static("INVALID_PATH", [](const py::object&) { return invalidPath(); });
    eis.def_property_readonly_static("INVALID_IMPEDANCE_DATA", [](const py::object&) { return invalidImpedance(); });
    eis.def_property_readonly_static("INVALID_POTENTIOSTAT", [](const py::object&) { return invalidPotentiostat(); });

    eis.def(py::init<>(), "\n    Class which contains EIS data.\n");
    // The call goes through AbstractDataset, where the method is part of the public interface. It
    // is virtual, so the dataset's own version still runs.
    eis.def(
        "get_row_count", [](const EisDataset& d) { return static_cast<const AbstractDataset&>(d).getRowCount(); },
        "\n    Get number of measured impedance points\n\n    :returns: number of points\n");
    eis.def(
        "get_frequencies", [](const EisDataset& d) { return trackList(d.getFrequencies()); },
        "\n    Get measured impedance points\n\n    :returns: list with the frequencies\n");
    eis.def(
        "get_periods", [](const EisDataset& d) { return trackList(d.getPeriods()); },
        "\n    Get number of measured periods per impedance point\n\n    :returns: list with the periods\n");
    eis.def(
        "get_times", [](const EisDataset& d) { return trackList(d.getTimes()); },
        "\n    Get relative start time per impedance point\n\n    :returns: list with the times\n");
    // Copies: an append that takes over another dataset's content replaces the header's columns.
    eis.def(
        "get_meta_data_header", [](const EisDataset& d) { return std::vector<ColumnHeader>(d.getMetaDataHeader()); },
        "\n    Get the columns of the meta data\n\n"
        "    Look the index for :meth:`get_meta_column` up by the dimension name (:class:`vorlan_link.TrackNames`)\n"
        "    instead of using a fixed number. Besides frequency, periods and time a dataset with waves has the\n"
        "    \"wave_id\" and \"wave_size\" columns, also when read from a file written before those columns "
        "existed.\n\n"
        "    :returns: list of :class:`vorlan_link.ColumnHeader`\n");
    // The index is unsigned, so a negative number from Python does not count from the end:
    // pybind11 refuses it with a TypeError before the lambda runs.
    eis.def(
        "get_meta_column", [](const EisDataset& d, std::size_t index) { return trackList(d.getMetaColumn(index)); },
        py::arg("index"),
        "\n    Get a meta column by its index\n\n"
        "    The columns are ordered like :meth:`get_meta_data_header`.\n\n"
        "    :param index: index of the column\n"
        "    :returns: list with the values, :attr:`EisDataset.EMPTY_TRACK` if there is no such column\n");
    // The ids describe rows and not table positions. With the ids 0, 0, 1 there are three rows but
    // two waves, and row 2 belongs to entry 1 of the wave table. Like the other meta columns, the
    // ids arrive in Python as a list of track values, so get_wave_id_for_row is the better source
    // for an index.
    eis.def(
        "get_wave_ids", [](const EisDataset& d) { return trackList(d.getWaveIds()); },
        "\n    Get the wave id of every row\n\n"
        "    The wave id indexes a path's wave table (:meth:`PathData.get_waves`); rows can share a wave and its\n"
        "    id; -1 means the point carries no wave. A file written before the wave columns existed has this\n"
        "    track too, one wave per row, ids counting up.\n\n    :returns: list with the wave ids\n");
    eis.def(
        "get_wave_sizes", [](const EisDataset& d) { return trackList(d.getWaveSizes()); },
        "\n    Get the number of samples of the wave of every row\n\n"
        "    The sample count changes with the frequency.\n\n    :returns: list with the sizes\n");
    eis.def(
        "get_wave_id_for_row", [](const EisDataset& d, std::size_t row) { return d.getWaveIdForRow(row); },
        py::arg("row"),
        "\n    Get the wave id a row belongs to\n\n"
        "    Without a wave id column (a dataset built by hand) the row index is returned, the mapping of the\n"
        "    layout that had no such column. A wave id that is not a finite number means no wave (-1).\n\n"
        "    :param row: index of the row\n    :returns: wave id\n");
    // Two overloads share this name: a number selects the path by its header position, a string by
    // its dimension. The order of registration does not matter, since neither type converts to the
    // other. Row and path index are unsigned, so negative values are refused.
    eis.def(
        "get_wave_for_row",
        [](const EisDataset& d, std::size_t pathIndex, std::size_t row) { return d.getWaveForRow(pathIndex, row); },
        py::arg("path_index"), py::arg("row"),
        "\n    Get the wave a row was measured with\n\n"
        "    Rows sharing a wave return the same values. ``path_index`` is ordered like\n"
        "    :meth:`LiveDataHeaderEis.get_paths_data_headers`, not like :meth:`get_paths_data`, which is sorted\n"
        "    by dimension name.\n\n"
        "    :param path_index: index of the sync path\n    :param row: index of the row\n"
        "    :returns: list with the samples, :attr:`EisDataset.EMPTY_TRACK` if path or row do not exist\n");
    eis.def(
        "get_wave_for_row",
        [](const EisDataset& d, const std::string& dimension, std::size_t row) {
            return d.getWaveForRow(dimension, row);
        },
        py::arg("dimension"), py::arg("row"),
        "\n    Get the wave a row was measured with, by the dimension name of the path\n\n"
        "    :param dimension: the dimension name used by :meth:`get_paths_data`, for example \"voltage\"\n"
        "    :param row: index of the row\n"
        "    :returns: list with the samples, :attr:`EisDataset.EMPTY_TRACK` if path or row do not exist\n");
    eis.def(
        "get_impedances_dimensions",
        [](const EisDataset& d) {
            py::list out;
            // The pairs are turned into tuples by hand, in the same form as the keys of
            // get_impedances_data, so each element of this list can be used to index that
            // dictionary.
            for (const auto& [numerator, denominator] : d.getImpedancesDimensions()) {
                out.append(py::make_tuple(numerator, denominator));
            }
            return out;
        },
        "\n    Get a list with numerator and denominator dimensions of the impedances\n\n"
        "    :returns: list of (numerator, denominator) tuples\n");
    eis.def(
        "get_impedances_names", [](const EisDataset& d) { return d.getImpedancesNames(); },
        "\n    Get a list with the names of the impedances\n\n    :returns: list with the names\n");
    // The result of the lookup is passed on without a local copy, because handleOf compares its
    // address with that of the invalid constant and the handle refers to the view inside the
    // dataset.
    eis.def(
        "get_impedance_data_by_name",
        [](const Dataset& d, const std::string& name) { return handleOf(d, d->getImpedanceDataByName(name)); },
        py::arg("impedance_name"),
        "\n    Get a :class:`vorlan_link.ImpedanceData` object by the name the impedance was configured with\n\n"
        "    The readable way to pick one spectrum out of a setup with several TBX8 cards. An impedance configured\n"
        "    without a name goes by its \"numerator/denominator\" path quotient, so this also works on older data.\n\n"
        "    :param impedance_name: name of the impedance\n"
        "    :returns: the view, :attr:`EisDataset.INVALID_IMPEDANCE_DATA` if there is none\n");
    eis.def(
        "get_impedances_data",
        [](const Dataset& d) {
            py::dict out;
            for (const auto& [numerator, denominator] : d->getImpedancesDimensions()) {
                // Each pair is looked up again to get the reference to the view stored in the
                // dataset, which is what the handle needs. All handles of one call carry the same
                // append number, so a single append outdates them together.
                out[py::make_tuple(numerator, denominator)] = handleOf(d, d->getImpedanceData(numerator, denominator));
            }
            return out;
        },
        "\n    Get a dictionary with all :class:`vorlan_link.ImpedanceData` objects\n\n"
        "    :returns: dictionary keyed by (numerator dimension, denominator dimension)\n");
    // The first of three overloads told apart by the number of arguments: two name both
    // dimensions, one matches either side, and none takes the first impedance. The order of the
    // arguments counts here, as numerator and denominator are separate roles.
    eis.def(
        "get_impedance_data",
        [](const Dataset& d, const std::string& numerator, const std::string& denominator) {
            return handleOf(d, d->getImpedanceData(numerator, denominator));
        },
        py::arg("numerator_dimension"), py::arg("denominator_dimension"),
        "\n    Get a :class:`vorlan_link.ImpedanceData` object which uses the passed dimension for numerator and "
        "denominator\n\n"
        "    :param numerator_dimension: dimension of the numerator path\n"
        "    :param denominator_dimension: dimension of the denominator path\n"
        "    :returns: the view, :attr:`EisDataset.INVALID_IMPEDANCE_DATA` if there is none\n");
    eis.def(
        "get_impedance_data",
        [](const Dataset& d, const std::string& dimension) { return handleOf(d, d->getImpedanceData(dimension)); },
        py::arg("dimension"),
        "\n    Get a :class:`vorlan_link.ImpedanceData` object which uses the passed dimension\n\n"
        "    :param dimension: dimension of the numerator or the denominator path\n"
        "    :returns: the view, :attr:`EisDataset.INVALID_IMPEDANCE_DATA` if there is none\n");
    eis.def(
        "get_impedance_data", [](const Dataset& d) { return handleOf(d, d->getImpedanceData()); },
        "\n    Get the first :class:`vorlan_link.ImpedanceData` object\n\n"
        "    :returns: the view, :attr:`EisDataset.INVALID_IMPEDANCE_DATA` if there is none\n");
    eis.def(
        "get_paths_dimensions", [](const EisDataset& d) { return d.getPathsDimensions(); },
        "\n    Get a list with all available dimensions\n\n    :returns: list with the dimension names\n");
    eis.def(
        "get_paths_data",
        [](const Dataset& d) {
            py::dict out;
            // The loop binds the view by reference, so the handle refers to the entry in the
            // dataset and not to a copy that ends with the loop step.
            for (const auto& [name, view] : d->getPathsData()) out[py::str(name)] = handleOf(d, view);
            return out;
        },
        "\n    Get a dictionary with all :class:`PathData` objects\n\n    :returns: dictionary keyed by dimension\n");
    // An unknown identifier raises no error; handleOf turns the dataset's answer into the shared
    // invalid handle, whose tracks a script can query like those of any other view.
    eis.def(
        "get_path_data",
        [](const Dataset& d, const std::string& identifier) { return handleOf(d, d->getPathData(identifier)); },
        py::arg("identifier"),
        "\n    Get a :class:`PathData` object by identifier\n\n"
        "    :param identifier: the path's dimension name\n"
        "    :returns: the view, :attr:`EisDataset.INVALID_PATH` if there is none\n");
    eis.def(
        "get_potentiostats_identifiers", [](const EisDataset& d) { return d.getPotentiostatsIdentifiers(); },
        "\n    Get a list with all available potentiostat names\n\n    :returns: list with the identifiers\n");
    eis.def(
        "get_potentiostats_data",
        [](const Dataset& d) {
            py::dict out;
            // The key is the name under which the dataset stores the potentiostat, and it can be
            // passed to get_potentiostat_data to get a handle on the same view.
            for (const auto& [name, view] : d->getPotentiostatsData()) out[py::str(name)] = handleOf(d, view);
            return out;
        },
        "\n    Get a dictionary with all :class:`PotentiostatData` objects\n\n"
        "    :returns: dictionary keyed by identifier\n");
    // This overload takes no identifier and suits setups with a single potentiostat; the one below
    // selects by identifier.
    eis.def(
        "get_potentiostat_data", [](const Dataset& d) { return handleOf(d, d->getPotentiostatData()); },
        "\n    Get the first :class:`PotentiostatData` object\n\n"
        "    :returns: the view, :attr:`EisDataset.INVALID_POTENTIOSTAT` if there is none\n");
    eis.def(
        "get_potentiostat_data",
        [](const Dataset& d, const std::string& identifier) { return handleOf(d, d->getPotentiostatData(identifier)); },
        py::arg("identifier"),
        "\n    Get a :class:`PotentiostatData` by a potentiostat name\n\n"
        "    :param identifier: the potentiostat's identifier\n"
        "    :returns: the view, :attr:`EisDataset.INVALID_POTENTIOSTAT` if there is none\n");
    // The offset has no default here, so a script must pass it, whereas the append of DcDataset
    // falls back to 0.0. Only the views of the dataset being extended are outdated; those of the
    // appended one keep their number unless a dataset is appended to itself.
    eis.def(
        "append",
        [](EisDataset& self, const EisDataset& other, double timeOffset) {
            // The views are rebuilt by every append, whatever it returns.
            const bool appended = self.append(other, timeOffset);
            // Called for a false result too, and only after append has returned, so that handles
            // made from now on carry the new number and refer to the rebuilt views.
            noteAppend(&self);
            return appended;
        },
        py::arg("to_append"), py::arg("time_offset"),
        "\n    Append a dataset by another\n\n"
        "    AFTER THAT OPERATION ALL HELPER OBJECTS ARE INVALID: views taken before raise an error when used.\n\n"
        "    :param to_append: dataset to be appended to the data\n"
        "    :param time_offset: additional offset for the time track\n"
        "    :returns: true if the append was successful\n");
    // The copy lives at another address and has its own append number, so appending to the copy
    // leaves the views of the original usable, and the other way round.
    eis.def("__copy__", [](const EisDataset& d) { return std::make_shared<EisDataset>(d); });
    // Both kinds of copy run the same copy constructor. The memo is not needed, because
    // copy.deepcopy enters the returned object itself.
    eis.def(
        "__deepcopy__", [](const EisDataset& d, const py::dict&) { return std::make_shared<EisDataset>(d); },
        py::pos_only());
    eis.def(
        "recreate_original_job", [](const EisDataset& d) { return recreateOriginalAcJob(d); },
        "\n    Recreate the original job that produced this dataset.\n\n"
        "    The job type is detected automatically from the dataset metadata and the corresponding job object\n"
        "    is returned with the original parameters and metadata.\n\n"
        "    :returns: the recreated job object, or None if the job type is unknown or parameters are missing\n");

    // ---- live data ----
    py::class_<LiveDataRowEis>(m, "LiveDataRowEis")
        .def("get_impedances", [](const LiveDataRowEis& r) { return r.getImpedances(); })
        .def("get_paths", [](const LiveDataRowEis& r) { return r.getPaths(); })
        .def(
            "get_paths_waves", [](const LiveDataRowEis& r) { return r.getPathsWaves(); },
            "\n    Get the waves of this row, one entry per sync path\n\n"
            "    Waves are transmitted deduplicated: a row only carries the wave data if it is the first row\n"
            "    using its ``wave_id``; every following row referencing the same wave id gets an empty list. A\n"
            "    script that needs the waves of all rows keeps the last non-empty wave per wave id.\n\n"
            "    :returns: one wave per sync path, empty lists for a referencing row\n")
        .def("get_async_paths", [](const LiveDataRowEis& r) { return r.getAsyncPaths(); })
        .def("get_potentiostats", [](const LiveDataRowEis& r) { return r.getPotentiostats(); })
        .def(
            "get_meta", [](const LiveDataRowEis& r) { return r.getMeta(); },
            "\n    Get the meta values of this row\n\n"
            "    The values are ordered like the columns of :meth:`LiveDataHeaderEis.get_meta_data_header`; look\n"
            "    the index of a value up by its dimension name (:class:`vorlan_link.TrackNames`) rather than\n"
            "    hard-coding it. Devices supporting multisine add the ``wave_id`` and ``wave_size`` columns, older\n"
            "    ones only send frequency, periods and time.\n\n    :returns: list with the values\n");

    // For example, a fragment with offset 512 and 256 samples per path covers the samples 512 to
    // 767 of the wave. The fragment is complete in itself: the lambdas return values, so a script
    // may keep the lists after the event is over. Since 0 stands for a size the device did not
    // send, test get_full_wave_size before dividing by it, for instance to show progress.
    py::class_<LiveDataWavesEis>(
        m, "LiveDataWavesEis",
        "\n    A fragment of the waves currently being recorded.\n\n"
        "    This is a preview event for displaying the running measurement, sent independently "
        "of the\n    data rows and not needed to build the result dataset. The fragment covers "
        "the samples from\n    ``get_offset()`` up to ``get_offset()`` plus the length of "
        "``get_waves()[i]`` of a wave that is\n    ``get_full_wave_size()`` samples long in "
        "total.\n")
        .def(
            "get_waves", [](const LiveDataWavesEis& w) { return w.getWaves(); },
            "\n    Get the wave fragment, one entry per sync path\n\n"
            "    The paths are ordered like :meth:`LiveDataHeaderEis.get_paths_data_headers`.\n\n"
            "    :returns: one list of samples per sync path\n")
        .def(
            "get_offset", [](const LiveDataWavesEis& w) { return w.getOffset(); },
            "\n    Get the position of this fragment inside the complete wave\n\n"
            "    :returns: index of the first sample of the fragment, 0 if the device does not send it\n")
        .def(
            "get_full_wave_size", [](const LiveDataWavesEis& w) { return w.getFullWaveSize(); },
            "\n    Get the number of samples of the complete wave this fragment belongs to\n\n"
            "    The value is not fixed: it changes with the measured frequency and differs between the waves of\n"
            "    one measurement.\n\n    :returns: number of samples, 0 if the device does not send it\n");
}

}  // namespace vorlan_python
