/*
 * Reads both row types through one strict reader that works from each structure's
 * BOOST_DESCRIBE_STRUCT list, so a new member must be added there too.
 */
#include "json_common/job_parameters/eis_table_entries_json.hpp"

#include "json_common/described_json.hpp"

EisParametersFrequencyTableEntry tag_invoke(boost::json::value_to_tag<EisParametersFrequencyTableEntry>,
                                            const boost::json::value& in) {
    return DescribedJson::readStrict<EisParametersFrequencyTableEntry>(in);
}

EisMultiSineTableEntry tag_invoke(boost::json::value_to_tag<EisMultiSineTableEntry>, const boost::json::value& in) {
    return DescribedJson::readStrict<EisMultiSineTableEntry>(in);
}
