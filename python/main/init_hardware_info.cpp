// The workstation's device tree: its identity, signal paths, potentiostats and cards. Instances
// come only from the library (the hardware information job, measurement files).

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string_view>

#include "hardware/hardware_info.hpp"
#include "main/hardware_info_lookup.hpp"
#include "main/hardware_list_views.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Gives Python access to a hardware description held in native objects. None of these classes gets
// a constructor, so calling one from Python raises TypeError. The records nest: HardwareInfo holds
// paths, potentiostats and cards, while paths and potentiostats hold lists of their own ranges,
// and the inner classes are registered ahead of the outer ones. Plain members go through
// def_readwrite and list members through defListProperty. The text lookups at the end pass the
// object they are called on to helper functions.
void init_hardware_info(py::module_& m) {
    // The enabled flags of the bandwidth and current ranges stay native: the switching jobs, not
    // these records, decide which ranges are used.
    py::class_<BandwidthRange>(m, "BandwidthRange", "One bandwidth of a potentiostat.")
        .def_readwrite("index", &BandwidthRange::index, "index of the bandwidth");

    // Numbers reach Python as converted values, and an assignment converts back into the native
    // member. A value that does not convert raises TypeError and leaves the member as it was.
    py::class_<CurrentRange>(m, "CurrentRange", "One current range of a potentiostat.")
        .def_readwrite("index", &CurrentRange::index, "index of the range")
        .def_readwrite("current", &CurrentRange::current, "maximum current of the range")
        .def_readwrite("resistance", &CurrentRange::resistance, "nominal shunt resistance of the range");

    py::class_<VoltageRange>(m, "VoltageRange", "One voltage range of a potentiostat.")
        .def_readwrite("index", &VoltageRange::index, "index of the range")
        .def_readwrite("voltage", &VoltageRange::voltage, "maximum voltage of the range");

    // ComplianceRange and VoltageRange both pair an index with a voltage limit but stay separate
    // classes, so pybind11 refuses one where the other is expected.
    py::class_<ComplianceRange>(m, "ComplianceRange", "One compliance range of a potentiostat.")
        .def_readwrite("index", &ComplianceRange::index, "index of the range")
        .def_readwrite("compliance", &ComplianceRange::compliance, "maximum compliance voltage of the range");

    // Unlike BandwidthRange and CurrentRange, this class and FilterRange show their enabled flag.
    // Assigning it writes the member of this record and does nothing else.
    py::class_<GainRange>(m, "GainRange", "One gain range of a signal path.")
        .def_readwrite("index", &GainRange::index, "index of the range")
        .def_readwrite("enabled", &GainRange::enabled, "whether the range is enabled")
        .def_readwrite("nominal_gain", &GainRange::nominal_gain, "nominal gain factor");

    py::class_<FilterRange>(m, "FilterRange", "One filter range of a signal path.")
        .def_readwrite("index", &FilterRange::index, "index of the range")
        .def_readwrite("enabled", &FilterRange::enabled, "whether the range is enabled")
        .def_readwrite("frequency", &FilterRange::frequency,
                       "maximum frequency of the filter for impedance measurements");

    // The class object gets a name because defListProperty takes it as its first argument.
    // GainRange and FilterRange are registered by now, so a signature text that pybind11 builds
    // from here on can use their Python names instead of the native ones.
    py::class_<PathInfo> path(m, "PathInfo", "One signal path of the workstation.");
    // The url and the urn are independent members: assigning one does not update the other. The
    // binding adds no range check to relevance either, so keeping it between 0 and 1 is up to
    // whoever assigns it.
    path.def_readwrite("url", &PathInfo::url, "the path in url notation")
        .def_readwrite("urn", &PathInfo::urn, "the path in urn notation")
        .def_readwrite("sampling", &PathInfo::sampling,
                       "sampling type of the path: \"simultan\" for parallel channels (such as those of the "
                       "add-on cards) sampled at the same time; \"acq\" for sequential acquisition channels "
                       "sampled one after the other after the parallel channels; \"high_precision\" for slow "
                       "32-bit high-precision channels")
        .def_readwrite("source", &PathInfo::source,
                       "where the signal is measured: \"shunt\" the current channel of a potentiostat, "
                       "\"voltage\" the voltage channel of a potentiostat, \"input\" an analog input such as an "
                       "add-on card's")
        .def_readwrite("relevance", &PathInfo::relevance,
                       "hint how relevant the channel is, 1.0 the best and 0 the worst; current, voltage and "
                       "speed make a signal relevant");
    // With pybind11/stl.h, def_readwrite on a std::vector member would build a new Python list at
    // each read, and an append to that list would never reach the native member. That is the
    // reason to be careful before replacing defListProperty with def_readwrite for a list.
    defListProperty(path, "gain_ranges", &PathInfo::gain_ranges,
                    "the gain factor ranges of the path (index and nominal gain); nothing the user has to adjust");
    defListProperty(path, "filter_ranges", &PathInfo::filter_ranges,
                    "the filter ranges of the path (index and maximum filter frequency used for impedance "
                    "measurements); nothing the user has to adjust");

    py::class_<PotentiostatInfo> potentiostat(m, "PotentiostatInfo", "One potentiostat of the workstation.");
    // These assignments change the record alone. Setting has_calibration_data to True, for
    // example, only flips the stored flag and creates no calibration data.
    potentiostat.def_readwrite("url", &PotentiostatInfo::url, "the potentiostat's path in url notation")
        .def_readwrite("urn", &PotentiostatInfo::urn, "the potentiostat's path in urn notation")
        .def_readwrite("identifier", &PotentiostatInfo::identifier, "unique identification of the potentiostat")
        .def_readwrite("serialnumber", &PotentiostatInfo::serialnumber, "serial number of the potentiostat")
        .def_readwrite("has_calibration_data", &PotentiostatInfo::has_calibration_data,
                       "whether calibration data exist; without them no measurement is possible")
        .def_readwrite("software", &PotentiostatInfo::software, "software version of the potentiostat")
        .def_readwrite("dac_resolution", &PotentiostatInfo::dac_resolution,
                       "resolution in bits of the converter used for output values");
    defListProperty(potentiostat, "current_ranges", &PotentiostatInfo::current_ranges,
                    "the current ranges (index, maximum current and resistor value); individual ranges can be "
                    "selected through the job interface, which is rarely needed");
    defListProperty(potentiostat, "voltage_ranges", &PotentiostatInfo::voltage_ranges,
                    "the voltage ranges (index and maximum voltage); this configuration is set by the user and "
                    "never automatically by the workstation");
    defListProperty(potentiostat, "compliance_ranges", &PotentiostatInfo::compliance_ranges,
                    "the compliance ranges (index and maximum voltage); set by the user, never automatically");
    // An entry of this list shows Python nothing but its index, because that is the single member
    // BandwidthRange binds.
    defListProperty(potentiostat, "bandwidth_ranges", &PotentiostatInfo::bandwidth_ranges, "the bandwidth ranges");

    // Cards expose neither url nor urn, which agrees with the lookups of HardwareInfo: they cover
    // paths and potentiostats, not cards.
    py::class_<CardInfo>(m, "CardInfo", "One card of the workstation.")
        .def_readwrite("name", &CardInfo::name, "name of the card")
        .def_readwrite("symbol", &CardInfo::symbol, "symbol of the card")
        .def_readwrite("serialnumber", &CardInfo::serialnumber, "serial number of the card")
        .def_readwrite("firmware", &CardInfo::firmware, "firmware version of the card")
        .def_readwrite("hardware", &CardInfo::hardware, "hardware revision of the card");

    py::class_<HardwareInfo> info(m, "HardwareInfo",
                                  "The workstation's description of its hardware: its identity, its signal "
                                  "paths, its potentiostats and its cards.");
    // The view points at storage inside the HardwareInfo, and pybind11 keeps that object alive as
    // long as the view exists. Assigning overwrites the same storage, so a view taken before the
    // assignment shows the new content afterwards.
    info.def_readwrite("workstation", &HardwareInfo::workstation,
                       "the workstation's identity; reading gives a view of the stored member, assigning copies "
                       "the given object into it");
    defListProperty(info, "paths", &HardwareInfo::paths, "the signal paths");
    defListProperty(info, "potentiostats", &HardwareInfo::potentiostats, "the potentiostats");
    defListProperty(info, "cards", &HardwareInfo::cards, "the cards");
    // The string_view arguments look straight into the text of the Python object without a copy.
    // They hold for the length of the call, so the helpers must not keep them. The results are
    // converted to a Python bool or str before the call returns, so what Python receives does not
    // depend on the HardwareInfo staying alive.
    info.def(
            "constains_urn",
            [](const HardwareInfo& self, std::string_view urn) { return hardwareInfoContainsUrn(self, urn); },
            py::arg("urn"), "True when a path or a potentiostat has exactly this urn.")
        .def(
            "constains_url",
            [](const HardwareInfo& self, std::string_view url) { return hardwareInfoContainsUrl(self, url); },
            py::arg("url"),
            "True when a path or a potentiostat has exactly this url; meaningful once the hardware information "
            "has been read from the workstation.")
        .def(
            "convert_urn_to_url",
            [](const HardwareInfo& self, std::string_view urn) { return hardwareInfoUrnToUrl(self, urn); },
            py::arg("urn"), "The url that belongs to the urn, or an empty text.")
        .def(
            "convert_url_to_urn",
            [](const HardwareInfo& self, std::string_view url) { return hardwareInfoUrlToUrn(self, url); },
            py::arg("url"), "The urn that belongs to the url, or an empty text.");
}

}  // namespace vorlan_python
