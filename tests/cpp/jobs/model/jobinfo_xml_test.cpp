/*
 * Checks how a JobInfo record is written as a job-info element and read back. Most round trips go
 * through Written, which appends a record to a fresh document and then reads the resulting
 * element, while hand-written XML goes through parsedJobInfo to show what the reader does with
 * missing, repeated or unreadable children. The error element is also tested alone, since its
 * parameters must keep both value and type. Tests that read test_job parameters need that job type
 * registered first, because the reader finds the parameter class by the name in the type element.
 */
#include "jobs/model/jobinfo_xml.hpp"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "cpp/jobs/model/test_job.hpp"
#include "jobs/model/stopcondition.hpp"
#include "support/naming/case_name.hpp"

namespace {

// The second printer argument selects compact output, so the expected strings hold no line breaks
// or indentation. The text is copied into the returned string before the printer that owns the
// buffer goes away.
std::string printed(const tinyxml2::XMLNode* node) {
    tinyxml2::XMLPrinter printer(nullptr, true);
    node->Accept(&printer);
    return printer.CStr();
}

// Writes the record into a "section" and reads the "job-info" element back.
struct Written {
    // Owns every node, including the one jobInfo points to, so that pointer is valid only while
    // this object lives.
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* jobInfo = nullptr;

    explicit Written(const JobInfo& info) {
        // A new element belongs to the document but has no place in its tree until it is inserted,
        // hence the separate InsertEndChild call.
        auto* section = doc.NewElement("section");
        doc.InsertEndChild(section);
        VXml::appendJobinfoElement(info, section);
        jobInfo = section->FirstChildElement("job-info");
    }
    std::string text() const { return printed(jobInfo); }
    // Reads the tree still held in memory. The printed text is not parsed again, so text() and
    // read() check two separate things.
    JobInfo read() const { return VXml::jobInfoFromElement(jobInfo); }
};

// The document is destroyed on return, so the record handed back has to own everything it took
// from the XML. EXPECT_EQ only records a parse failure and carries on; the XML is streamed out so
// that a bad table row can be recognised.
JobInfo parsedJobInfo(const char* xml) {
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(xml), tinyxml2::XML_SUCCESS) << xml;
    return VXml::jobInfoFromElement(doc.RootElement());
}

TEST(JobInfoXml, PlainRecordLayout) {
    // Both the parameters pointer and the metadata are left empty and the options are at their
    // defaults, which shows which parts of an empty record still get an element.
    JobInfo info("j1", JobStatusEnum::FINISHED, JobStatusDetailEnum::RUN_TO_COMPLETION, "c", "s", "e", {},
                 ErrorObject{}, "cv", {}, {}, JobOptions{});
    Written w(info);
    // The full string pins the order of the children. Empty stop conditions and metadata still
    // give empty elements, whereas null parameters and default options give none. The message
    // appears twice, once for the job and once inside last-error, and its spelling is part of the
    // expected output.
    EXPECT_EQ(w.text(),
              "<job-info><job-id>j1</job-id><status>FINISHED</status><status-detail>RUN_TO_COMPLETION</status-detail>"
              "<created>c</created><started>s</started><ended>e</ended><type>cv</type><stop-conditions/><meta/>"
              "<message>no error occoured</message><last-error><number>0</number><code>NONE</code>"
              "<message>no error occoured</message><message-parameters/></last-error></job-info>");
    JobInfo back = w.read();
    EXPECT_EQ(back.job_id, "j1");
    EXPECT_EQ(back.status, JobStatusEnum::FINISHED);
    EXPECT_EQ(back.status_detail, JobStatusDetailEnum::RUN_TO_COMPLETION);
    EXPECT_EQ(back.created, "c");
    EXPECT_EQ(back.started, "s");
    EXPECT_EQ(back.ended, "e");
    EXPECT_EQ(back.type, "cv");
    EXPECT_EQ(back.error, ErrorObject{});
    EXPECT_EQ(back.options, JobOptions{});
    EXPECT_TRUE(back.job_meta.empty());
    EXPECT_TRUE(back.stop_conditions.empty());
    // No parameters element was written, so the reader has to come back with a null pointer and
    // not with an object of default values.
    EXPECT_EQ(back.parameters, nullptr);
}

TEST(JobInfoXml, FullRecordRoundTrips) {
    // Must run before the record is read: for a type that is not registered the reader returns
    // null parameters, as the unregistered_type case below shows.
    TestJobs::ensureTestJobRegistered();
    // The values are picked for their written form: markup characters in a metadata value, numbers
    // on both sides of the switch to exponent notation, an error template with two placeholders,
    // and both options turned on.
    JobInfo info(
        "j2", JobStatusEnum::FAILED, JobStatusDetailEnum::SAFETY_LIMIT_OCCURRED, "2024-05-01T10:00:00",
        "2024-05-01T10:00:01", "", {{"operator", "<ann & bob>"}, {"batch", "7"}},
        ErrorObject(ErrorCodeEnum::STOP_CONDITION_TRIGGERED, "stop {0} {1}", "max", 2.5), "test_job",
        std::make_shared<TestJobs::TestJob::SerializableParameters>(TestJobs::TestParameters{0.0001, true, "x"}),
        {std::make_shared<MaxLimitStopCondition>(MaxLimitStopConditionParameters{"voltage", 100000}),
         std::make_shared<MinLimitStopCondition>(MinLimitStopConditionParameters{"current", 123456})},
        JobOptions{true, true});
    Written w(info);
    std::string text = w.text();
    // Numbers take the exponent form where it is shorter: 0.0001 becomes 1e-04 and 100000 becomes
    // 1e+05, but 123456 stays as it is because 1.23456e+05 would be longer.
    EXPECT_NE(text.find("<type>test_job</type><parameters><duration>1e-04</duration>"), std::string::npos) << text;
    EXPECT_NE(text.find("<maximum>1e+05</maximum>"), std::string::npos) << text;
    EXPECT_NE(text.find("<minimum>123456</minimum>"), std::string::npos) << text;
    // Entries come out sorted by key, so batch precedes operator although the record was built the
    // other way round.
    EXPECT_NE(text.find("<meta><entry name=\"batch\" value=\"7\"/><entry name=\"operator\""), std::string::npos)
        << text;
    // The options stand directly before the message. The message is the filled template: "stop {0}
    // {1}" with "max" and 2.5 gives "stop max 2.5".
    EXPECT_NE(text.find("<options><option name=\"bypass_queue\" value=\"true\"/>"
                        "<option name=\"discard_result_data\" value=\"true\"/></options>"
                        "<message>stop max 2.5</message>"),
              std::string::npos)
        << text;

    JobInfo back = w.read();
    EXPECT_EQ(back.job_id, info.job_id);
    EXPECT_EQ(back.status, info.status);
    EXPECT_EQ(back.status_detail, info.status_detail);
    EXPECT_EQ(back.created, info.created);
    EXPECT_EQ(back.started, info.started);
    EXPECT_EQ(back.ended, "");
    EXPECT_EQ(back.type, "test_job");
    EXPECT_EQ(back.job_meta, info.job_meta);
    EXPECT_EQ(back.error, info.error);
    EXPECT_EQ(back.options, info.options);
    // The cast proves that the reader built the parameter class of the registered job type. The
    // assertion after it is fatal because the pointer is dereferenced next.
    auto* parameters = dynamic_cast<TestJobs::TestJob::SerializableParameters*>(back.parameters.get());
    ASSERT_NE(parameters, nullptr);
    // Viewed as the plain structure so that the comparison is between TestParameters values and
    // not between the serializable wrappers.
    EXPECT_EQ(static_cast<const TestJobs::TestParameters&>(*parameters), (TestJobs::TestParameters{0.0001, true, "x"}));
    // Fatal, since the two elements are indexed right after. Their order must match the written
    // order: max first, then min.
    ASSERT_EQ(back.stop_conditions.size(), 2u);
    auto* max = dynamic_cast<MaxLimitStopCondition*>(back.stop_conditions[0].get());
    auto* min = dynamic_cast<MinLimitStopCondition*>(back.stop_conditions[1].get());
    ASSERT_NE(max, nullptr);
    ASSERT_NE(min, nullptr);
    EXPECT_EQ(max->parameters.maximum, 100000.0);
    EXPECT_EQ(min->parameters.minimum, 123456.0);

    // Saving the read record again gives the same element.
    EXPECT_EQ(Written(back).text(), text);
}

// A workstation's error template need not fit the parameters it sends. The job holding such an
// error must still be saved and read back whole, and both the saved message and the job's error
// message fall back to the bare template.
struct UnfitTemplateCase {
    const char* name;
    ErrorObject error;
    // Expected both in the saved message element and from getLastJobErrorMessage, before and after
    // the reload.
    std::string message;
};

// GoogleTest finds this function by argument-dependent lookup when it prints a parameter, so a
// failing row shows its name and not a dump of its bytes.
void PrintTo(const UnfitTemplateCase& c, std::ostream* os) {
    *os << c.name;
}

class JobErrorTemplate : public testing::TestWithParam<UnfitTemplateCase> {};

TEST_P(JobErrorTemplate, JobIsSavedAndReloadedWithItsError) {
    const auto& c = GetParam();
    TestJobs::TestJob job(TestJobs::TestParameters{0.5, true, "x"}, JobOptions{});
    // The record has null parameters and no stop conditions, which leaves the error as the only
    // part that varies between rows.
    job.setLastJobInfo(JobInfo("j9", JobStatusEnum::FAILED, JobStatusDetailEnum::RUNTIME_ERROR, "c", "s", "e", {},
                               ErrorObject(c.error), "test_job", nullptr, {}, JobOptions{}));
    EXPECT_EQ(job.getLastJobErrorMessage(), c.message);

    tinyxml2::XMLDocument doc;
    auto* section = doc.NewElement("section");
    doc.InsertEndChild(section);
    // A template that cannot be formatted must not let an exception escape from saving. The check
    // is fatal because everything below needs the element.
    ASSERT_NO_THROW(VXml::appendJobinfoElement(job.getLastJobInfo(), section));
    const tinyxml2::XMLElement* saved = section->FirstChildElement("job-info");
    ASSERT_NE(saved, nullptr);
    ASSERT_NE(saved->FirstChildElement("message"), nullptr);
    // FirstChildElement looks at direct children only, so this is the job's own message and not
    // the one nested in last-error, which holds the template.
    EXPECT_STREQ(saved->FirstChildElement("message")->GetText(), c.message.c_str());
    ASSERT_NE(saved->FirstChildElement("last-error"), nullptr);

    // A second job with its own default record, so whatever it reports can only have come from the
    // saved element.
    TestJobs::TestJob reloaded(TestJobs::TestParameters{0.5, true, "x"}, JobOptions{});
    reloaded.setLastJobInfo(VXml::jobInfoFromElement(section->FirstChildElement("job-info")));
    EXPECT_EQ(reloaded.getLastJobInfo().job_id, "j9");
    // Compares the error itself, which shows that the template and its parameters survive and were
    // not replaced by the text shown to the user.
    EXPECT_EQ(reloaded.getLastJobInfo().error, c.error);
    EXPECT_EQ(reloaded.getLastJobErrorMessage(), c.message);
}

// The first three rows fail to format in different ways: {1} asks for a second parameter when only
// 5 was given, {0 is never closed, and {0:x} asks for hexadecimal output of a string. The last row
// is the counterpart that does fit, where "value {0} too high" with 5 gives "value 5 too high".
INSTANTIATE_TEST_SUITE_P(
    Table, JobErrorTemplate,
    testing::Values(UnfitTemplateCase{"PlaceholderBeyondTheParameters",
                                      ErrorObject(ErrorCodeEnum::PARAMETER_VALUE_TOO_HIGH, "value {1} too high", 5),
                                      "value {1} too high"},
                    UnfitTemplateCase{"UnmatchedBrace", ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "limit {0", "x"),
                                      "limit {0"},
                    UnfitTemplateCase{"SpecTheParameterDoesNotTake",
                                      ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "code {0:x}", "abc"), "code {0:x}"},
                    UnfitTemplateCase{"FittingTemplateIsFormatted",
                                      ErrorObject(ErrorCodeEnum::PARAMETER_VALUE_TOO_HIGH, "value {0} too high", 5),
                                      "value 5 too high"}),
    ByRowName{});

TEST(JobInfoXml, ErrorParametersKeepTheirAlternatives) {
    // 2^64 - 1 is above the largest signed 64-bit value, so it survives only if unsigned
    // parameters are kept apart from signed ones all the way through.
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    ErrorObject error(ErrorCodeEnum::UNKNOWN_ERR, "p", true, 2.5, -3, 7u, "abc", huge);
    tinyxml2::XMLDocument doc;
    auto* parent = doc.NewElement("p");
    doc.InsertEndChild(parent);
    appendErrorElement(error, parent);
    // The type attribute is what lets the reader choose the same alternative again; without it the
    // texts "7" and "-3" would not tell signed from unsigned.
    EXPECT_EQ(printed(parent->FirstChildElement("last-error")->FirstChildElement("message-parameters")),
              "<message-parameters><parameter type=\"bool\">true</parameter><parameter type=\"double\">2.5</parameter>"
              "<parameter type=\"int\">-3</parameter><parameter type=\"uint\">7</parameter>"
              "<parameter type=\"string\">abc</parameter>"
              "<parameter type=\"uint\">18446744073709551615</parameter></message-parameters>");
    ErrorObject back = readErrorElement(parent->FirstChildElement("last-error"));
    EXPECT_EQ(back, error);
    // std::get throws when the variant holds another alternative, so this checks the stored type
    // as well as the value of the sixth parameter.
    EXPECT_EQ(std::get<std::uint64_t>(back.getMessageParameters()[5]), huge);
}

// Seventeen significant digits are enough to bring any double back exactly, which is why 0.1 is
// written as 0.10000000000000001. Stop condition and job parameters use the shorter form seen in
// the full round trip. The second parameter shows that a string without characters is still
// written and counted.
TEST(JobInfoXml, DoubleParametersUseSeventeenDigits) {
    ErrorObject error(ErrorCodeEnum::UNKNOWN_ERR, "p", 0.1, std::string());
    tinyxml2::XMLDocument doc;
    auto* parent = doc.NewElement("p");
    doc.InsertEndChild(parent);
    appendErrorElement(error, parent);
    EXPECT_EQ(printed(parent->FirstChildElement("last-error")->FirstChildElement("message-parameters")),
              "<message-parameters><parameter type=\"double\">0.10000000000000001</parameter>"
              "<parameter type=\"string\"/></message-parameters>");
    EXPECT_EQ(readErrorElement(parent->FirstChildElement("last-error")), error);
}

TEST(JobInfoXml, CodeOutsideTheTableIsWrittenAsUnknown) {
    // 0x1234 is 4660 in decimal and has no entry in the table of code names.
    ErrorObject error(static_cast<ErrorCodeEnum>(0x1234), "odd");
    tinyxml2::XMLDocument doc;
    auto* parent = doc.NewElement("p");
    doc.InsertEndChild(parent);
    appendErrorElement(error, parent);
    auto* lastError = parent->FirstChildElement("last-error");
    // The number element keeps the raw value while the code element falls back to a known name.
    // Since reading goes by the name, the original value is not restored.
    EXPECT_STREQ(lastError->FirstChildElement("number")->GetText(), "4660");
    EXPECT_STREQ(lastError->FirstChildElement("code")->GetText(), "UNKNOWN_ERR");
    EXPECT_EQ(readErrorElement(lastError).getErrorCodeEnum(), ErrorCodeEnum::UNKNOWN_ERR);
}

// One row of the reader's table: the XML to parse and the expectations on the record it gives.
struct ReadCase {
    const char* name;
    const char* xml;
    // A fatal assertion inside the function ends only that function, which is enough here because
    // the test does nothing after calling it.
    std::function<void(const JobInfo&)> check;
};

class JobInfoFromElement : public ::testing::TestWithParam<ReadCase> {
protected:
    // Registers the type for every row, so a row that expects null parameters gets them for the
    // reason it names and not because test_job was unknown.
    void SetUp() override { TestJobs::ensureTestJobRegistered(); }
};

TEST_P(JobInfoFromElement, Reads) {
    GetParam().check(parsedJobInfo(GetParam().xml));
}

// Each row holds one deviation from a regular element, and its function checks just the members
// which that deviation affects.
const ReadCase READ_CASES[] = {
    {"empty_element", "<job-info/>",
     [](const JobInfo& i) {
         EXPECT_EQ(i.job_id, "");
         // Missing children are not a failure; the record simply keeps its defaults.
         EXPECT_EQ(i.status, JobStatusEnum::UNKNOWN);
         EXPECT_EQ(i.status_detail, JobStatusDetailEnum::FAILED_TO_CREATE);
         // A missing last-error reads as an unknown error, which differs from a default
         // ErrorObject, whose code is NONE. A last-error without a code is treated the same way in
         // the next row, even though its number is 0.
         EXPECT_EQ(i.error, ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured"));
         EXPECT_EQ(i.options, JobOptions{});
     }},
    {"last_error_without_code", "<job-info><last-error><number>0</number><message>m</message></last-error></job-info>",
     [](const JobInfo& i) { EXPECT_EQ(i.error, ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured")); }},
    {"code_name_decides_over_number",
     "<job-info><last-error><number>0</number><code>QUEUE_FULL</code><message-parameters/></last-error></job-info>",
     [](const JobInfo& i) {
         // The number 0 belongs to NONE, so getting QUEUE_FULL shows that the name is what counts.
         EXPECT_EQ(i.error.getErrorCodeEnum(), ErrorCodeEnum::QUEUE_FULL);
         EXPECT_EQ(i.error.getMessageFormatString(), "");
     }},
    {"unknown_status_names_take_the_defaults",
     "<job-info><status>finished</status><status-detail>DONE</status-detail></job-info>",
     [](const JobInfo& i) {
         // Names must match exactly: the lower-case "finished" is not taken for FINISHED, and DONE
         // is no known detail.
         EXPECT_EQ(i.status, JobStatusEnum::UNKNOWN);
         EXPECT_EQ(i.status_detail, JobStatusDetailEnum::FAILED_TO_CREATE);
         // The fallback values must themselves have names, because a value outside the tables
         // makes saving throw.
         EXPECT_NO_THROW(i.getStatusString());
         EXPECT_NO_THROW(i.getStatusDetailString());
     }},
    {"children_in_any_order_first_counts",
     "<job-info><type>cv</type><job-id>a</job-id><job-id>b</job-id><status>PENDING</status></job-info>",
     [](const JobInfo& i) {
         // Of two job-id elements the first is used, in contrast to metadata entries and options,
         // where the later one wins.
         EXPECT_EQ(i.job_id, "a");
         EXPECT_EQ(i.type, "cv");
         EXPECT_EQ(i.status, JobStatusEnum::PENDING);
     }},
    {"unregistered_type_has_no_parameters",
     "<job-info><type>calibrate</type><parameters><x>1</x></parameters></job-info>",
     [](const JobInfo& i) { EXPECT_EQ(i.parameters, nullptr); }},
    {"empty_type_has_no_parameters",
     "<job-info><type></type><parameters><duration>1</duration></parameters></job-info>",
     [](const JobInfo& i) { EXPECT_EQ(i.parameters, nullptr); }},
    {"empty_parameters_element_has_no_parameters", "<job-info><type>test_job</type><parameters/></job-info>",
     [](const JobInfo& i) { EXPECT_EQ(i.parameters, nullptr); }},
    {"registered_type_reads_its_parameters",
     "<job-info><type>test_job</type><parameters><duration>3</duration></parameters></job-info>",
     [](const JobInfo& i) {
         auto* p = dynamic_cast<TestJobs::TestJob::SerializableParameters*>(i.parameters.get());
         ASSERT_NE(p, nullptr);
         // Only the duration is given in the XML, so parameters may be incomplete and still be
         // read.
         EXPECT_EQ(p->duration, 3.0);
     }},
    {"unknown_and_incomplete_stop_conditions_are_dropped",
     "<job-info><stop-conditions>"
     "<stop-condition><type>max</type><parameters><maximum>1</maximum></parameters></stop-condition>"
     "<stop-condition><type>nope</type><parameters/></stop-condition>"
     "<stop-condition><type>min</type></stop-condition>"
     "<stop-condition><parameters/></stop-condition>"
     "<stop-condition><type/><parameters/></stop-condition>"
     "<stop-condition><type>min</type><parameters><minimum>2</minimum></parameters></stop-condition>"
     "</stop-conditions></job-info>",
     [](const JobInfo& i) {
         // Six conditions are listed and only the first and the last are kept. The others lack a
         // known type or a parameters element, and each is dropped without ending the read. The
         // kept ones name no dimension, so that member is not required.
         ASSERT_EQ(i.stop_conditions.size(), 2u);
         EXPECT_EQ(i.stop_conditions[0]->getName(), "max");
         EXPECT_EQ(i.stop_conditions[1]->getName(), "min");
     }},
    {"later_entry_and_option_win",
     "<job-info><meta><entry name=\"a\" value=\"1\"/><entry name=\"a\" value=\"2\"/><entry name=\"b\"/>"
     "<entry value=\"3\"/></meta><options><option name=\"bypass_queue\" value=\"true\"/>"
     "<option name=\"bypass_queue\" value=\"false\"/><option name=\"discard_result_data\" value=\"true\"/>"
     "</options></job-info>",
     [](const JobInfo& i) {
         // The second "a" overwrites the first, and the entries lacking a value or a name are left
         // out.
         EXPECT_EQ(i.job_meta, (std::map<std::string, std::string>{{"a", "2"}}));
         // bypass_queue goes from true to false because its later option wins; discard_result_data
         // is given once and stays true.
         EXPECT_EQ(i.options, (JobOptions{false, true}));
     }},
    {"unreadable_options_are_ignored",
     "<job-info><options><option name=\"bypass_queue\" value=\"yes\"/><option value=\"true\"/>"
     "<option name=\"discard_result_data\"/><option name=\"other\" value=\"true\"/></options></job-info>",
     [](const JobInfo& i) { EXPECT_EQ(i.options, JobOptions{}); }},
    {"written_message_is_ignored",
     "<job-info><message>whatever</message><last-error><code>NONE</code><message>no error occoured</message>"
     "</last-error></job-info>",
     [](const JobInfo& i) { EXPECT_EQ(i.error, ErrorObject{}); }},
    {"unreadable_parameters_are_skipped",
     "<job-info><last-error><code>NONE</code><message>m</message><message-parameters>"
     "<parameter type=\"int\">x</parameter><parameter>1</parameter><parameter type=\"float\">1</parameter>"
     "<parameter type=\"bool\">maybe</parameter><parameter type=\"double\">abc</parameter>"
     "<parameter type=\"uint\"/><parameter type=\"string\">kept</parameter>"
     "<parameter type=\"int\">-9223372036854775808</parameter>"
     "</message-parameters></last-error></job-info>",
     [](const JobInfo& i) {
         // Eight parameters are listed and two can be read. Skipped ones leave no gap, so "kept"
         // has index 0 and the later number index 1.
         ASSERT_EQ(i.error.getMessageParameters().size(), 2u);
         EXPECT_EQ(std::get<std::string>(i.error.getMessageParameters()[0]), "kept");
         // The lowest signed 64-bit value, which would overflow if it were read as a positive
         // number and then negated.
         EXPECT_EQ(std::get<std::int64_t>(i.error.getMessageParameters()[1]), std::numeric_limits<std::int64_t>::min());
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, JobInfoFromElement, ::testing::ValuesIn(READ_CASES), ByRowName{});

TEST(JobInfoXml, ParameterObjectsWithoutAnElementLeaveNoPlace) {
    // A parameter object that never sets the serializer's element, as happens with structures that
    // have no XML form.
    struct Silent : MeasurementParameters {
        void acceptSerializer(VXml::XmlSerializer&) const override {}
    };
    JobInfo info;
    info.type = "x";
    info.parameters = std::make_shared<Silent>();
    Written w(info);
    EXPECT_EQ(w.jobInfo->FirstChildElement("parameters"), nullptr);
    // The stop conditions follow the type directly, so not even an empty parameters element marks
    // the spot.
    EXPECT_NE(w.text().find("<type>x</type><stop-conditions/>"), std::string::npos) << w.text();
}

TEST(JobInfoXml, StatusOutsideTheTablesThrowsBeforeAnythingIsAttached) {
    JobInfo info;
    // 17 has no status name, and unlike an unknown error code this has no fallback when written.
    info.status = static_cast<JobStatusEnum>(17);
    tinyxml2::XMLDocument doc;
    auto* section = doc.NewElement("section");
    doc.InsertEndChild(section);
    EXPECT_THROW(VXml::appendJobinfoElement(info, section), std::logic_error);
    // The section must stay untouched after the exception, so that a caller who catches it is not
    // left with half a record in the document.
    EXPECT_EQ(section->FirstChild(), nullptr);
}

}  // namespace
