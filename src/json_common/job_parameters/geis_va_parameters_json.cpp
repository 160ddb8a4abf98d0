/*
 * Converts the two galvanostatic parameter structures to and from JSON, with one form per
 * structure passed to the shared write and read templates. Each form is used in both directions,
 * so renaming a key changes what is sent and what is accepted together.
 */
#include "json_common/job_parameters/geis_va_parameters_json.hpp"

#include "json_common/job_parameters/detail/parameter_form.hpp"

namespace {

using namespace ImpedanceParameterForm;

struct GenerateForm {
    using T = GeisVaParametersGenerate;
    static constexpr std::string_view rangeType = "generate";
    // The current amplitude limits stand beside bias, outside the frequency range, because they
    // hold for the whole job and not for one point.
    static constexpr std::array<NumberField<T>, 3> top{{
        {"bias", &T::bias},
        {"minimum_current_amplitude", &T::minimum_current_amplitude},
        {"maximum_current_amplitude", &T::maximum_current_amplitude},
    }};
    static constexpr auto range = GENERATED_RANGE_FIELDS<T>;
};

struct TableForm {
    using T = GeisVaParametersFrequencyTable;
    static constexpr std::string_view rangeType = "table";
    // Repeats the three entries of GenerateForm because a member pointer is tied to its structure:
    // these must point into the table type.
    static constexpr std::array<NumberField<T>, 3> top{{
        {"bias", &T::bias},
        {"minimum_current_amplitude", &T::minimum_current_amplitude},
        {"maximum_current_amplitude", &T::maximum_current_amplitude},
    }};
    static constexpr std::array<NumberField<T>, 0> range{};
    // The row type is the one the potentiostatic table uses, so changing it alters both jobs'
    // messages.
    static constexpr ListField<T, EisParametersFrequencyTableEntry> list{"spectrum", &T::spectrum};
};

}  // namespace

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const GeisVaParametersGenerate& parameters) {
    write<GenerateForm>(out, parameters);
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out,
                const GeisVaParametersFrequencyTable& parameters) {
    write<TableForm>(out, parameters);
}

GeisVaParametersGenerate tag_invoke(boost::json::value_to_tag<GeisVaParametersGenerate>, const boost::json::value& in) {
    return read<GenerateForm, GeisVaParametersGenerate>(in);
}

GeisVaParametersFrequencyTable tag_invoke(boost::json::value_to_tag<GeisVaParametersFrequencyTable>,
                                          const boost::json::value& in) {
    return read<TableForm, GeisVaParametersFrequencyTable>(in);
}
