#pragma once
// The one frame every DC technique reaches Python through: a parameter class over the job's own
// parameter structure, and a job class with a single constructor (the technique's fields, then
// meta_data, then stop_conditions) and a `parameters` property. Each init_<technique>_job.cpp
// gives only its field table and texts.
//
// A job made here is a GuardedDcJob: while the client runs it on other threads, Python may still
// read it, change its parameters or options, or add live-data handlers from any Python thread.
// Everything Python sees by reference (the parameter structure, the job options, the published
// job information, the handler list) is touched only with the interpreter lock held; what the
// session writes from its threads (the last job information) lands under the job's own mutex and
// is published to Python under the interpreter lock. The interpreter lock is never taken while
// the job's mutex is held, so the two cannot deadlock.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/guarded_job.hpp"
#include "common/track_list.hpp"
#include "jobs/dc/jobs/dc_live_data_message.hpp"
#include "jobs/model/measurementjob.hpp"
#include "jobs/model/stopcondition.hpp"

namespace vorlan_python {

// DC live data reach Python as (kind, header as a dict, rows as lists of floats).
struct DcLiveDataForPython {
    static const char* kind(const DcLiveDataMessage& message) {
        return message.type == DcLiveDataMessage::HEADER ? "header"
               : message.type == DcLiveDataMessage::ROWS ? "rows"
                                                         : "finished";
    }
    static pybind11::object header(const DcLiveDataMessage& message) {
        return pybind11::module_::import("json").attr("loads")(
            boost::json::serialize(boost::json::value_from(message.header)));
    }
    static pybind11::object data(const DcLiveDataMessage& message) { return trackLists(message.rows); }
};

template <class Job>
using GuardedDcJob = GuardedLiveDataJob<Job, DcLiveDataMessage, DcLiveDataForPython>;

// The texts of one field: its name, its ":param" text (several texts become a bullet list) and the
// value it shows in the docstring's example request.
struct FieldText {
    const char* name;
    std::vector<const char*> text;
    const char* example;
};

// The texts of one technique's constructor docstring besides its fields.
struct TechniqueText {
    const char* title;
    std::vector<std::vector<const char*>> paragraphs;  // lines of each paragraph
    const char* type;                                  // the job type name
};

std::string constructorDoc(const TechniqueText& technique, const std::vector<FieldText>& fields);
std::string parametersPropertyDoc(const char* parametersName);

template <auto Member>
struct FieldOf;
template <class Record, class Value, Value Record::*Member>
struct FieldOf<Member> {
    using type = Value;
};

// Every DC technique: its parameter class, then its job class. `Members` are the parameter
// structure's fields in declaration order, named by `fields`; with `BiasDefault` the last field
// defaults to 0.0.
template <class Job, bool BiasDefault, auto... Members>
void bindDcJob(pybind11::module_& meas, const char* parametersName, const char* jobName, const TechniqueText& technique,
               const std::array<FieldText, sizeof...(Members)>& fields) {
    namespace py = pybind11;
    using P = typename Job::ParameterType;
    using Serializable = typename Job::SerializableParameters;
    constexpr std::size_t count = sizeof...(Members);

    py::class_<Serializable> parameters(meas, parametersName, showsWhatItKeepsAlive());
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (parameters.def_readwrite(fields[I].name, Members), ...);
    }
    (std::make_index_sequence<count>{});

    const std::vector<FieldText> fieldList(fields.begin(), fields.end());
    const std::string doc = constructorDoc(technique, fieldList);

    auto make = [](typename FieldOf<Members>::type... values, const py::dict& metaData,
                   std::vector<std::shared_ptr<AbstractStopCondition>> stopConditions) {
        P record{};
        ((record.*Members = std::move(values)), ...);
        StopConditionList stops(std::move(stopConditions));
        auto metadata = metaData.cast<std::map<std::string, std::string>>();
        return std::unique_ptr<Job>(std::make_unique<GuardedDcJob<Job>>(record, metadata, std::move(stops)));
    };

    py::class_<Job, AbstractMeasurementJob> job(meas, jobName, collectedWith<Job>());
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto argument = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            if constexpr (BiasDefault && K + 1 == count) {
                return py::arg_v(fields[K].name, 0.0);
            } else {
                return py::arg(fields[K].name);
            }
        };
        job.def(py::init(make), argument(std::integral_constant<std::size_t, I>{})...,
                py::arg("meta_data") = py::dict(), py::arg("stop_conditions") = py::list(), doc.c_str());
    }
    (std::make_index_sequence<count>{});

    job.def_property(
        "parameters",
        [](Job& self) -> Serializable& {
            // The structure is the job's own member, the Python object is its view.
            return const_cast<Serializable&>(static_cast<const Serializable&>(self.getParameters()));
        },
        [](Job& self, const Serializable& given) {
            auto& own = const_cast<Serializable&>(static_cast<const Serializable&>(self.getParameters()));
            static_cast<P&>(own) = static_cast<const P&>(given);
        },
        py::return_value_policy::reference_internal, parametersPropertyDoc(parametersName).c_str());

    job.def(
        "add_livedata_event_handler",
        [](Job& self, py::function callback) {
            auto* guarded = dynamic_cast<GuardedDcJob<Job>*>(&self);
            if (guarded == nullptr) {
                throw py::type_error("this job takes no live-data handlers");
            }
            guarded->addPythonHandler(std::move(callback));
        },
        py::arg("callback"),
        "\n    Add a handler of the job's live data.\n\n"
        "    The handler is called on a library thread, with the interpreter lock held, as\n"
        "    ``callback(kind, header, rows)`` for every live-data event of a run: ``kind`` is\n"
        "    \"header\", \"rows\" or \"finished\", ``header`` the current live-data header as a dict\n"
        "    and ``rows`` a new list of rows (lists of floats, empty unless ``kind`` is \"rows\").\n"
        "    An exception raised by the handler is reported through sys.unraisablehook.\n\n"
        "    :param callback: callable taking the three arguments\n");
}

}  // namespace vorlan_python
