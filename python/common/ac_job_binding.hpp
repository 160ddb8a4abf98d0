#pragma once
// The one frame every impedance technique reaches Python through: a parameter class over the
// job's own parameter structure, value classes for tables and their rows, and a job class whose
// constructors take the technique's fields (then drift_correction, then meta_data), a table
// object or a dictionary. Each init_*_jobs.cpp gives only its field tables, texts and dictionary
// readers.
//
// A job made here is a GuardedAcJob, for the same reasons as the DC frame's guarded job: the
// client runs it on other threads while Python may still read it, change its parameters and
// options, or add live-data handlers. The interpreter lock guards what Python sees by reference;
// the job's own mutex guards what the session writes; the lock is never taken under the mutex.

#include <pybind11/native_enum.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/ac_table_rows.hpp"
#include "common/dc_job_binding.hpp"
#include "jobs/ac/jobs/ac_live_data_message.hpp"
#include "jobs/ac/jobs/impedance_jobs.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"

namespace vorlan_python {

// Impedance live data reach Python as (kind, header, row or wave fragment or None), each a new
// object owning a copy.
struct AcLiveDataForPython {
    static const char* kind(const AcLiveDataMessage& message) {
        return message.type == AcLiveDataMessage::HEADER  ? "header"
               : message.type == AcLiveDataMessage::ROW   ? "row"
               : message.type == AcLiveDataMessage::WAVES ? "waves"
                                                          : "finished";
    }
    static pybind11::object header(const AcLiveDataMessage& message) {
        return pybind11::cast(LiveDataHeaderEis(message.header));
    }
    static pybind11::object data(const AcLiveDataMessage& message) {
        if (message.type == AcLiveDataMessage::ROW) return pybind11::cast(LiveDataRowEis(message.row));
        if (message.type == AcLiveDataMessage::WAVES) return pybind11::cast(LiveDataWavesEis(message.waves));
        return pybind11::none();
    }
};

template <class Job>
using GuardedAcJob = GuardedLiveDataJob<Job, AcLiveDataMessage, AcLiveDataForPython>;

// ---- texts ----

// The texts of one constructor docstring besides its fields.
struct AcText {
    const char* title;
    std::vector<std::vector<const char*>> paragraphs;  // lines of each paragraph
    std::vector<const char*> example;                  // lines of the example block, empty for none
    bool exampleIsPython = false;                      // a Python example instead of the JSON request
};

// `fields` as ":param" entries (several texts become a bullet list); with `metaData` the
// meta_data entry follows them.
std::string acConstructorDoc(const AcText& text, const std::vector<FieldText>& fields, bool metaData);
// A property docstring of several facts: one bullet line each.
std::string bulletDoc(const std::vector<const char*>& facts);

inline const char* const DRIFT_CORRECTION_PARAM = "drift_correction";
// The three facts of drift_correction on the job constructors.
FieldText driftCorrectionField();
FieldText metaDataField();

// ---- field plumbing ----

template <class T>
struct ArgType {
    using type = T;
};
template <class Entry>
struct ArgType<std::vector<Entry>> {
    using type = RowList<Entry>;
};
template <auto Member>
using ArgOf = typename ArgType<typename FieldOf<Member>::type>::type;

template <std::size_t K, auto... Members>
inline constexpr auto nthMember = std::get<K>(std::tuple{Members...});

template <class T>
void assignField(T& field, T&& value) {
    field = std::move(value);
}
template <class Entry>
void assignField(std::vector<Entry>& field, RowList<Entry>&& value) {
    field = std::move(value.rows);
}

template <class T>
void detachIfTable(T&) {}
template <class Entry>
void detachIfTable(std::vector<Entry>& rows) {
    detachRows(&rows);
}

template <class T>
struct IsTable : std::false_type {};
template <class Entry>
struct IsTable<std::vector<Entry>> : std::true_type {};

inline std::map<std::string, std::string> metadataOf(const pybind11::dict& metaData) {
    return metaData.cast<std::map<std::string, std::string>>();
}

template <class Job>
std::unique_ptr<Job> makeAcJob(const typename Job::ParameterType& parameters, const pybind11::dict& metaData) {
    auto metadata = metadataOf(metaData);
    return std::unique_ptr<Job>(std::make_unique<GuardedAcJob<Job>>(parameters, metadata));
}

// The record of `P` from its fields, then (where P has it) multisine_wave_in_result, then
// drift_correction; both optional members end up set.
template <class P, bool WaveInResult, auto... Members>
struct FieldRecord {
    static P make(ArgOf<Members>... values, bool wave, DriftCorrection drift) {
        P record{};
        (assignField(record.*Members, std::move(values)), ...);
        if constexpr (WaveInResult) record.multisine_wave_in_result = wave;
        record.drift_correction = drift;
        return record;
    }
};

// The properties of a structure bound as `Class`, one per member in member order. A table member
// gives write-through row objects; `docs` (nullptr for none) gives each property's docstring.
template <class Class, auto... Members>
void defineFieldProperties(pybind11::class_<Class>& cls, const std::array<const char*, sizeof...(Members)>& names,
                           const std::array<const char*, sizeof...(Members)>* docs) {
    namespace py = pybind11;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            constexpr auto Member = nthMember<K, Members...>;
            using Field = typename FieldOf<Member>::type;
            const char* doc = docs != nullptr ? (*docs)[K] : nullptr;
            if constexpr (IsTable<Field>::value) {
                using Entry = typename Field::value_type;
                auto get = [](py::object self) {
                    Class& record = self.cast<Class&>();
                    return rowItems(record.*Member, self);
                };
                auto set = [](Class& record, RowList<Entry> rows) { replaceRows(record.*Member, std::move(rows)); };
                if (doc != nullptr) {
                    cls.def_property(names[K], get, set, doc);
                } else {
                    cls.def_property(names[K], get, set);
                }
            } else {
                if (doc != nullptr) {
                    cls.def_readwrite(names[K], Member, doc);
                } else {
                    cls.def_readwrite(names[K], Member);
                }
            }
        };
        (one(std::integral_constant<std::size_t, I>{}), ...);
    }
    (std::make_index_sequence<sizeof...(Members)>{});
}

// The parameter class of a job: the job's own parameter structure, no constructor.
template <class Job, auto... Members>
pybind11::class_<typename Job::SerializableParameters> bindAcParameters(
    pybind11::module_& meas, const char* name, const std::array<const char*, sizeof...(Members)>& names,
    const std::array<const char*, sizeof...(Members)>* docs = nullptr) {
    pybind11::class_<typename Job::SerializableParameters> parameters(meas, name, showsWhatItKeepsAlive());
    defineFieldProperties<typename Job::SerializableParameters, Members...>(parameters, names, docs);
    return parameters;
}

// The arguments of a field constructor: the fields, then the defaulted members, then meta_data.
template <bool WaveInResult, std::size_t N, class... Extra>
auto fieldArguments(const std::array<const char*, N>& names, Extra&&... extra) {
    namespace py = pybind11;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        if constexpr (WaveInResult) {
            return std::make_tuple(py::arg(names[I])..., py::arg_v("multisine_wave_in_result", false, "False"),
                                   py::arg_v("drift_correction", DriftCorrection::FULL, "DriftCorrection.FULL"),
                                   std::forward<Extra>(extra)...);
        } else {
            return std::make_tuple(py::arg(names[I])...,
                                   py::arg_v("drift_correction", DriftCorrection::FULL, "DriftCorrection.FULL"),
                                   std::forward<Extra>(extra)...);
        }
    }
    (std::make_index_sequence<N>{});
}

// The job class: `parameters` over the job's own structure, the live-data handler hook, and the
// constructor from fields. Further overloads are added by the family on the returned class.
template <class Job, bool WaveInResult, auto... Members>
pybind11::class_<Job, AbstractMeasurementJob> bindAcJob(pybind11::module_& meas, const char* parametersName,
                                                        const char* jobName,
                                                        const std::array<const char*, sizeof...(Members)>& names,
                                                        const std::string& fieldsDoc) {
    namespace py = pybind11;
    using P = typename Job::ParameterType;
    using Serializable = typename Job::SerializableParameters;

    py::class_<Job, AbstractMeasurementJob> job(meas, jobName, collectedWith<Job>());

    auto arguments = fieldArguments<WaveInResult>(names, py::arg("meta_data") = py::dict(), fieldsDoc.c_str());
    if constexpr (WaveInResult) {
        auto make = [](ArgOf<Members>... values, bool wave, DriftCorrection drift, const py::dict& metaData) {
            return makeAcJob<Job>(FieldRecord<P, true, Members...>::make(std::move(values)..., wave, drift), metaData);
        };
        std::apply([&](auto&&... extra) { job.def(py::init(make), extra...); }, arguments);
    } else {
        auto make = [](ArgOf<Members>... values, DriftCorrection drift, const py::dict& metaData) {
            return makeAcJob<Job>(FieldRecord<P, false, Members...>::make(std::move(values)..., false, drift),
                                  metaData);
        };
        std::apply([&](auto&&... extra) { job.def(py::init(make), extra...); }, arguments);
    }

    job.def_property(
        "parameters",
        [](Job& self) -> Serializable& {
            // The structure is the job's own member, the Python object is its view.
            return const_cast<Serializable&>(static_cast<const Serializable&>(self.getParameters()));
        },
        [](Job& self, const Serializable& given) {
            auto& own = const_cast<Serializable&>(static_cast<const Serializable&>(self.getParameters()));
            if (&own == &given) return;
            (detachIfTable(own.*Members), ...);
            static_cast<P&>(own) = static_cast<const P&>(given);
        },
        py::return_value_policy::reference_internal, parametersPropertyDoc(parametersName).c_str());

    job.def(
        "add_livedata_event_handler",
        [](Job& self, py::function callback) {
            auto* guarded = dynamic_cast<GuardedAcJob<Job>*>(&self);
            if (guarded == nullptr) throw py::type_error("this job takes no live-data handlers");
            guarded->addPythonHandler(std::move(callback));
        },
        py::arg("callback"),
        "\n    Add a handler of the job's live data.\n\n"
        "    The handler is called on a library thread, with the interpreter lock held, as\n"
        "    ``callback(kind, header, data)`` for every live-data event of a run: ``kind`` is\n"
        "    \"header\", \"row\", \"waves\" or \"finished\", ``header`` the job's current\n"
        "    :class:`vorlan_link.LiveDataHeaderEis`, ``data`` the :class:`vorlan_link.LiveDataRowEis` of a\n"
        "    \"row\", the :class:`vorlan_link.LiveDataWavesEis` of a \"waves\" event, else None. The\n"
        "    objects are copies the handler may keep. An exception raised by the handler is reported\n"
        "    through sys.unraisablehook.\n\n"
        "    :param callback: callable taking the three arguments\n");
    return job;
}

// A value class over a whole parameter structure (a table that can be built, kept and handed to
// several jobs): the constructor from fields and one property per member.
template <class P, bool WaveInResult, auto... Members>
pybind11::class_<P> bindAcTable(pybind11::module_& meas, const char* name,
                                const std::array<const char*, sizeof...(Members)>& names,
                                const std::array<const char*, sizeof...(Members) + (WaveInResult ? 2 : 1)>& docs,
                                const std::string& constructorDoc) {
    namespace py = pybind11;
    py::class_<P> table(meas, name);
    auto arguments = fieldArguments<WaveInResult>(names, constructorDoc.c_str());
    if constexpr (WaveInResult) {
        auto make = [](ArgOf<Members>... values, bool wave, DriftCorrection drift) {
            return FieldRecord<P, true, Members...>::make(std::move(values)..., wave, drift);
        };
        std::apply([&](auto&&... extra) { table.def(py::init(make), extra...); }, arguments);
    } else {
        auto make = [](ArgOf<Members>... values, DriftCorrection drift) {
            return FieldRecord<P, false, Members...>::make(std::move(values)..., false, drift);
        };
        std::apply([&](auto&&... extra) { table.def(py::init(make), extra...); }, arguments);
    }
    std::array<const char*, sizeof...(Members)> fieldDocs{};
    for (std::size_t i = 0; i < fieldDocs.size(); ++i) fieldDocs[i] = docs[i];
    defineFieldProperties<P, Members...>(table, names, &fieldDocs);
    std::size_t next = sizeof...(Members);
    if constexpr (WaveInResult) {
        table.def_readwrite("multisine_wave_in_result", &P::multisine_wave_in_result, docs[next]);
        ++next;
    }
    table.def_readwrite("drift_correction", &P::drift_correction, docs[next]);
    return table;
}

// A row class: the constructor from the row's fields, one write-through property per field.
template <class Entry, auto... Members>
pybind11::class_<TableRow<Entry>> bindAcRow(pybind11::module_& meas, const char* name,
                                            const std::array<const char*, sizeof...(Members)>& names,
                                            const std::array<const char*, sizeof...(Members)>& docs,
                                            const std::string& constructorDoc) {
    namespace py = pybind11;
    py::class_<TableRow<Entry>> row(meas, name, collectedWith<TableRow<Entry>>());
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto make = [](typename FieldOf<Members>::type... values) {
            Entry entry{};
            ((entry.*Members = values), ...);
            return std::make_unique<TableRow<Entry>>(entry);
        };
        row.def(py::init(make), py::arg(names[I])..., constructorDoc.c_str());
        auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            constexpr auto Member = nthMember<K, Members...>;
            using Field = typename FieldOf<Member>::type;
            row.def_property(
                names[K], [](const TableRow<Entry>& self) { return self.get().*Member; },
                [](TableRow<Entry>& self, Field value) { self.get().*Member = value; }, docs[K]);
        };
        (one(std::integral_constant<std::size_t, I>{}), ...);
    }
    (std::make_index_sequence<sizeof...(Members)>{});
    return row;
}

// The impedance job that produced `dataset`, rebuilt from its job information (the parameters and
// metadata, no stop conditions) as a new Python job object; None when the job type is not an
// impedance type or the parameters are missing or of another type.
pybind11::object recreateOriginalAcJob(const EisDataset& dataset);

// ---- dictionary constructors ----

// `key` of `table` by item access (KeyError when missing), converted (RuntimeError when not).
template <class T>
T dictValue(const pybind11::dict& table, const char* key) {
    return pybind11::object(table[key]).cast<T>();
}

// An item of a row list: a dict as it is, anything else through dict().
pybind11::dict rowDict(const pybind11::handle& item);

// Registers the frequency point row class, which the potentiostatic and the galvanostatic table
// jobs share; the potentiostatic family registers it.
void bindFrequencyTableRow(pybind11::module_& meas);

// The frequency table rows of a dictionary's "spectrum".
std::vector<EisParametersFrequencyTableEntry> frequencyRowsOf(const pybind11::dict& table);
// The drift correction of a dictionary: its "drift_correction" member when present, else FULL.
DriftCorrection driftCorrectionOf(const pybind11::dict& table);

}  // namespace vorlan_python
