// The wave job's value list through a measurement file: a list that reads back whole rebuilds the
// job with exactly those values, and a list with a piece that is not one number gives no job at
// all, never a job with fewer or other values.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "jobs/dc/jobs/wave_job.hpp"
#include "support/files/job_record_file.hpp"
#include "support/files/sample_datasets.hpp"
#include "support/naming/case_name.hpp"

namespace {

namespace json = boost::json;

struct ListInFile {
    const char* name;
    std::vector<double> saved;                   // the list of the job that made the file
    const char* valueElement;                    // the file's "value" element instead; null: as written
    std::optional<std::vector<double>> rebuilt;  // the rebuilt job's list; none: no job
};

void PrintTo(const ListInFile& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<double> SOME = {1.0, 2.0, 3.0};
// Entries whose 17 digits matter, and the smallest subnormal.
const std::vector<double> PRECISE = {0.0, 0.5, -1.0, 1.0 / 3.0, 0.1, -1e300, 5e-324};

const ListInFile LISTS[] = {
    {"WrittenList", PRECISE, nullptr, PRECISE},
    {"EmptyListWrittenAsEmptyText", {}, nullptr, std::vector<double>{}},
    {"OnePieceNotANumber", SOME, "<value><![CDATA[1;abc;2]]></value>", std::nullopt},
    {"DecimalCommas", SOME, "<value><![CDATA[1,5;2,5]]></value>", std::nullopt},
    {"NumberWithAUnit", SOME, "<value><![CDATA[1;2V;3]]></value>", std::nullopt},
    {"TwoSigns", SOME, "<value><![CDATA[1;--2]]></value>", std::nullopt},
    {"BlanksAndEmptyPieces", SOME, "<value><![CDATA[ 1 ;;-2e1; ;]]></value>", std::vector{1.0, -20.0}},
    {"TextAndCdataTogether", SOME, "<value>1;<![CDATA[2;]]>3</value>", std::vector{1.0, 2.0, 3.0}},
    {"ElementInsideTheList", SOME, "<value>1;<x/>2</value>", std::nullopt},
};

class WaveListInFile : public ::testing::TestWithParam<ListInFile> {};

TEST_P(WaveListInFile, RebuildsTheJobWithTheWholeListOrNoJob) {
    const ListInFile& c = GetParam();
    const WaveParameters saved{1000.0, 0.1, 3, 0.01, c.saved, 0.25};
    const auto dataset = SampleDatasets::dcDatasetOf(JobRecordFile::finishedJob<WaveJob>(saved));
    const std::string written =
        "<value><![CDATA[" + ParameterXmlForm<WaveParameters>::joinValues(c.saved) + "]]></value>";

    const auto record = JobRecordFile::throughFile(
        *dataset, JobRecordFile::replacing(written, c.valueElement != nullptr ? c.valueElement : written));
    ASSERT_TRUE(record.has_value()) << record.error().getMessageFormatted();
    EXPECT_EQ(record->type, WaveJob::name) << "the file itself is read, only the job is at stake";

    const auto job = JobRecordFile::rebuiltJob<WaveJob>(*record);
    if (!c.rebuilt) {
        EXPECT_EQ(record->parameters, nullptr);
        EXPECT_EQ(job, nullptr) << json::serialize(job->getParameterObject());
        return;
    }
    ASSERT_NE(job, nullptr) << "the record holds no wave parameters";
    WaveParameters expected = saved;
    expected.values = *c.rebuilt;
    EXPECT_EQ(json::serialize(job->getParameterObject()), json::serialize(WaveJob(expected).getParameterObject()));
}

INSTANTIATE_TEST_SUITE_P(Lists, WaveListInFile, ::testing::ValuesIn(LISTS), ByRowName{});

}  // namespace
