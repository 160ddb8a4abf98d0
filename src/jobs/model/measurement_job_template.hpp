#pragma once
// Every job type is one instance of this template, keyed by its parameter structure and the
// address of its JobNames constant: the 50 job types are rows of a table, not 50 classes.

#include <tinyxml2.h>

#include <boost/json/object.hpp>
#include <concepts>
#include <map>
#include <memory>
#include <string>

#include "jobs/model/measurement_parameters.hpp"
#include "jobs/model/measurementjob.hpp"
#include "jobs/model/parameter_object_json.hpp"
#include "jobs/model/parameter_xml_form.hpp"
#include "xml/xml_serializer.hpp"

// The XML form of one job type's parameters: the parameter structure's own, unless the job type
// states another. Parameterless jobs mostly record an empty "parameters" element, while the
// parameterless queries record none, so the form cannot always follow the structure alone.
template <class ParameterStruct, const char* JobName>
struct JobParameterXmlForm : ParameterXmlForm<ParameterStruct> {};

template <class ParameterStruct, const char* JobName>
class MeasurementJobTemplate : public MeasurementJob {
public:
    // The parameter structure together with the type-erased parameter interface: the form in which
    // job information and the parameter factory share a job's parameters.
    template <class P>
    class SerializableParameterStruct : public P, public MeasurementParameters {
    public:
        explicit SerializableParameterStruct(const P& parameters) : P(parameters) {}

        void acceptSerializer(VXml::XmlSerializer& serializer) const override {
            JobParameterXmlForm<P, JobName>::write(static_cast<const P&>(*this), serializer);
        }

        // Reads the "parameters" element into a value-initialised structure; an empty pointer for
        // a structure without an XML form or an element its form refuses.
        static std::shared_ptr<MeasurementParameters> fromXmlElement(tinyxml2::XMLElement* element) {
            P value{};
            if (element == nullptr || !JobParameterXmlForm<P, JobName>::read(element, value)) return {};
            return std::make_shared<SerializableParameterStruct>(value);
        }
    };

    using ParameterType = ParameterStruct;
    using SerializableParameters = SerializableParameterStruct<ParameterStruct>;

    // The job-type name, one string object per job type. Built from the constant when the program
    // loads; nothing built at load time reads it.
    inline static const std::string name{JobName};

    MeasurementJobTemplate(const ParameterStruct& parameters, const std::map<std::string, std::string>& metadata,
                           const JobOptions& options)
        : MeasurementJob(metadata, options), parameters_(parameters) {}

    MeasurementJobTemplate(const ParameterStruct& parameters, const JobOptions& options)
        : MeasurementJob(options), parameters_(parameters) {}

    explicit MeasurementJobTemplate(
        const JobOptions& options) requires std::same_as<ParameterStruct, AbstractMeasurementJob::Parameterless>
        : MeasurementJob(options), parameters_(ParameterStruct{}) {}

    MeasurementJobTemplate() requires std::same_as<ParameterStruct, AbstractMeasurementJob::Parameterless>
        : MeasurementJobTemplate(JobOptions{}) {}

    const std::string& getName() const override { return name; }

    const ParameterStruct& getParameters() const { return parameters_; }

    boost::json::object getParameterObject() const override { return JobParameterJson::toObject(getParameters()); }

    // Only the measurement jobs have live data to register.
    void setEventHandlers(SessionEventRegistry&) override {}
    void removeEventHandlers(SessionEventRegistry&) override {}

private:
    SerializableParameterStruct<ParameterStruct> parameters_;
};

// Parameterless jobs write an empty "parameters" element and read back without looking at it.
template <>
struct ParameterXmlForm<AbstractMeasurementJob::Parameterless> {
    static void write(const AbstractMeasurementJob::Parameterless&, VXml::XmlSerializer& serializer) {
        serializer.element = serializer.document->NewElement("parameters");
    }
    static bool read(tinyxml2::XMLElement*, AbstractMeasurementJob::Parameterless&) { return true; }
};
