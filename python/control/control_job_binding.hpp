#pragma once
// The one frame every class of the control submodule is made with. A control job reaches Python as
// up to two classes: a parameter class, a view of the job's own parameter structure with one
// property per field, and a job class derived from AbstractMeasurementJob with a factory
// constructor over the fields, the `parameters` property and, for a job with a typed result,
// `get_job_result`. Each init_<family>.cpp is a row: the job type, its member pointers, the names
// and its texts.
//
// Ownership: every class has the default holder, so a Python job object is the only owner of its
// job. `parameters` hands out a view into the job that keeps the job alive (reference_internal);
// every other accessor returns a copy, so nothing a script holds can dangle.
//
// A job made here is a GuardedJob, as the measurement jobs are: what a run writes from the client's
// threads (the job information, the typed result) lands under the job's own mutex, and Python reads
// it under that mutex, while another thread may be running the job.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/guarded_job.hpp"
#include "control/hardware_property_value_conversion.hpp"
#include "jobs/model/abstract_measurement_job.hpp"
#include "jobs/model/measurementjob.hpp"

namespace vorlan_python {

// ---- docstrings ----

// A docstring line that holds its four blanks of indentation and nothing else.
inline constexpr char INDENT_ONLY[] = "";

// One member of the example request's "parameters": its name and its value as JSON text.
struct ExampleField {
    const char* name;
    const char* value;
};

// The WebSocket request that closes a job's docstring.
struct RequestExample {
    const char* type;
    std::vector<ExampleField> parameters;
    // The request id when it is not the type's own ("beep" gives "beep-job-uuid-example").
    const char* requestId = nullptr;
    // Lines that stand for the "parameters" members as they are written, indentation included,
    // where the members nest deeper than one level.
    std::vector<const char*> parameterLines = {};
};

// A leading line break, then each line indented by four blanks; empty lines stay empty.
std::string docstring(const std::vector<const char*>& lines);
// The same, then an empty line and the example request block.
std::string docstring(const std::vector<const char*>& lines, const RequestExample& example);
// The one-line docstring of a job's `parameters`.
std::string parametersDoc(const char* parametersName);

// ---- argument conversion ----

// A hardware property value as a Python argument: the value decides its alternative itself
// (bool before int, wide ints as double), which the generic variant conversion would not.
struct PropertyValueArgument {
    HardwarePropertyValue value;
};

// How a field of type T is taken from Python; the field's own type unless said otherwise.
template <class T>
struct ArgumentOf {
    using type = T;
    static T take(T given) { return given; }
};
template <>
struct ArgumentOf<HardwarePropertyValue> {
    using type = PropertyValueArgument;
    static HardwarePropertyValue take(PropertyValueArgument given) { return std::move(given.value); }
};

template <auto Member>
struct MemberOf;
template <class Record, class Value, Value Record::*Member>
struct MemberOf<Member> {
    using record = Record;
    using type = Value;
};

// ---- the frame ----

// One constructor argument: its keyword and, where it has one, its default.
struct ControlField {
    const char* name;
    pybind11::object defaultValue = {};
};

template <class Job>
using JobClass = pybind11::class_<Job, AbstractMeasurementJob>;

// The parameter structure inside a job. It is the job's own member: the Python object is a view.
template <class Job>
typename Job::SerializableParameters& ownParameters(Job& job) {
    using Serializable = typename Job::SerializableParameters;
    return const_cast<Serializable&>(static_cast<const Serializable&>(job.getParameters()));
}

// The parameter class: one property per field, in field order. Each getter returns a copy (a list
// of objects holds copies of the elements, never views into the job), each setter converts and
// stores; no constructor, so scripts reach it only through a job's `parameters`.
template <class Job, auto... Members>
pybind11::class_<typename Job::SerializableParameters> bindParameterClass(
    pybind11::module_& control, const char* name, const std::array<ControlField, sizeof...(Members)>& fields) {
    namespace py = pybind11;
    using Serializable = typename Job::SerializableParameters;
    using P = typename Job::ParameterType;
    py::class_<Serializable> parameters(control, name, showsWhatItKeepsAlive());
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        [[maybe_unused]] auto property = [&]<auto Member>(const char* field) {
            using Value = typename MemberOf<Member>::type;
            parameters.def_property(
                field, [](const Serializable& self) -> Value { return static_cast<const P&>(self).*Member; },
                [](Serializable& self, typename ArgumentOf<Value>::type given) {
                    static_cast<P&>(self).*Member = ArgumentOf<Value>::take(std::move(given));
                });
        };
        (property.template operator()<Members>(fields[I].name), ...);
    }
    (std::make_index_sequence<sizeof...(Members)>{});
    return parameters;
}

// The constructor over the fields, in field order: the parameter structure from the converted
// arguments, the job from it with default options and no metadata. The last `Defaults` fields take
// the defaults their ControlField gives.
template <class Job, std::size_t Defaults, auto... Members>
void addFieldConstructor(JobClass<Job>& job, const std::array<ControlField, sizeof...(Members)>& fields,
                         const std::string& doc) {
    namespace py = pybind11;
    using P = typename Job::ParameterType;
    constexpr std::size_t count = sizeof...(Members);
    static_assert(Defaults <= count);
    auto make = [](typename ArgumentOf<typename MemberOf<Members>::type>::type... given) {
        P record{};
        ((record.*Members = ArgumentOf<typename MemberOf<Members>::type>::take(std::move(given))), ...);
        return std::unique_ptr<Job>(std::make_unique<GuardedJob<Job>>(record, JobOptions{}));
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        [[maybe_unused]] auto argument = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            if constexpr (K + Defaults >= count) {
                return py::arg_v(fields[K].name, fields[K].defaultValue);
            } else {
                return py::arg(fields[K].name);
            }
        };
        job.def(py::init(make), argument(std::integral_constant<std::size_t, I>{})..., doc.c_str());
    }
    (std::make_index_sequence<count>{});
}

// `parameters`: the view of the job's own structure; assigning copies the fields of another view.
template <class Job>
void addParametersProperty(JobClass<Job>& job, const char* parametersName) {
    namespace py = pybind11;
    using Serializable = typename Job::SerializableParameters;
    using P = typename Job::ParameterType;
    job.def_property(
        "parameters", [](Job& self) -> Serializable& { return ownParameters(self); },
        [](Job& self, const Serializable& given) {
            static_cast<P&>(ownParameters(self)) = static_cast<const P&>(given);
        },
        py::return_value_policy::reference_internal, parametersDoc(parametersName).c_str());
}

// `get_job_result`: a copy of the stored result, taken under the job's guard and moved into a new
// Python object; `has_job_result`: whether the last run's end brought one.
template <class Job>
void addJobResult(JobClass<Job>& job, const std::string& doc) {
    job.def(
        "get_job_result",
        [](const Job& self) { return readGuarded(self, [](const Job& guarded) { return guarded.getJobResult(); }); },
        doc.c_str());
    addHasJobResult(job);
}

template <class Job>
concept HasJobResult = requires(const Job& job) {
    job.getJobResult();
};

// What one control job registers besides its member pointers.
struct ControlJobText {
    const char* parametersName;  // nullptr: no parameter class and no `parameters`
    const char* jobName;
    std::string constructorDoc;
    std::string resultDoc = {};           // the docstring of `get_job_result`, for a job with a typed result
    bool resultBeforeParameters = false;  // the order in which the job's members are registered
};

// The usual row: the parameter class, then the job class with its constructor, `parameters` and,
// for a job with a typed result, `get_job_result`. `Defaults` as for addFieldConstructor.
template <class Job, std::size_t Defaults, auto... Members>
JobClass<Job> bindControlJob(pybind11::module_& control, const ControlJobText& text,
                             const std::array<ControlField, sizeof...(Members)>& fields) {
    if (text.parametersName != nullptr) bindParameterClass<Job, Members...>(control, text.parametersName, fields);
    JobClass<Job> job(control, text.jobName);
    addFieldConstructor<Job, Defaults, Members...>(job, fields, text.constructorDoc);
    if constexpr (HasJobResult<Job>) {
        if (text.resultBeforeParameters) addJobResult(job, text.resultDoc);
    }
    if (text.parametersName != nullptr) addParametersProperty(job, text.parametersName);
    if constexpr (HasJobResult<Job>) {
        if (!text.resultBeforeParameters) addJobResult(job, text.resultDoc);
    }
    return job;
}

}  // namespace vorlan_python

namespace pybind11::detail {

template <>
struct type_caster<vorlan_python::PropertyValueArgument> {
    PYBIND11_TYPE_CASTER(vorlan_python::PropertyValueArgument,
                         io_name("bool | typing.SupportsInt | typing.SupportsFloat | str", "bool | int | float | str"));

    // Refusals raise their own TypeError: the message says which kinds a property value takes.
    bool load(handle source, bool) {
        value.value = vorlan_python::hardwarePropertyValueFromPython(source);
        return true;
    }

    static handle cast(const vorlan_python::PropertyValueArgument& given, return_value_policy, handle) {
        return vorlan_python::hardwarePropertyValueToPython(given.value).release();
    }
};

}  // namespace pybind11::detail
