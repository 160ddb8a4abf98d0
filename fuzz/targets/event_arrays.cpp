// The number lists and tables that live-data events carry, read as the event handlers read them:
// the first byte picks the reader (numbers, number lists and tables, exact counts, impedance rows
// and waves, the typed event lookups), the rest is the JSON. The readers may raise the JSON
// library's conversion error; nothing else may escape.
#include <boost/json/parse.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>
#include <boost/system/system_error.hpp>
#include <cstddef>
#include <cstdint>

#include "jobs/dataset/ac/live_data/livedataroweis_json.hpp"
#include "jobs/dataset/ac/live_data/livedatawaveseis_json.hpp"
#include "jobs/model/live_data/eventjsonhelpers.hpp"
#include "jobs/model/live_data/number_arrays_json.hpp"
#include "session/link_json_session.hpp"
#include "support/fuzz_input.hpp"

namespace json = boost::json;

namespace {

void read(std::uint8_t reader, const json::value& v) {
    switch (reader % 8) {
        case 0:
            (void)LiveDataJson::toDouble(v);
            break;
        case 1:
            (void)LiveDataJson::toDoubles(v);
            break;
        case 2:
            (void)LiveDataJson::toDoubleTable(v);
            break;
        case 3:
            (void)LiveDataJson::toUnsignedExact(v);
            break;
        case 4:
            (void)json::value_to<LiveDataRowEis>(v);
            break;
        case 5:
            (void)json::value_to<LiveDataWavesEis>(v);
            break;
        case 6: {
            boost::system::error_code ec;
            (void)isEventOfType(ec, v, "LIVE_DATA_ROWS");
            break;
        }
        case 7:
            if (const json::value* rows = findObjectInEvent(v, "LIVE_DATA_ROWS", "/event/data"))
                (void)LiveDataJson::toDoubleTable(*rows);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t reader = in.byte();
    boost::system::error_code ec;
    const json::value parsed = json::parse(in.rest(), ec, {}, LinkJsonSession::incomingParseOptions());
    if (ec) return 0;
    try {
        read(reader, parsed);
    } catch (const boost::system::system_error&) {
    }
    return 0;
}
