/*
 * Reads the status record through the shared strict reader, so the described member list alone
 * fixes the keys.
 */
#include "json_common/configuration/device/workstation_status_json.hpp"

#include "json_common/described_json.hpp"

WorkstationStatus tag_invoke(boost::json::value_to_tag<WorkstationStatus>, const boost::json::value& in) {
    return DescribedJson::readStrict<WorkstationStatus>(in);
}
