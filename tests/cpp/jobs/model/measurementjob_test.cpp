/*
 * Checks what a measurement job holds and sends, how a server message changes it, and how its
 * parameters are turned into XML. A job combines parameters, metadata, options, stop conditions
 * and the record of its last run; the tests look at the JSON of the first parts and then feed
 * messages to processJobResult, which updates the record before it reads the result. The last
 * group writes parameter objects through an XmlSerializer and reads them back, including
 * structures that have no XML form.
 */
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <boost/json.hpp>
#include <functional>
#include <memory>
#include <string>

#include "cpp/jobs/model/test_job.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/model/stopcondition.hpp"
#include "support/naming/case_name.hpp"

namespace {

namespace json = boost::json;
using TestJobs::TestJob;
using TestJobs::TestParameters;
using TestJobs::TestSingleValueJob;

// Shared by the tests and never modified; 0.5 has an exact binary form, so equality checks on it
// are reliable.
const TestParameters PARAMETERS{0.5, true, "x"};

TEST(MeasurementJob, NewJobHasTheDefaultRecord) {
    TestJob job(PARAMETERS, JobOptions{});
    EXPECT_EQ(job.getLastJobStatus(), JobStatusEnum::UNKNOWN);
    // A job that was never started reports this detail although its error message says that no
    // error occurred, so callers have to look at the status and not at the message.
    EXPECT_EQ(job.getLastJobInfo().status_detail, JobStatusDetailEnum::FAILED_TO_CREATE);
    EXPECT_FALSE(job.wasSuccessful());
    EXPECT_EQ(job.getLastJobErrorMessage(), "no error occoured");
    EXPECT_EQ(job.getType(), JobTypeEnum::OTHER);
    // Pins the numeric value as well as the name, so that inserting an enumerator before OTHER is
    // noticed.
    EXPECT_EQ(static_cast<int>(job.getType()), 2);
    EXPECT_TRUE(job.getStopConditions().empty());
    EXPECT_EQ(json::serialize(job.getStopConditionsArray()), "[]");
    EXPECT_EQ(json::serialize(job.getMetaDataObject()), "{}");
}

TEST(MeasurementJob, ParametersAndNameAsSent) {
    TestJob job(PARAMETERS, {{"b", "2"}, {"a", "1"}}, JobOptions{false, true});
    EXPECT_EQ(job.getName(), "test_job");
    // Boost.JSON writes doubles in exponent form, so 0.5 appears as 5E-1.
    EXPECT_EQ(json::serialize(job.getParameterObject()), R"({"duration":5E-1,"autorange":true,"label":"x"})");
    // The metadata is sorted by key, so "a" comes first although "b" was given first.
    EXPECT_EQ(json::serialize(job.getMetaDataObject()), R"({"a":"1","b":"2"})");
    EXPECT_EQ(job.getJobOptions(), (JobOptions{false, true}));
    EXPECT_EQ(job.getParameters(), PARAMETERS);
}

TEST(MeasurementJob, ParameterlessJobSendsAnEmptyObject) {
    // No parameters need to be passed here, and the job still sends an object and not null.
    MeasurementJobTemplate<AbstractMeasurementJob::Parameterless, JobNames::REBOOT_JOB_NAME> reboot;
    EXPECT_EQ(json::serialize(reboot.getParameterObject()), "{}");
    EXPECT_EQ(reboot.getJobOptions(), JobOptions{});
}

TEST(MeasurementJob, MetadataAndOptionsCanBeChanged) {
    TestJob job(PARAMETERS, JobOptions{});
    job.setMetaData({{"z", "1"}});
    // getMetaData hands out a modifiable reference, so this entry reaches the job's own map and
    // shows up in the JSON next to "z".
    job.getMetaData()["b"] = "x";
    EXPECT_EQ(json::serialize(job.getMetaDataObject()), R"({"b":"x","z":"1"})");
    job.setJobOptions(JobOptions{true, false});
    EXPECT_EQ(job.getJobOptions(), (JobOptions{true, false}));
}

TEST(MeasurementJob, StopConditionsAreSentInOrderWithoutEmptyPointers) {
    TestJob job(PARAMETERS, JobOptions{});
    // The null pointer in the middle must neither crash the serialization nor leave a null
    // element: three entries give an array of two.
    job.setStopConditions({std::make_shared<MaxLimitStopCondition>(MaxLimitStopConditionParameters{"v", 1}), nullptr,
                           std::make_shared<MinLimitStopCondition>(MinLimitStopConditionParameters{"i", -1})});
    EXPECT_EQ(json::serialize(job.getStopConditionsArray()),
              R"([{"type":"max","parameters":{"for_dimension":"v","maximum":1E0}},)"
              R"({"type":"min","parameters":{"for_dimension":"i","minimum":-1E0}}])");
    job.clearStopConditions();
    EXPECT_TRUE(job.getStopConditions().empty());
}

TEST(MeasurementJob, CopiesShareStopConditionsAndParameterObjects) {
    TestJob job(PARAMETERS, JobOptions{});
    job.setStopConditions({std::make_shared<MaxLimitStopCondition>(MaxLimitStopConditionParameters{"v", 1})});
    JobInfo info;
    info.job_id = "j";
    info.parameters = std::make_shared<TestJob::SerializableParameters>(PARAMETERS);
    job.setLastJobInfo(info);
    TestJob copy(job);
    // Comparing shared pointers compares addresses, so the copy refers to the same condition
    // objects. Changing one through either job is visible in both.
    EXPECT_EQ(copy.getStopConditions()[0], job.getStopConditions()[0]);
    EXPECT_EQ(copy.getLastJobInfo().parameters, job.getLastJobInfo().parameters);
    EXPECT_EQ(copy.getParameters(), PARAMETERS);
}

// A failure can strike after the server has accepted the job. Status, detail and error are
// replaced then, but the id has to remain so that the job can still be matched to the one on the
// server.
TEST(MeasurementJob, SetFailedKeepsTheIdOfAnAcceptedStart) {
    TestJob job(PARAMETERS, JobOptions{});
    JobInfo accepted;
    accepted.job_id = "j42";
    accepted.status = JobStatusEnum::RUNNING;
    job.setLastJobInfo(accepted);
    job.setFailed(
        ErrorObject(ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED, "no network connection has been established yet"),
        JobStatusDetailEnum::NOT_CONNECTED);
    EXPECT_EQ(job.getLastJobStatus(), JobStatusEnum::FAILED);
    EXPECT_EQ(job.getLastJobInfo().status_detail, JobStatusDetailEnum::NOT_CONNECTED);
    EXPECT_EQ(job.getLastJobInfo().job_id, "j42");
    EXPECT_EQ(job.getLastJobErrorMessage(), "no network connection has been established yet");
}

TEST(MeasurementJob, ErrorMessageIsFormatted) {
    TestJob job(PARAMETERS, JobOptions{});
    // {0} is replaced by the first parameter, which gives "dns error: host:1".
    job.setFailed(ErrorObject(ErrorCodeEnum::CONNECTION_DNS_ERROR, "dns error: {0}", "host:1"),
                  JobStatusDetailEnum::RUNTIME_ERROR);
    EXPECT_EQ(job.getLastJobErrorMessage(), "dns error: host:1");
}

// ---- processJobResult --------------------------------------------------------------------------

struct ResultCase {
    const char* name;
    const char* message;
    // Receives the job as const after the message was processed, so it can only inspect it.
    std::function<void(const TestSingleValueJob&)> check;
};

// Every case starts from a job whose last record is an accepted start with id "start" and whose
// result holds 1.0.
class ProcessJobResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ProcessJobResult, Processes) {
    const auto& c = GetParam();
    TestSingleValueJob job;
    JobInfo accepted;
    accepted.job_id = "start";
    accepted.status = JobStatusEnum::RUNNING;
    job.setLastJobInfo(accepted);
    // This message has no job_info, so the record set above stays and only the result becomes 1.
    job.processJobResult(json::parse(R"({"result":{"value":1}})").as_object());
    // Fatal because a row expecting the old result to be kept would mean nothing without the 1.0
    // in place.
    ASSERT_EQ(job.getJobResult().value, 1.0);
    // The preparing message was counted too; after the reset the counter covers the row's own
    // message alone.
    job.extractCalls = 0;

    job.processJobResult(json::parse(c.message).as_object());
    c.check(job);
}

const ResultCase RESULT_CASES[] = {
    {"no_job_info_keeps_the_record_and_reads_the_result", R"({"result":{"value":2}})",
     [](const TestSingleValueJob& j) {
         EXPECT_EQ(j.getLastJobInfo().job_id, "start");
         EXPECT_EQ(j.getLastJobStatus(), JobStatusEnum::RUNNING);
         EXPECT_EQ(j.getJobResult().value, 2.0);
         EXPECT_EQ(j.extractCalls, 1);
     }},
    {"job_info_string_keeps_the_record", R"({"job_info":"done","result":{"value":3}})",
     [](const TestSingleValueJob& j) {
         EXPECT_EQ(j.getLastJobInfo().job_id, "start");
         EXPECT_EQ(j.getJobResult().value, 3.0);
     }},
    {"job_info_without_id_gives_the_default_record", R"({"job_info":{"status":"FINISHED"}})",
     [](const TestSingleValueJob& j) {
         // Without an id the whole job_info is disregarded: the status FINISHED in it is not taken
         // over, and the earlier record gives way to the default one.
         EXPECT_EQ(j.getLastJobInfo().job_id, "");
         EXPECT_EQ(j.getLastJobStatus(), JobStatusEnum::UNKNOWN);
         EXPECT_EQ(j.getLastJobInfo().status_detail, JobStatusDetailEnum::FAILED_TO_CREATE);
         // The result step runs once even though the message contains no result.
         EXPECT_EQ(j.extractCalls, 1);
     }},
    {"finished_record_replaces_the_whole_record",
     R"({"job_info":{"job_id":"end","status":"FINISHED","status_detail":"RUN_TO_COMPLETION"},"result":{"value":4}})",
     [](const TestSingleValueJob& j) {
         // The id changes as well, so nothing of the "start" record is merged into the new one.
         EXPECT_EQ(j.getLastJobInfo().job_id, "end");
         EXPECT_TRUE(j.wasSuccessful());
         EXPECT_EQ(j.getJobResult().value, 4.0);
     }},
    {"failed_record_carries_its_error",
     R"({"job_info":{"job_id":"end","status":"FAILED","status_detail":"SAFETY_LIMIT_OCCURRED",
         "error":{"number":65539,"code":"STOPPED_MANUALLY","message":"manually stopped","message_parameters":[]}}})",
     [](const TestSingleValueJob& j) {
         EXPECT_FALSE(j.wasSuccessful());
         EXPECT_EQ(j.getLastJobErrorMessage(), "manually stopped");
         EXPECT_EQ(j.getLastJobInfo().error.getErrorCodeEnum(), ErrorCodeEnum::STOPPED_MANUALLY);
     }},
    {"result_not_an_object_keeps_the_result", R"({"result":5})",
     [](const TestSingleValueJob& j) {
         // The extraction is still called, but a number in place of an object leaves the 1.0 from
         // the preparation untouched.
         EXPECT_EQ(j.getJobResult().value, 1.0);
         EXPECT_EQ(j.extractCalls, 1);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProcessJobResult, ::testing::ValuesIn(RESULT_CASES), ByRowName{});

TEST(ProcessJobResult, RefusedJobInfoLeavesTheRecordAndSkipsTheResult) {
    TestSingleValueJob job;
    JobInfo accepted;
    accepted.job_id = "start";
    job.setLastJobInfo(accepted);
    try {
        // The metadata value 1 is a number where a string is required, which makes reading the
        // job_info throw.
        job.processJobResult(
            json::parse(R"({"job_info":{"job_id":"end","job_meta":{"n":1}},"result":{"value":9}})").as_object());
        FAIL() << "accepted";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::system::error_code(json::error::not_string));
    }
    // The new record is put in place only after it was read completely, so a refused one leaves
    // the old id.
    EXPECT_EQ(job.getLastJobInfo().job_id, "start");
    // The exception leaves processJobResult before the result step, so the 9 in the message is
    // never looked at.
    EXPECT_EQ(job.extractCalls, 0);
    EXPECT_EQ(job.getJobResult().value, 0.0);
}

// TestJob does not read results, so the record is updated and the result object has no effect.
TEST(ProcessJobResult, PlainJobsIgnoreTheResult) {
    TestJob job(PARAMETERS, JobOptions{});
    job.processJobResult(json::parse(R"({"job_info":{"job_id":"j","status":"DELETED"},"result":{}})").as_object());
    EXPECT_EQ(job.getLastJobStatus(), JobStatusEnum::DELETED);
}

// ---- Serializable parameters -------------------------------------------------------------------

struct NoFileParameters {
    std::uint64_t index;
};
// Lists the members for Boost.Describe, from which the JSON object with "index" is made.
BOOST_DESCRIBE_STRUCT(NoFileParameters, (), (index))
inline constexpr char NO_FILE_JOB_NAME[] = "test_no_file_job";

}  // namespace

// A specialisation has to be declared in a namespace that encloses the template, so the unnamed
// namespace is closed for it and opened again afterwards. It must also come before the first use
// of the job template with this structure, or the general form would already have been chosen.
template <>
struct ParameterXmlForm<NoFileParameters> : NoParameterXmlForm<NoFileParameters> {};

namespace {

using NoFileJob = MeasurementJobTemplate<NoFileParameters, NO_FILE_JOB_NAME>;

TEST(SerializableParameters, WrittenAndReadThroughTheStructuresXmlForm) {
    tinyxml2::XMLDocument doc;
    TestJob::SerializableParameters parameters(PARAMETERS);
    // Carries the document that creates the nodes and, after the call, the element that was
    // written; it starts as null so that "nothing written" can be told apart.
    VXml::XmlSerializer serializer{&doc, nullptr};
    parameters.acceptSerializer(serializer);
    ASSERT_NE(serializer.element, nullptr);
    EXPECT_STREQ(serializer.element->Name(), "parameters");
    // The written element is not attached to anything; placing it in the tree is left to the
    // caller, as the next line does.
    EXPECT_EQ(serializer.element->Parent(), nullptr);
    doc.InsertEndChild(serializer.element);

    auto back = TestJob::SerializableParameters::fromXmlElement(doc.RootElement());
    auto* typed = dynamic_cast<TestJob::SerializableParameters*>(back.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(static_cast<const TestParameters&>(*typed), PARAMETERS);
}

// Members without an element must come out as 0.0 and false and not as leftover memory, so partial
// files give predictable values.
TEST(SerializableParameters, ReadingStartsFromValueInitialisedMembers) {
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse("<parameters><label>only</label></parameters>"), tinyxml2::XML_SUCCESS);
    auto back = TestJob::SerializableParameters::fromXmlElement(doc.RootElement());
    auto* typed = dynamic_cast<TestJob::SerializableParameters*>(back.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(static_cast<const TestParameters&>(*typed), (TestParameters{0.0, false, "only"}));
}

TEST(SerializableParameters, StructuresWithoutAnXmlFormWriteAndReadNothing) {
    tinyxml2::XMLDocument doc;
    NoFileJob::SerializableParameters parameters(NoFileParameters{3});
    VXml::XmlSerializer serializer{&doc, nullptr};
    parameters.acceptSerializer(serializer);
    EXPECT_EQ(serializer.element, nullptr);
    ASSERT_EQ(doc.Parse("<parameters><index>3</index></parameters>"), tinyxml2::XML_SUCCESS);
    // The XML does contain an index, yet null is returned, because the structure's XML form
    // decides and not the content.
    EXPECT_EQ(NoFileJob::SerializableParameters::fromXmlElement(doc.RootElement()), nullptr);
    NoFileJob job(NoFileParameters{3}, JobOptions{});
    // The missing XML form concerns files only; the request to the server still carries the index.
    EXPECT_EQ(json::serialize(job.getParameterObject()), R"({"index":3})");
}

TEST(SerializableParameters, ParameterlessWritesAnEmptyElementAndReadsWithoutLooking) {
    using Reboot = MeasurementJobTemplate<AbstractMeasurementJob::Parameterless, JobNames::REBOOT_JOB_NAME>;
    tinyxml2::XMLDocument doc;
    Reboot::SerializableParameters parameters(AbstractMeasurementJob::Parameterless{});
    VXml::XmlSerializer serializer{&doc, nullptr};
    parameters.acceptSerializer(serializer);
    ASSERT_NE(serializer.element, nullptr);
    EXPECT_STREQ(serializer.element->Name(), "parameters");
    // The element exists but is empty, which differs from the structure above that wrote no
    // element at all.
    EXPECT_EQ(serializer.element->FirstChild(), nullptr);
    doc.InsertEndChild(serializer.element);
    // An object is returned here, so a job without parameters is not confused with parameters that
    // could not be read.
    EXPECT_NE(Reboot::SerializableParameters::fromXmlElement(doc.RootElement()), nullptr);
}

// The shared pointer remembers how to delete the concrete class, but the unique pointer deletes
// through XmlSerializable and depends on its virtual destructor. The strings of 100 characters are
// too long for the usual in-place buffer, so a destructor that is skipped would leak memory that a
// leak checker can report.
TEST(SerializableParameters, DestroyedThroughTheInterface) {
    std::shared_ptr<MeasurementParameters> owned =
        std::make_shared<TestJob::SerializableParameters>(TestParameters{1, false, std::string(100, 'x')});
    std::unique_ptr<VXml::XmlSerializable> plain =
        std::make_unique<TestJob::SerializableParameters>(TestParameters{1, false, std::string(100, 'y')});
    owned.reset();
    plain.reset();
    // There is no value to compare; the test passes by getting here after both objects were
    // destroyed.
    SUCCEED();
}

}  // namespace
