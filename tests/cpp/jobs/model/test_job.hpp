#pragma once
// A job type of the tests' own: a described parameter structure with a member-wise XML form, its
// job class and a single-value variant, so the job model can be exercised before the job families
// exist.

#include <gtest/gtest.h>

#include <boost/describe.hpp>
#include <string>

#include "jobs/model/job_parameter_factory.hpp"
#include "jobs/model/measurement_job_template.hpp"
#include "jobs/model/single_value_measurement_job_template.hpp"
#include "xml/xml_number_text.hpp"

namespace TestJobs {

inline constexpr char TEST_JOB_NAME[] = "test_job";
inline constexpr char TEST_SINGLE_VALUE_JOB_NAME[] = "test_single_value_job";

struct TestParameters {
    double duration;
    bool autorange;
    std::string label;
    friend bool operator==(const TestParameters&, const TestParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(TestParameters, (), (duration, autorange, label))

}  // namespace TestJobs

template <>
struct ParameterXmlForm<TestJobs::TestParameters> {
    static void write(const TestJobs::TestParameters& p, VXml::XmlSerializer& serializer) {
        tinyxml2::XMLElement* element = serializer.document->NewElement("parameters");
        VXml::XmlNumberText::setShortestText(element->InsertNewChildElement("duration"), p.duration);
        element->InsertNewChildElement("autorange")->SetText(p.autorange);
        element->InsertNewChildElement("label")->SetText(p.label.c_str());
        serializer.element = element;
    }
    static bool read(tinyxml2::XMLElement* element, TestJobs::TestParameters& p) {
        if (auto* d = element->FirstChildElement("duration")) VXml::XmlNumberText::queryText(d, &p.duration);
        if (auto* a = element->FirstChildElement("autorange")) a->QueryBoolText(&p.autorange);
        if (auto* l = element->FirstChildElement("label"); l && l->GetText()) p.label = l->GetText();
        return true;
    }
};

namespace TestJobs {

using TestJob = MeasurementJobTemplate<TestParameters, TEST_JOB_NAME>;

struct TestResult {
    double value = 0.0;
};

class TestSingleValueJob : public SingleValueMeasurementJobTemplate<TestResult, AbstractMeasurementJob::Parameterless,
                                                                    TEST_SINGLE_VALUE_JOB_NAME> {
public:
    TestSingleValueJob() : SingleValueMeasurementJobTemplate(AbstractMeasurementJob::Parameterless{}, JobOptions{}) {}

    void extractJobResult(const boost::json::object& message) override {
        ++extractCalls;
        const auto* result = message.if_contains("result");
        if (result == nullptr || !result->is_object()) return;
        result_ = TestResult{result->get_object().at("value").to_number<double>()};
    }

    int extractCalls = 0;
};

// The singleton registry is only extended here, once, and only by tests that need a registered
// type; the concurrent first-use test runs in a fresh process and never sees it.
inline void ensureTestJobRegistered() {
    static const bool registered = [] {
        registerBuilderInFactory<TestJob>(&JobParameterFactory::getInstance());
        return true;
    }();
    (void)registered;
}

}  // namespace TestJobs
