#pragma once
// The shared shape of the impedance parameter forms: a few numbers at the top level, the rest of
// the numbers and at most one table inside "frequency_range" (whose "type" is written first and
// never read), then the optional members. Each structure states its form once as a table of keys
// and members, and one writer and one reader walk it, so key order and key spelling cannot drift
// apart between the two directions.

#include <algorithm>
#include <array>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "json_common/detail/lenient_read.hpp"
#include "json_common/job_parameters/drift_correction_json.hpp"
#include "json_common/json_numbers.hpp"

namespace ImpedanceParameterForm {

inline constexpr std::string_view FREQUENCY_RANGE_KEY = "frequency_range";
inline constexpr std::string_view MULTISINE_WAVE_KEY = "multisine_wave_in_result";

// One number member: exactly one of the two pointers is set.
template <class T>
struct NumberField {
    constexpr NumberField() = default;
    constexpr NumberField(std::string_view key_, double T::*member) : key(key_), real(member) {}
    constexpr NumberField(std::string_view key_, std::uint64_t T::*member) : key(key_), count(member) {}

    std::string_view key;
    double T::*real = nullptr;
    std::uint64_t T::*count = nullptr;
};

template <class T, class Row>
struct ListField {
    std::string_view key;
    std::vector<Row> T::*member;
};

// The generated spectrum's members inside "frequency_range", shared by every impedance form
// that generates its frequencies. The multisine form writes the amplitude before the
// measurement members and ends with its own, so the table comes in its three parts; the key
// order on the wire is each form's own and is kept.
template <class T>
inline constexpr std::array<NumberField<T>, 7> GENERATED_SWEEP_FIELDS{{
    {"min_frequency", &T::min_frequency},
    {"max_frequency", &T::max_frequency},
    {"start_frequency", &T::start_frequency},
    {"points_per_decade_upper", &T::points_per_decade_upper},
    {"points_per_decade_lower", &T::points_per_decade_lower},
    {"pre_duration", &T::pre_duration},
    {"pre_waves", &T::pre_waves},
}};

template <class T>
inline constexpr std::array<NumberField<T>, 2> GENERATED_MEASUREMENT_FIELDS{{
    {"meas_duration", &T::meas_duration},
    {"meas_waves", &T::meas_waves},
}};

template <class T>
inline constexpr std::array<NumberField<T>, 1> GENERATED_AMPLITUDE_FIELD{{{"amplitude", &T::amplitude}}};

template <class T, std::size_t... N>
constexpr std::array<NumberField<T>, (N + ...)> joinFields(const std::array<NumberField<T>, N>&... parts) {
    std::array<NumberField<T>, (N + ...)> joined{};
    std::size_t next = 0;
    ((std::ranges::copy(parts, joined.begin() + next), next += N), ...);
    return joined;
}

// The ten members of a generated spectrum in the order the single-sine forms write them.
template <class T>
inline constexpr auto GENERATED_RANGE_FIELDS = joinFields<T>(GENERATED_SWEEP_FIELDS<T>, GENERATED_MEASUREMENT_FIELDS<T>,
                                                             GENERATED_AMPLITUDE_FIELD<T>);

// A form is a type with: static constexpr rangeType, top and range (arrays of NumberField<T>),
// and optionally list (a ListField<T, Row>).
template <class Form>
concept HasList = requires {
    Form::list;
};

template <class T>
concept HasMultisineWave = requires(T t) {
    t.multisine_wave_in_result;
};

template <class T>
void writeNumbers(boost::json::object& out, std::span<const NumberField<T>> fields, const T& p) {
    for (const auto& f : fields) {
        if (f.real) {
            out.emplace(f.key, p.*(f.real));
        } else {
            out.emplace(f.key, p.*(f.count));
        }
    }
}

template <class T>
bool allNumbers(const boost::json::object& in, std::span<const NumberField<T>> fields) {
    for (const auto& f : fields) {
        const auto* member = in.if_contains(f.key);
        if (!member || !member->is_number()) return false;
    }
    return true;
}

// Members were checked by allNumbers; an unsigned member that is not exact throws not_exact.
template <class T>
void readNumbers(const boost::json::object& in, std::span<const NumberField<T>> fields, T& p) {
    for (const auto& f : fields) {
        const boost::json::value& member = in.at(f.key);
        if (f.real) {
            p.*(f.real) = member.to_number<double>();
        } else {
            p.*(f.count) = JsonNumbers::toUInt64(member);
        }
    }
}

template <class Form, class T>
void write(boost::json::value& out, const T& p) {
    boost::json::object range;
    range.emplace("type", Form::rangeType);
    writeNumbers<T>(range, Form::range, p);
    if constexpr (HasList<Form>) range.emplace(Form::list.key, boost::json::value_from(p.*(Form::list.member)));

    boost::json::object object;
    writeNumbers<T>(object, Form::top, p);
    object.emplace(FREQUENCY_RANGE_KEY, std::move(range));
    if constexpr (HasMultisineWave<T>) {
        if (p.multisine_wave_in_result) object.emplace(MULTISINE_WAVE_KEY, *p.multisine_wave_in_result);
    }
    writeOptionalDriftCorrection(object, p.drift_correction);
    out = std::move(object);
}

template <class Form, class T>
T read(const boost::json::value& in) {
    const auto* object = in.if_object();
    if (!object) LenientJson::raise(boost::json::error::not_object);

    // First decide whether the form is complete; only a complete one is converted, so a missing
    // member never leaves a half-filled structure behind.
    const auto* rangeValue = object->if_contains(FREQUENCY_RANGE_KEY);
    const auto* range = rangeValue ? rangeValue->if_object() : nullptr;
    if (!range || !allNumbers<T>(*object, Form::top) || !allNumbers<T>(*range, Form::range)) return T{};
    const boost::json::value* list = nullptr;
    if constexpr (HasList<Form>) {
        list = range->if_contains(Form::list.key);
        if (!list || !list->is_array()) return T{};
    }

    T p{};
    readNumbers<T>(*object, Form::top, p);
    readNumbers<T>(*range, Form::range, p);
    if constexpr (HasList<Form>) {
        using Rows = std::remove_cvref_t<decltype(p.*(Form::list.member))>;
        p.*(Form::list.member) = boost::json::value_to<Rows>(*list);
    }
    if constexpr (HasMultisineWave<T>) {
        if (const auto* flag = object->if_contains(MULTISINE_WAVE_KEY); flag && flag->is_bool()) {
            p.multisine_wave_in_result = flag->get_bool();
        }
    }
    p.drift_correction = readOptionalDriftCorrection(*object);
    return p;
}

}  // namespace ImpedanceParameterForm
