/*
 * Binds what the DC and AC results have in common: the abstract dataset and its summary record,
 * the concrete base class, and the live-data header with its columns. Job info comes back as a
 * reference into the dataset, while the summary and the column lists are copies. Base classes have
 * to be registered before the classes derived from them, so the order of the statements matters.
 * Datasets are held by shared_ptr, and the bindings of derived datasets have to use the same
 * holder.
 */
#include <pybind11/native_enum.h>
#include <pybind11/operators.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <vector>

#include "jobs/dataset/abstract_dataset.hpp"
#include "jobs/dataset/dataset.hpp"
#include "jobs/dataset/dataset_info.hpp"
#include "json_common/protocol/columnheader_json.hpp"
#include "json_common/protocol/livedataheader_json.hpp"
#include "registrations.hpp"
#include "xml/xml_serializable.hpp"

namespace py = pybind11;

namespace {

// Routes the virtual calls of a Python subclass to its overrides. PYBIND11_OVERRIDE_PURE takes the
// interpreter lock, looks for a Python method under the name in its third argument and throws if
// there is none, because a pure virtual method has no C++ body to fall back on.
class PyAbstractDataset : public AbstractDataset {
public:
    const JobInfo& getJobInfo() const override {
        // The empty argument after the last comma stands for the missing parameters of the method;
        // the macro is variadic and expects that position to be there.
        PYBIND11_OVERRIDE_PURE(const JobInfo&, AbstractDataset, getJobInfo, );
    }
    std::size_t getRowCount() const override { PYBIND11_OVERRIDE_PURE(std::size_t, AbstractDataset, getRowCount, ); }
    DatasetInfo getInfo() const override { PYBIND11_OVERRIDE_PURE(DatasetInfo, AbstractDataset, getInfo, ); }
};

}  // namespace

namespace vorlan_python {

void init_dataset(py::module_& m) {
    // Makes a standard enum.Enum, whose members do not compare equal to plain integers. The type
    // is only added to the module by finalize(), so that call has to end the chain.
    py::native_enum<DatasetType>(m, "DatasetType", "enum.Enum", "Enum which indicates the type of the dataset.")
        .value("DC", DatasetType::DC)
        .value("AC", DatasetType::AC)
        .finalize();

    // The get_info method returns this record by value, so assigning to its attributes changes
    // Python's copy and not the dataset.
    py::class_<DatasetInfo>(m, "DatasetInfo")
        .def(py::init<>())
        .def_readwrite("type", &DatasetInfo::type, "dataset type identifier")
        .def_readwrite("job_type", &DatasetInfo::job_type, "dataset type name")
        .def_readwrite("job_type_short", &DatasetInfo::job_type_short, "shortened dataset type name")
        .def_readwrite("num_rows", &DatasetInfo::num_rows, "number of rows in the dataset")
        .def_readwrite("first_time_value", &DatasetInfo::first_time_value, "first timestamp in the dataset")
        .def_readwrite("jobInfo", &DatasetInfo::jobInfo, "information about the job that created this dataset");

    // With reference_internal, a job info object keeps its dataset alive for as long as Python
    // holds it.
    py::class_<AbstractDataset, PyAbstractDataset, std::shared_ptr<AbstractDataset>>(m, "AbstractDataset")
        .def("get_job_info", &AbstractDataset::getJobInfo, py::return_value_policy::reference_internal,
             "\n    Get info to the job\n\n    :returns: object with the job info\n")
        .def("get_row_count", &AbstractDataset::getRowCount)
        .def("get_info", &AbstractDataset::getInfo,
             "\n    Get summary information about the dataset\n\n    :returns: object with the dataset info\n");

    // Both bases must be registered before this statement runs, or pybind11 refuses the class at
    // import; XmlSerializable is registered elsewhere.
    py::class_<DataSet, AbstractDataset, VXml::XmlSerializable, std::shared_ptr<DataSet>>(m, "DataSet")
        .def("get_job_info", &DataSet::getJobInfo, py::return_value_policy::reference_internal,
             "\n    Get info to the job\n\n    :returns: object with the job info\n");

    // Equality looks at the columns alone: two headers with different measurement types but the
    // same columns are equal. Thanks to is_operator, a comparison with a foreign type gives False
    // instead of a TypeError.
    py::class_<LiveDataHeader>(m, "LiveDataHeader")
        .def("get_type", [](const LiveDataHeader& h) { return h.measurement_type; })
        .def("get_short_type", [](const LiveDataHeader& h) { return h.measurement_type_short; })
        // Copies, not references into the column list: a later append of the owning dataset may
        // reallocate that list, and a Python object must never point into freed storage.
        .def(
            "get_columns", [](const LiveDataHeader& h) { return std::vector<ColumnHeader>(h.columns); },
            "\n    Get the :class:`vorlan_link.ColumnHeader` list of the job.\n\n"
            "    The list with :class:`vorlan_link.ColumnHeader` objects describe the tracks that were measured in "
            "the job.\n    :returns: list with the headers of the job\n")
        .def("get_number_of_columns", [](const LiveDataHeader& h) { return h.columns.size(); })
        .def(
            "__eq__", [](const LiveDataHeader& a, const LiveDataHeader& b) { return a.columns == b.columns; },
            py::is_operator());

    // Binding __eq__ without __hash__ makes pybind11 mark the class as unhashable, so column
    // headers cannot be dictionary keys or set members in Python.
    py::class_<ColumnHeader>(m, "ColumnHeader")
        .def(
            "get_unit", [](const ColumnHeader& c) { return c.unit; },
            "\n    Get the unit of the column.\n\n    :returns: unit name\n")
        .def(
            "get_dimension", [](const ColumnHeader& c) { return c.dimension; },
            "\n    Get the dimension name of the column.\n\n    :returns: dimension name\n")
        .def(
            "get_urn", [](const ColumnHeader& c) { return c.urn; },
            "\n    Get the urn of the column.\n\n    :returns: urn\n")
        .def(
            "__eq__", [](const ColumnHeader& a, const ColumnHeader& b) { return a == b; }, py::is_operator());
}

}  // namespace vorlan_python
