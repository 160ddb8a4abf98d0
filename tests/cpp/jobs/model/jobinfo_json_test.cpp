/*
 * Checks the conversion of job records to and from JSON, and the small rules of the record type
 * itself. Reading is lenient about most members: a wrong type or unknown name gives that member
 * its default. Errors thrown by parameter or stop-condition builders, and metadata values that are
 * not strings, do reach the caller. Two tables drive these cases, one with a check function per
 * input and one with the expected error code. Tests that read job parameters need the test job
 * registered first, which the fixtures do.
 */
#include "jobs/model/jobinfo_json.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <string>

#include "cpp/jobs/model/test_job.hpp"
#include "jobs/model/stopcondition.hpp"
#include "support/naming/case_name.hpp"

namespace {

namespace json = boost::json;

// The state of a record that could not be read. Status UNKNOWN with detail FAILED_TO_CREATE is the
// default pair, so those two values alone do not say why reading failed.
void expectDefaultRecord(const JobInfo& info) {
    EXPECT_EQ(info.job_id, "");
    EXPECT_EQ(info.status, JobStatusEnum::UNKNOWN);
    EXPECT_EQ(info.status_detail, JobStatusDetailEnum::FAILED_TO_CREATE);
    EXPECT_EQ(info.error, ErrorObject{});
    EXPECT_EQ(info.created, "");
    EXPECT_EQ(info.started, "");
    EXPECT_EQ(info.ended, "");
    EXPECT_EQ(info.type, "");
    EXPECT_TRUE(info.job_meta.empty());
    EXPECT_EQ(info.parameters, nullptr);
    EXPECT_TRUE(info.stop_conditions.empty());
    EXPECT_EQ(info.options, JobOptions{});
}

struct ReadCase {
    const char* name;
    const char* json;
    // Holds the expectations for one input. It runs once per overload, so it must not depend on
    // being called a single time.
    std::function<void(const JobInfo&)> check;
};

class JobInfoFromJson : public ::testing::TestWithParam<ReadCase> {
protected:
    // Without the registration the type "test_job" would have no builder, and the cases with its
    // parameters would get a null pointer.
    void SetUp() override { TestJobs::ensureTestJobRegistered(); }
};

TEST_P(JobInfoFromJson, Reads) {
    const auto& c = GetParam();
    json::value v = json::parse(c.json);
    c.check(jobInfoFromJson(v));
    // The object overload must give the same record as the value overload. Inputs such as null or
    // an array have no object form and go through the value overload alone.
    if (v.is_object()) c.check(jobInfoFromJson(v.get_object()));
}

// The first five inputs all end as the default record. In the second one job_id is a number, and
// the valid status FINISHED next to it is dropped too: without a usable id nothing else is taken
// over.
const ReadCase READ_CASES[] = {
    {"empty_object", "{}", expectDefaultRecord},
    {"job_id_not_a_string", R"({"job_id":7,"status":"FINISHED"})", expectDefaultRecord},
    {"array", "[1,2]", expectDefaultRecord},
    {"null", "null", expectDefaultRecord},
    {"string", R"("job")", expectDefaultRecord},
    {"finished", R"({"job_id":"j1","status":"FINISHED","status_detail":"RUN_TO_COMPLETION"})",
     [](const JobInfo& i) {
         EXPECT_EQ(i.job_id, "j1");
         EXPECT_EQ(i.status, JobStatusEnum::FINISHED);
         EXPECT_EQ(i.status_detail, JobStatusDetailEnum::RUN_TO_COMPLETION);
         EXPECT_EQ(i.created, "");
         EXPECT_EQ(i.error, ErrorObject{});
         EXPECT_EQ(i.parameters, nullptr);
         EXPECT_TRUE(i.stop_conditions.empty());
         EXPECT_EQ(i.options, JobOptions{});
     }},
    {"texts",
     R"({"job_id":"j","created":"2024-01-01T00:00:00","started":"s","ended":"e","type":"cv","status":"RUNNING"})",
     [](const JobInfo& i) {
         // The times are kept as plain text and not parsed, which is why "s" and "e" come through
         // unchanged.
         EXPECT_EQ(i.created, "2024-01-01T00:00:00");
         EXPECT_EQ(i.started, "s");
         EXPECT_EQ(i.ended, "e");
         EXPECT_EQ(i.type, "cv");
         EXPECT_EQ(i.status, JobStatusEnum::RUNNING);
     }},
    {"created_as_number", R"({"job_id":"j","created":5,"started":"s","status":"PENDING"})",
     [](const JobInfo& i) {
         // One member of the wrong type costs only that member; its neighbours are still read.
         EXPECT_EQ(i.created, "");
         EXPECT_EQ(i.started, "s");
         EXPECT_EQ(i.status, JobStatusEnum::PENDING);
     }},
    {"unknown_status_names_take_the_defaults", R"({"job_id":"j","status":"finished","status_detail":"DONE"})",
     [](const JobInfo& i) {
         // Status names are matched exactly: "finished" in lower case is unknown, just like the
         // invented "DONE".
         EXPECT_EQ(i.status, JobStatusEnum::UNKNOWN);
         EXPECT_EQ(i.status_detail, JobStatusDetailEnum::FAILED_TO_CREATE);
     }},
    {"status_not_a_string", R"({"job_id":"j","status":3,"status_detail":null})",
     [](const JobInfo& i) {
         EXPECT_EQ(i.status, JobStatusEnum::UNKNOWN);
         EXPECT_EQ(i.status_detail, JobStatusDetailEnum::FAILED_TO_CREATE);
     }},
    {"parameters_without_type", R"({"job_id":"j","parameters":{"duration":1,"autorange":true,"label":""}})",
     [](const JobInfo& i) { EXPECT_EQ(i.parameters, nullptr); }},
    {"parameters_with_empty_type",
     R"({"job_id":"j","type":"","parameters":{"duration":1,"autorange":true,"label":""}})",
     [](const JobInfo& i) { EXPECT_EQ(i.parameters, nullptr); }},
    {"parameters_of_unknown_type", R"({"job_id":"j","type":"no_such_job","parameters":{"x":1}})",
     [](const JobInfo& i) {
         // The type text survives even when no builder knows it; only the parameters stay null.
         EXPECT_EQ(i.type, "no_such_job");
         EXPECT_EQ(i.parameters, nullptr);
     }},
    {"parameters_not_an_object", R"({"job_id":"j","type":"test_job","parameters":[1]})",
     [](const JobInfo& i) { EXPECT_EQ(i.parameters, nullptr); }},
    {"parameters_of_a_registered_type",
     R"({"job_id":"j","type":"test_job","parameters":{"label":"a","autorange":false,"duration":10,"more":0}})",
     [](const JobInfo& i) {
         auto* p = dynamic_cast<TestJobs::TestJob::SerializableParameters*>(i.parameters.get());
         // Stops before the dereference below. The input lists its keys in another order and has
         // an extra key "more", and neither hinders the builder.
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(static_cast<const TestJobs::TestParameters&>(*p), (TestJobs::TestParameters{10.0, false, "a"}));
     }},
    {"stop_conditions_keep_only_known_objects",
     R"({"job_id":"j","stop_conditions":[{"type":"max","parameters":{"for_dimension":"v","maximum":2}},5,
         {"type":"no_such_condition","parameters":{}},{"type":3,"parameters":{}},{"type":"min","parameters":[]},
         {"type":"min","parameters":{"for_dimension":"v","minimum":-1}}]})",
     [](const JobInfo& i) {
         // Of six entries, the first and the last remain. Dropped are a number, an unknown type, a
         // type that is not a string, and a condition whose parameters are an array. Stopping here
         // on a wrong size keeps the indexing below in range.
         ASSERT_EQ(i.stop_conditions.size(), 2u);
         EXPECT_EQ(i.stop_conditions[0]->getName(), "max");
         EXPECT_EQ(i.stop_conditions[1]->getName(), "min");
     }},
    {"stop_conditions_not_an_array", R"({"job_id":"j","stop_conditions":{}})",
     [](const JobInfo& i) { EXPECT_TRUE(i.stop_conditions.empty()); }},
    {"metadata_in_key_order", R"({"job_id":"j","job_meta":{"operator":"ann","batch":"7"}})",
     [](const JobInfo& i) {
         ASSERT_EQ(i.job_meta.size(), 2u);
         // The metadata is held sorted by key, so "batch" comes first although the input names
         // "operator" first.
         EXPECT_EQ(i.job_meta.begin()->first, "batch");
         EXPECT_EQ(i.job_meta.at("operator"), "ann");
     }},
    {"error_as_string_is_success", R"({"job_id":"j","error":"bad"})",
     [](const JobInfo& i) { EXPECT_EQ(i.error, ErrorObject{}); }},
    {"error_object",
     R"({"job_id":"j","error":{"number":4096,"code":"CONNECTION_NOT_ESTABLISHED","message":"m {0}",
         "message_parameters":["x"]}})",
     [](const JobInfo& i) {
         // The number and the code name in the input agree, so the code is taken over. The next
         // case pairs number 1 with "NONE" and gets UNKNOWN_ERR instead.
         EXPECT_EQ(i.error.getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED);
         EXPECT_EQ(i.error.getMessageFormatString(), "m {0}");
         EXPECT_EQ(i.error.getMessageParameters(), (std::vector<ErrorParameter>{std::string("x")}));
     }},
    {"error_number_not_matching_code",
     R"({"job_id":"j","error":{"number":1,"code":"NONE","message":"m","message_parameters":[]}})",
     [](const JobInfo& i) { EXPECT_EQ(i.error.getErrorCodeEnum(), ErrorCodeEnum::UNKNOWN_ERR); }},
    {"options", R"({"job_id":"j","options":{"discard_result_data":true,"bypass_queue":1}})",
     [](const JobInfo& i) {
         // The number 1 does not count as true, so bypass_queue stays false while
         // discard_result_data is taken over.
         EXPECT_EQ(i.options, (JobOptions{false, true}));
     }},
    {"options_not_an_object", R"({"job_id":"j","options":true})",
     [](const JobInfo& i) { EXPECT_EQ(i.options, JobOptions{}); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, JobInfoFromJson, ::testing::ValuesIn(READ_CASES), ByRowName{});

// Inputs that make the reader throw instead of falling back to a default.
struct RefusalCase {
    const char* name;
    const char* json;
    json::error expected;
};

class JobInfoFromJsonRefusal : public ::testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override { TestJobs::ensureTestJobRegistered(); }
};

TEST_P(JobInfoFromJsonRefusal, ThrowsTheBuildersOrTheMetadataCode) {
    const auto& c = GetParam();
    try {
        // The result is dropped because only the exception matters. A normal return runs into FAIL
        // on the next line.
        jobInfoFromJson(json::parse(c.json));
        FAIL() << "accepted";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::system::error_code(c.expected)) << e.what();
    }
}

// The dividing line is whether a builder runs. An array as parameters is skipped in the table
// above, but an object with missing or wrongly typed members reaches the builder, whose error is
// passed on.
INSTANTIATE_TEST_SUITE_P(
    Refused, JobInfoFromJsonRefusal,
    ::testing::Values(
        RefusalCase{"metadata_value_not_a_string", R"({"job_id":"j","job_meta":{"operator":"a","count":3}})",
                    json::error::not_string},
        RefusalCase{"stop_condition_refused", R"({"job_id":"j","stop_conditions":[{"type":"min","parameters":{}}]})",
                    json::error::size_mismatch},
        RefusalCase{"parameters_refused",
                    R"({"job_id":"j","type":"test_job","parameters":{"duration":1,"autorange":1,"label":""}})",
                    json::error::not_bool},
        // The steps run in order: the stop conditions are read before the metadata.
        RefusalCase{"first_failing_step_decides",
                    R"({"job_id":"j","job_meta":{"n":1},"stop_conditions":[{"type":"max","parameters":{}}]})",
                    json::error::size_mismatch}),
    ByRowName{});

TEST(JobInfoToJson, WritesTheMembersInOrderAndReadsBack) {
    // Metadata is given as b, a, and a stop condition is attached on purpose: the output must sort
    // the first and leave out the second.
    JobInfo info("j9", JobStatusEnum::FINISHED, JobStatusDetailEnum::STOPPED_BY_USER, "c", "s", "e",
                 {{"b", "2"}, {"a", "1"}}, ErrorObject(ErrorCodeEnum::STOPPED_MANUALLY, "manually stopped"), "cv", {},
                 {std::make_shared<MaxLimitStopCondition>(MaxLimitStopConditionParameters{"v", 1})},
                 JobOptions{true, false});
    json::object written = jobInfoToJson(info);
    // A Boost.JSON object iterates in insertion order, so this list records the order of writing.
    // Neither parameters nor stop_conditions is among the keys.
    std::vector<std::string> keys;
    for (const auto& m : written) keys.emplace_back(m.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"job_id", "status", "status_detail", "type", "created", "started",
                                              "ended", "error", "options", "job_meta"}));
    EXPECT_EQ(written.at("status"), "FINISHED");
    EXPECT_EQ(written.at("status_detail"), "STOPPED_BY_USER");
    // Only options that are set are written; discard_result_data is false and therefore absent.
    EXPECT_EQ(json::serialize(written.at("options")), R"({"bypass_queue":true})");
    EXPECT_EQ(json::serialize(written.at("job_meta")), R"({"a":"1","b":"2"})");

    JobInfo back = jobInfoFromJson(written);
    EXPECT_EQ(back.job_id, "j9");
    EXPECT_EQ(back.status, JobStatusEnum::FINISHED);
    EXPECT_EQ(back.status_detail, JobStatusDetailEnum::STOPPED_BY_USER);
    EXPECT_EQ(back.type, "cv");
    EXPECT_EQ(back.created, "c");
    EXPECT_EQ(back.started, "s");
    EXPECT_EQ(back.ended, "e");
    // The error and the options are compared with the original record, since reading has to
    // restore them in full, including the option that was left out as false.
    EXPECT_EQ(back.error, info.error);
    EXPECT_EQ(back.options, info.options);
    EXPECT_EQ(back.job_meta, info.job_meta);
    EXPECT_EQ(back.parameters, nullptr);
    // The original does have a stop condition, but it was never written, so a round trip through
    // this JSON loses it.
    EXPECT_TRUE(back.stop_conditions.empty());
}

TEST(JobInfo, DefaultOptionsAreWrittenAsAnEmptyObject) {
    // Follows from writing only the options that are set. The object itself is still present, so
    // readers can count on the key.
    EXPECT_EQ(json::serialize(jobInfoToJson(JobInfo{}).at("options")), "{}");
}

TEST(JobInfo, StatusNamesOutsideTheTablesThrowLogicError) {
    JobInfo info;
    // A value with no name in the table. The writer fails on it as well, because it stores the
    // status by name and does not invent a text.
    info.status = static_cast<JobStatusEnum>(6);
    EXPECT_THROW(info.getStatusString(), std::logic_error);
    EXPECT_THROW(jobInfoToJson(info), std::logic_error);
    info.status = JobStatusEnum::DELETED;
    EXPECT_EQ(info.getStatusString(), "DELETED");
    // The detail is tested with a negative value, so the lookup must also reject what lies below
    // the table and not only what lies above it.
    info.status_detail = static_cast<JobStatusDetailEnum>(-1);
    EXPECT_THROW(info.getStatusDetailString(), std::logic_error);
    info.status_detail = JobStatusDetailEnum::RUNTIME_ERROR;
    EXPECT_EQ(info.getStatusDetailString(), "RUNTIME_ERROR");
}

TEST(JobInfo, SetFailedKeepsIdentityAndTimes) {
    JobInfo info("j", JobStatusEnum::RUNNING, JobStatusDetailEnum::NOT_FINISHED, "c", "s", "", {}, ErrorObject{}, "cv",
                 {}, {}, JobOptions{});
    // The arguments are the error, then the detail, then the status, while the constructor above
    // takes the status before the detail.
    info.setFailed(ErrorObject(ErrorCodeEnum::CONNECTION_WAS_CLOSED, "closed"), JobStatusDetailEnum::CONNECTION_LOSS,
                   JobStatusEnum::FAILED);
    // The id, type and times must survive, so that a failed job can still be matched to its
    // earlier record.
    EXPECT_EQ(info.job_id, "j");
    EXPECT_EQ(info.type, "cv");
    EXPECT_EQ(info.created, "c");
    EXPECT_EQ(info.started, "s");
    EXPECT_EQ(info.status, JobStatusEnum::FAILED);
    EXPECT_EQ(info.status_detail, JobStatusDetailEnum::CONNECTION_LOSS);
    EXPECT_EQ(info.error.getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_WAS_CLOSED);
}

TEST(JobInfo, CopiesShareParametersAndStopConditions) {
    JobInfo info;
    info.parameters =
        std::make_shared<TestJobs::TestJob::SerializableParameters>(TestJobs::TestParameters{1, true, "x"});
    info.stop_conditions.push_back(std::make_shared<MinLimitStopCondition>(MinLimitStopConditionParameters{"v", 0}));
    JobInfo copy = info;
    // Shared pointers compare by address, so equality here means that both records point to the
    // same object. A change made through one record would be seen through the other.
    EXPECT_EQ(copy.parameters, info.parameters);
    EXPECT_EQ(copy.stop_conditions[0], info.stop_conditions[0]);
}

}  // namespace
