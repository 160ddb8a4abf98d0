#include "json_common/job_parameters/eis_parameters_json.hpp"

#include "json_common/job_parameters/detail/parameter_form.hpp"

namespace {

using namespace ImpedanceParameterForm;

struct GenerateForm {
    using T = EisParametersGenerate;
    static constexpr std::string_view rangeType = "generate";
    static constexpr std::array<NumberField<T>, 1> top{{{"bias", &T::bias}}};
    static constexpr std::array<NumberField<T>, 10> range{{
        {"min_frequency", &T::min_frequency},
        {"max_frequency", &T::max_frequency},
        {"start_frequency", &T::start_frequency},
        {"points_per_decade_upper", &T::points_per_decade_upper},
        {"points_per_decade_lower", &T::points_per_decade_lower},
        {"pre_duration", &T::pre_duration},
        {"pre_waves", &T::pre_waves},
        {"meas_duration", &T::meas_duration},
        {"meas_waves", &T::meas_waves},
        {"amplitude", &T::amplitude},
    }};
};

struct TableForm {
    using T = EisParametersFrequencyTable;
    static constexpr std::string_view rangeType = "table";
    static constexpr std::array<NumberField<T>, 1> top{{{"bias", &T::bias}}};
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
