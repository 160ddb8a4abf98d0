#pragma once
// The test companion: a second extension module, built with the tests only, that hands the Python
// suites what the module itself does not offer: its own copy of the module's steps, error values
// made to order, and the scripted loopback workstation with the real client in front of it.

#include <pybind11/pybind11.h>

namespace vorlan_test_companion {

void addModuleSteps(pybind11::module_& m);
void addErrorValues(pybind11::module_& m);
void addWorkstation(pybind11::module_& m);
void addJobRuns(pybind11::module_& m);
void addControlValues(pybind11::module_& m);
void addValueRecords(pybind11::module_& m);
void addDatasetBuilders(pybind11::module_& m);
void addHardwareValues(pybind11::module_& m);
void addVrbFiles(pybind11::module_& m);
void addSwitchOnValues(pybind11::module_& m);
void addClientSupport(pybind11::module_& m);
void addEisValues(pybind11::module_& m);
void addHostProcess(pybind11::module_& m);
void addJobOrders(pybind11::module_& m);

}  // namespace vorlan_test_companion
