// The workstation's device settings: one typed value per setting, a set of them by name.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json_common/settings/setting.hpp"
#include "json_common/settings/settings_set.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// A setting's text as a default output stream writes it ("-42", "2.5", "1.23457e+06": six
// significant digits, as %g), but never in the host's locale: another part of the process may have
// made a comma-decimal one the global locale, which every default stream then follows.
std::string settingAsString(const Setting& setting) {
    switch (setting.getType()) {
        case Setting::Type::STRING:
            return setting.getStringValue();
        case Setting::Type::INT: {
            std::array<char, 16> text{};
            const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), setting.getIntValue());
            return std::string(text.data(), end);
        }
        case Setting::Type::DOUBLE: {
            std::array<char, 32> text{};
            const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), setting.getDoubleValue(),
                                                 std::chars_format::general, 6);
            return std::string(text.data(), end);
        }
        case Setting::Type::BOOL:
        case Setting::Type::UNINITIALIZED:
            break;
    }
    return setting.getBoolValue() ? "true" : "false";
}

// The first test that matches decides; anything unrecognised is stored as its str() text. The
// setting is complete before any set is touched, so a failed conversion changes nothing.
Setting settingFromPython(const py::handle& value) {
    if (PyBool_Check(value.ptr())) {
        return Setting(value.cast<bool>());
    }
    if (py::isinstance<py::int_>(value)) {
        return Setting(value.cast<int>());
    }
    if (py::isinstance<py::float_>(value)) {
        return Setting(value.cast<double>());
    }
    if (py::isinstance<py::str>(value)) {
        return Setting(std::string_view(value.cast<std::string>()));
    }
    return Setting(std::string_view(py::str(value).cast<std::string>()));
}

// Walks the names the set held when iteration began. A set only grows and its entries never move,
// so a name taken at the start still finds its entry, and entries added inside the loop cannot
// invalidate the walk or make it skip an entry it was going to visit.
struct SettingsIteration {
    py::object set;
    std::vector<std::string> names;
    std::size_t next = 0;
};

std::vector<std::string> namesOf(const SettingsSet& set) {
    std::vector<std::string> names;
    names.reserve(set.size());
    for (const auto& entry : set) {
        names.push_back(entry.first);
    }
    return names;
}

}  // namespace

void init_settings(py::module_& m) {
    py::class_<Setting, std::shared_ptr<Setting>>(m, "Setting")
        .def(py::init<>(), "A setting that can hold different types of values.")
        .def(py::init([](std::string_view value) { return Setting(value); }), py::arg("value"),
             "A setting that stores boolean, integer, double or string values with automatic type management.\n\n"
             "Args:\n    value: The string value to store.")
        .def(py::init([](const char* value) { return Setting(value); }), py::arg("value"),
             "Args:\n    value: The character-string value to store.")
        .def(py::init<bool>(), py::arg("value"))
        .def(py::init<int>(), py::arg("value"))
        .def(py::init<double>(), py::arg("value"))
        .def(
            "assign_string", [](Setting& self, std::string_view value) -> Setting& { return self = value; },
            py::arg("value"), py::return_value_policy::reference_internal)
        .def(
            "assign_bool", [](Setting& self, bool value) -> Setting& { return self = value; }, py::arg("value"),
            py::return_value_policy::reference_internal)
        .def(
            "assign_int", [](Setting& self, int value) -> Setting& { return self = value; }, py::arg("value"),
            py::return_value_policy::reference_internal)
        .def(
            "assign_double", [](Setting& self, double value) -> Setting& { return self = value; }, py::arg("value"),
            py::return_value_policy::reference_internal)
        .def("get_type", &Setting::getType)
        .def("get_string_value", &Setting::getStringValue)
        .def("get_bool_value", &Setting::getBoolValue)
        .def("get_int_value", &Setting::getIntValue)
        .def("get_double_value", &Setting::getDoubleValue)
        .def("as_string", &settingAsString, "Convert value to string representation.")
        .def("successfully_updated", &Setting::successfullyUpdated)
        .def("get_update_failure_reason", &Setting::getUpdateFailureReason)
        .def("__str__", &settingAsString)
        .def(
            "__copy__", [](const Setting& self) { return Setting(self); }, "Create a shallow copy of the setting.")
        .def(
            "__deepcopy__", [](const Setting& self, const py::dict&) { return Setting(self); }, py::arg("memo"));

    py::class_<SettingsSet, std::shared_ptr<SettingsSet>> settingsSet(m, "SettingsSet");

    py::class_<SettingsIteration>(settingsSet, "iterator")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", [](SettingsIteration& self) {
            if (self.next >= self.names.size()) {
                throw py::stop_iteration();
            }
            const std::string& name = self.names[self.next++];
            Setting& setting = self.set.cast<SettingsSet&>()[name];
            // The setting lives inside the set, so its Python object keeps the set alive.
            py::object reference = py::cast(&setting, py::return_value_policy::reference_internal, self.set);
            return py::make_tuple(py::str(name), reference);
        });

    settingsSet.def(py::init<>(), "Create an empty settings set.")
        .def(py::init([](const std::vector<std::pair<std::string, Setting>>& settings) {
                 std::vector<std::pair<std::string_view, Setting>> pairs(settings.begin(), settings.end());
                 return SettingsSet(pairs);
             }),
             py::arg("settings"))
        .def(py::init([](const std::vector<std::pair<std::string, py::object>>& settings) {
                 std::vector<std::pair<std::string_view, Setting>> pairs;
                 pairs.reserve(settings.size());
                 for (const auto& [name, value] : settings) {
                     pairs.emplace_back(name, settingFromPython(value));
                 }
                 return SettingsSet(pairs);
             }),
             py::arg("settings"))
        .def(
            "__getitem__", [](SettingsSet& self, std::string_view name) -> Setting& { return self[name]; },
            py::arg("key"), py::return_value_policy::reference_internal)
        .def(
            "__setitem__", [](SettingsSet& self, std::string_view name, const Setting& value) { self[name] = value; },
            py::arg("key"), py::arg("value"))
        .def(
            "__setitem__",
            [](SettingsSet& self, std::string_view name, const py::object& value) {
                Setting setting = settingFromPython(value);
                self[name] = std::move(setting);
            },
            py::arg("key"), py::arg("value"),
            "Set a setting by key with automatic type detection: bool, int, float and str keep their kind, other "
            "values are stored as their str() text.")
        .def("__len__", &SettingsSet::size, "Number of settings in the set.")
        .def("size", &SettingsSet::size, "Number of settings in the set.")
        .def("__iter__",
             [](py::object self) {
                 return SettingsIteration{.set = self, .names = namesOf(self.cast<const SettingsSet&>())};
             })
        // Membership is by setting name, like the keys a script reads back.
        .def(
            "__contains__",
            [](const SettingsSet& self, std::string_view name) { return &self[name] != &SettingsSet::DUMMY; },
            py::arg("key"))
        .def(
            "__contains__", [](const SettingsSet&, const py::object&) { return false; }, py::arg("key"))
        .def("all_successfully_updated", &SettingsSet::allSuccessfullyUpdated)
        .def("keys", [](const SettingsSet& self) { return namesOf(self); })
        .def("__copy__", [](const SettingsSet& self) { return SettingsSet(self); })
        .def(
            "__deepcopy__", [](const SettingsSet& self, const py::dict&) { return SettingsSet(self); },
            py::arg("memo"));
}

}  // namespace vorlan_python
