/*
 * Connects the optional drift setting of the parameter records to its JSON member, using the
 * enumerator names as wire text.
 */
#include "json_common/job_parameters/drift_correction_json.hpp"

#include "json_common/detail/enum_names.hpp"
#include "json_common/detail/lenient_read.hpp"

std::optional<DriftCorrection> readOptionalDriftCorrection(const boost::json::object& object) {
    const auto* text = LenientJson::ifString(object, DRIFT_CORRECTION_KEY);
    if (!text) return std::nullopt;
    // An unmatched name, such as "full" in lower case, gives the same empty optional as a missing
    // member.
    return EnumNames::fromName<DriftCorrection>(*text);
}

void writeOptionalDriftCorrection(boost::json::object& object, const std::optional<DriftCorrection>& drift) {
    if (!drift) return;
    object.insert_or_assign(DRIFT_CORRECTION_KEY, EnumNames::name(*drift).value_or("FULL"));
}
