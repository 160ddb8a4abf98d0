#pragma once
// Rebuilds a job's typed parameter object from the generic form in which job information carries
// it: the "parameters" JSON value, or the "parameters" element of a measurement file. One
// process-wide registry keyed by the job-type name, built on first use and only read afterwards,
// so lookups from any thread need no lock.

#include <boost/json/value.hpp>
#include <concepts>
#include <cstddef>
#include <memory>
#include <string>

#include "jobs/model/builder_registry.hpp"
#include "jobs/model/measurement_parameters.hpp"
#include "jobs/model/parameter_object_json.hpp"

class JobParameterFactory {
public:
    using JsonBuilder = detail::BuilderRegistry<MeasurementParameters>::JsonBuilder;
    using XmlBuilder = detail::BuilderRegistry<MeasurementParameters>::XmlBuilder;

    static JobParameterFactory& getInstance();

    JobParameterFactory(const JobParameterFactory&) = delete;
    JobParameterFactory& operator=(const JobParameterFactory&) = delete;

    // Called by the constructor's registrations only; a name registered again keeps the later pair.
    void registerBuilder(const std::string& name, JsonBuilder json, XmlBuilder xml) {
        registry_.registerBuilder(name, std::move(json), std::move(xml));
    }

    // Unknown name (compared byte for byte, the empty name included): an empty pointer. Known name:
    // what its builder returns or throws (boost::system::system_error for parameters that do not fit).
    std::shared_ptr<MeasurementParameters> buildFromJson(const std::string& name,
                                                         const boost::json::value& parameters) const {
        return registry_.buildFromJson(name, parameters);
    }

    std::shared_ptr<MeasurementParameters> buildFromXml(const std::string& name,
                                                        tinyxml2::XMLElement* parameters) const {
        return registry_.buildFromXml(name, parameters);
    }

    bool contains(const std::string& name) const { return registry_.contains(name); }
    std::size_t size() const noexcept { return registry_.size(); }

private:
    JobParameterFactory();
    detail::BuilderRegistry<MeasurementParameters> registry_;
};

// What the factory needs of a job class: its static name and, through its job template base, its
// parameter structure and that structure's serializable form.
template <class Job>
concept RegistrableJob = requires {
    typename Job::ParameterType;
    typename Job::SerializableParameters;
    { Job::name } -> std::convertible_to<const std::string&>;
};

// Registers a job class under its name: the JSON builder reads the parameter structure and wraps
// it in one allocation; the XML builder is the structure's own fromXmlElement.
template <RegistrableJob Job>
void registerBuilderInFactory(JobParameterFactory* factory) {
    using P = typename Job::ParameterType;
    using S = typename Job::SerializableParameters;
    factory->registerBuilder(
        Job::name,
        [](const boost::json::value& v) -> std::shared_ptr<MeasurementParameters> {
            return std::make_shared<S>(JobParameterJson::fromJson<P>(v));
        },
        &S::fromXmlElement);
}

// The registration list: job classes in the order they are registered.
template <class... Jobs>
struct JobClassList {};

template <class... Jobs>
void registerBuildersInFactory([[maybe_unused]] JobParameterFactory* factory) {
    (registerBuilderInFactory<Jobs>(factory), ...);
}

template <class... Jobs>
void registerBuildersInFactory(JobParameterFactory* factory, JobClassList<Jobs...>) {
    registerBuildersInFactory<Jobs...>(factory);
}
