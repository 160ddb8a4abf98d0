/*
 * Converts the two potentiostatic parameter structures to and from JSON by handing a compile-time
 * form to the shared write and read templates. A form pairs JSON keys with member pointers. Writer
 * and reader of a structure use the same form, so their keys cannot drift apart.
 */
#include "json_common/job_parameters/eis_parameters_json.hpp"

#include "json_common/job_parameters/detail/parameter_form.hpp"

namespace {

using namespace ImpedanceParameterForm;

struct GenerateForm {
    using T = EisParametersGenerate;
    static constexpr std::string_view rangeType = "generate";
    static constexpr std::array<NumberField<T>, 1> top{{{"bias", &T::bias}}};
    // Instantiated for T from a template shared with the galvanostatic form, so a change to that
    // list reaches both job families.
    static constexpr auto range = GENERATED_RANGE_FIELDS<T>;
};

struct TableForm {
    using T = EisParametersFrequencyTable;
    static constexpr std::string_view rangeType = "table";
    static constexpr std::array<NumberField<T>, 1> top{{{"bias", &T::bias}}};
    // Empty because frequency, amplitude, durations and wave counts vary by point and sit in the
    // rows of spectrum.
    static constexpr std::array<NumberField<T>, 0> range{};
    static constexpr ListField<T, EisParametersFrequencyTableEntry> list{"spectrum", &T::spectrum};
};

}  // namespace

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const EisParametersGenerate& parameters) {
    write<GenerateForm>(out, parameters);
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const EisParametersFrequencyTable& parameters) {
    write<TableForm>(out, parameters);
}

EisParametersGenerate tag_invoke(boost::json::value_to_tag<EisParametersGenerate>, const boost::json::value& in) {
    return read<GenerateForm, EisParametersGenerate>(in);
}

EisParametersFrequencyTable tag_invoke(boost::json::value_to_tag<EisParametersFrequencyTable>,
                                       const boost::json::value& in) {
    return read<TableForm, EisParametersFrequencyTable>(in);
}
