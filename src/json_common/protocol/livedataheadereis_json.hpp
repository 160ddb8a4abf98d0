#pragma once
// The header of an impedance live-data stream and of an impedance dataset: which impedances are
// computed, which paths are sampled synchronously and asynchronously, which potentiostats report,
// and (in the base's column list) the meta columns every row carries. Datasets lay out their
// tables by the order of each list and the column count of each entry.

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <vector>

#include "json_common/protocol/impedancedataheader_json.hpp"
#include "json_common/protocol/livedataheader_json.hpp"
#include "json_common/protocol/pathdataheader_json.hpp"
#include "json_common/protocol/potentiostatdataheader_json.hpp"

class LiveDataHeaderEis : public LiveDataHeader {
public:
    // What the writer always puts under "measurement_type" and "measurement_type_short".
    static constexpr const char* MEASUREMENT_TYPE = "Electrochemical Impedance Spectroscopy";
    static constexpr const char* MEASUREMENT_TYPE_SHORT = "EIS";

    friend bool operator==(const LiveDataHeaderEis&, const LiveDataHeaderEis&) = default;

    std::vector<ImpedanceDataHeader> impedances;
    std::vector<PathDataHeader> paths;  // their order is the order of per-path waves everywhere
    std::vector<PathDataHeader> async_paths;
    std::vector<PotentiostatDataHeader> potentiostats;
};

// {"measurement_type", "measurement_type_short" (always the constants above), "impedances",
// "paths", "async_paths", "potentiostats", "meta": {"dimensions", "units"}}; no "urns" anywhere.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const LiveDataHeaderEis& header);

// When any of the seven members is missing or of the wrong kind the result is the empty header;
// otherwise the names are taken as they are and the lists are read element by element. An element
// that fails throws boost::system::system_error with that element's code.
LiveDataHeaderEis tag_invoke(boost::json::value_to_tag<LiveDataHeaderEis>, const boost::json::value& in);
