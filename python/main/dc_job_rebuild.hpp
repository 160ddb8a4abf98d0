#pragma once
// Rebuilding the DC job that produced a dataset, from the job information the dataset carries.

#include <pybind11/pybind11.h>

#include "jobs/dataset/dc/dcdataset.hpp"

namespace vorlan_python {

// A new job of the technique's Python class with the recorded parameters, metadata and stop
// conditions, or None when the record names no DC technique or holds other parameters.
pybind11::object recreateOriginalDcJob(const DcDataset& dataset);

}  // namespace vorlan_python
