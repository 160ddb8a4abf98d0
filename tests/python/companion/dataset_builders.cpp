// Datasets with content, which Python code cannot build through the module itself.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "companion.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"

namespace py = pybind11;

namespace vorlan_test_companion {

void addDatasetBuilders(py::module_& m) {
    m.def(
        "make_dc_dataset",
        [](std::string type, std::string shortType,
           const std::vector<std::tuple<std::string, std::string, std::string>>& columns,
           std::vector<std::vector<double>> tracks) {
            // Headers keep the order of the given tuples, and the tracks have to follow the same
            // order, one list per column: two columns with three readings take [[t0, t1, t2], [v0,
            // v1, v2]].
            std::vector<ColumnHeader> headers;
            for (const auto& [dimension, unit, urn] : columns) {
                headers.emplace_back(dimension, unit, urn);
            }
            // The job information stays at its defaults; callers cannot set it through this
            // function.
            JobInfo info;
            // Shared ownership lets the dataset live on while either Python or C++ code holds it.
            return std::make_shared<DcDataset>(
                LiveDataHeader(std::move(type), std::move(shortType), std::move(headers)), std::move(tracks),
                std::move(info));
        },
        py::arg("measurement_type"), py::arg("short_type"), py::arg("columns"), py::arg("tracks"),
        "A DC dataset with the given header texts, columns (dimension, unit, urn) and tracks.");
}

}  // namespace vorlan_test_companion
