/*
 * Assembles the Python test module by passing one module object through a series of registration
 * functions, each adding its own classes and functions. A type should be registered before a later
 * step uses it in a default argument, which pybind11 converts at definition time.
 */
#include "companion.hpp"

PYBIND11_MODULE(vorlan_test_companion, m, pybind11::multiple_interpreters::not_supported()) {
    m.doc() = "Test companion of _vorlan_link: module steps, error values and a scripted loopback workstation.";
    vorlan_test_companion::addModuleSteps(m);
    vorlan_test_companion::addErrorValues(m);
    vorlan_test_companion::addWorkstation(m);
    vorlan_test_companion::addJobRuns(m);
    vorlan_test_companion::addControlValues(m);
    vorlan_test_companion::addValueRecords(m);
    vorlan_test_companion::addDatasetBuilders(m);
    vorlan_test_companion::addHardwareValues(m);
    vorlan_test_companion::addVrbFiles(m);
    vorlan_test_companion::addSwitchOnValues(m);
    vorlan_test_companion::addClientSupport(m);
    vorlan_test_companion::addEisValues(m);
    vorlan_test_companion::addHostProcess(m);
    vorlan_test_companion::addJobOrders(m);
}
