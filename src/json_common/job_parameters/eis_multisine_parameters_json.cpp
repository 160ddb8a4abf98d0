/*
 * Declares the JSON layouts of the two multisine parameter records and binds them to the shared
 * form writer and reader. In each form, top lists the numbers beside "frequency_range" and range
 * lists those inside it. Every listed number is required on reading: if one is missing or not a
 * number, the result is a default record.
 */
#include "json_common/job_parameters/eis_multisine_parameters_json.hpp"

#include "json_common/job_parameters/detail/parameter_form.hpp"

namespace {

using namespace ImpedanceParameterForm;

struct TableForm {
    using T = EisMultiSineTable;
    static constexpr std::string_view rangeType = "table";
    static constexpr std::array<NumberField<T>, 1> top{{{"bias", &T::bias}}};
    static constexpr std::array<NumberField<T>, 6> range{{
        {"fundamental_frequency", &T::fundamental_frequency},
        {"pre_duration", &T::pre_duration},
        {"pre_waves", &T::pre_waves},
        {"meas_duration", &T::meas_duration},
        {"meas_waves", &T::meas_waves},
        {"amplitude", &T::amplitude},
    }};
    // Declaring list is what makes the shared code handle a table; a missing or non-array
    // "harmonics" then also yields the default record.
    static constexpr ListField<T, EisMultiSineTableEntry> list{"harmonics", &T::harmonics};
};

struct GenerateForm {
    using T = EisMultisineParametersGenerate;
    static constexpr std::string_view rangeType = "generate";
    static constexpr std::array<NumberField<T>, 1> top{{{"bias", &T::bias}}};
    // Only feeds the joined range below and must stay declared before it, because the range
    // initializer uses it.
    static constexpr std::array<NumberField<T>, 4> multisine{{
        {"multisine_pre_waves", &T::multisine_pre_waves},
        {"multisine_meas_waves", &T::multisine_meas_waves},
        {"multisine_decades", &T::multisine_decades},
        {"multisine_starting_harmonic", &T::multisine_starting_harmonic},
    }};
    // The order of the parts is the key order on the wire: 7 sweep members, the amplitude, 2
    // measurement members and the 4 multisine ones, 14 in all.
    static constexpr auto range = joinFields<T>(GENERATED_SWEEP_FIELDS<T>, GENERATED_AMPLITUDE_FIELD<T>,
                                                GENERATED_MEASUREMENT_FIELDS<T>, multisine);
};

}  // namespace

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const EisMultiSineTable& parameters) {
    write<TableForm>(out, parameters);
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& out,
                const EisMultisineParametersGenerate& parameters) {
    write<GenerateForm>(out, parameters);
}

EisMultiSineTable tag_invoke(boost::json::value_to_tag<EisMultiSineTable>, const boost::json::value& in) {
    // The record type is spelled out because it appears only in the return type of read and cannot
    // be deduced, unlike in write.
    return read<TableForm, EisMultiSineTable>(in);
}

EisMultisineParametersGenerate tag_invoke(boost::json::value_to_tag<EisMultisineParametersGenerate>,
                                          const boost::json::value& in) {
    return read<GenerateForm, EisMultisineParametersGenerate>(in);
}
