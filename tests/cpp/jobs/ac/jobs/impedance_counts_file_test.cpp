// Every unsigned count of the impedance parameters through a measurement file, beside the counts
// of the wave jobs' member-wise readers: a count text reads alike in every job parameter reader,
// and one that is no unsigned 64-bit number (negative, too large, no number at all) reads 0, so a
// rebuilt job never sends a wrapped count to the workstation.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "jobs/ac/jobs/impedance_jobs.hpp"
#include "jobs/dc/jobs/wave_file_job.hpp"
#include "jobs/dc/jobs/wave_job.hpp"
#include "support/files/job_record_file.hpp"
#include "support/files/sample_datasets.hpp"

namespace {

namespace json = boost::json;

// What a job rebuilt from the file sends as its parameters (none: the file gave no job), and what
// it should send.
struct Sent {
    std::optional<std::string> rebuilt;
    std::string expected;
};

struct Count {
    std::string name;  // job type and element
    // The job's record saved, the count's element given `text`, the file read again and the job
    // rebuilt; the count should then be `reads`.
    std::function<Sent(const std::string& text, std::uint64_t reads)> throughFile;
};

void PrintTo(const Count& c, std::ostream* os) {
    *os << c.name;
}

std::string element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
}

// One row per named count of `Job`, found in the object the job sends at `at` + its name. Every
// count of `parameters` must differ from the others, so that each element's text stands in the
// file once.
template <class Job, class Dataset>
void addCounts(std::vector<Count>& table, Dataset datasetOf, const typename Job::ParameterType& parameters,
               const std::string& at, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string pointer = at + name;
        table.push_back({Job::name + "_" + name, [=](const std::string& text, std::uint64_t reads) {
                             json::value sent = Job(parameters).getParameterObject();
                             const auto saved = std::to_string(sent.at_pointer(pointer).to_number<std::uint64_t>());
                             const auto record = JobRecordFile::throughFile(
                                 *datasetOf(JobRecordFile::finishedJob<Job>(parameters)),
                                 JobRecordFile::replacing(element(name, saved), element(name, text)));
                             sent.at_pointer(pointer) = reads;
                             Sent result{std::nullopt, json::serialize(sent)};
                             if (!record.has_value()) {
                                 ADD_FAILURE() << record.error().getMessageFormatted();
                             } else if (const auto job = JobRecordFile::rebuiltJob<Job>(*record)) {
                                 result.rebuilt = json::serialize(job->getParameterObject());
                             }
                             return result;
                         }});
    }
}

// Every count of one structure differs from the others, so each element's text is found alone.
const EisParametersGenerate EIS{0.25, 0.1, 1e5, 1000.0, 11, 12, 0.5, 13, 1.0, 14, 0.01, DriftCorrection::DC_ONLY};
const GeisVaParametersGenerate GEIS{1e-3, 1.0, 1e3, 1e3, 21, 22, 0.0, 23, 0.0, 24, 0.005, 1e-6, 1e-3, std::nullopt};
const EisMultisineParametersGenerate MULTISINE{0.1, 0.01, 1e4, 1e4, 31, 32, 0.0,  33,          0.01,
                                               0.5, 34,   35,  36,  37, 38, true, std::nullopt};
const EisParametersFrequencyTable EIS_TABLE{-0.5, {{1000.0, 0.01, 0.5, 41, 1.0, 42}}, std::nullopt};
const GeisVaParametersFrequencyTable GEIS_TABLE{0.0, 1e-6, 1e-3, {{10.0, 0.02, 0.0, 51, 2.0, 52}}, std::nullopt};
const EisMultiSineTable MULTISINE_TABLE{0.0,  1.0, 61,          2.0,          62,
                                        0.02, 0.5, {{63, 1.0}}, std::nullopt, DriftCorrection::OFF};
const WaveParameters WAVE{1000.0, 0.1, 71, 0.01, {0.0, 0.5}, 0.25};
const WaveFileParameters WAVE_FILE{1000.0, 20000.0, 81, 0.001, "res-7", -0.5};

const auto AC = [](JobInfo info) { return SampleDatasets::eisDatasetOf(std::move(info)); };
const auto DC = [](JobInfo info) { return SampleDatasets::dcDatasetOf(std::move(info)); };

const std::vector<Count>& counts() {
    // Built on first use: the job names are strings built while the program loads.
    static const std::vector<Count> table = [] {
        const std::vector<std::string> generated{"points_per_decade_upper", "points_per_decade_lower", "pre_waves",
                                                 "meas_waves"};
        std::vector<Count> rows;
        addCounts<EisGenerateJob>(rows, AC, EIS, "/frequency_range/", generated);
        addCounts<GeisVaGenerateJob>(rows, AC, GEIS, "/frequency_range/", generated);
        addCounts<EisMultisineGenerateJob>(rows, AC, MULTISINE, "/frequency_range/", generated);
        addCounts<EisMultisineGenerateJob>(
            rows, AC, MULTISINE, "/frequency_range/",
            {"multisine_pre_waves", "multisine_meas_waves", "multisine_decades", "multisine_starting_harmonic"});
        addCounts<EisFrequencyTableJob>(rows, AC, EIS_TABLE, "/frequency_range/spectrum/0/",
                                        {"pre_waves", "meas_waves"});
        addCounts<GeisVaFrequencyTableJob>(rows, AC, GEIS_TABLE, "/frequency_range/spectrum/0/",
                                           {"pre_waves", "meas_waves"});
        addCounts<EisMultisineTableJob>(rows, AC, MULTISINE_TABLE, "/frequency_range/", {"pre_waves", "meas_waves"});
        addCounts<EisMultisineTableJob>(rows, AC, MULTISINE_TABLE, "/frequency_range/harmonics/0/", {"harmonic"});
        // The member-wise readers of the DC jobs, for the same texts.
        addCounts<WaveJob>(rows, DC, WAVE, "/", {"repetitions"});
        addCounts<WaveFileJob>(rows, DC, WAVE_FILE, "/", {"repetitions"});
        return rows;
    }();
    return table;
}

struct CountText {
    const char* name;
    const char* text;
    std::uint64_t reads;
};

void PrintTo(const CountText& t, std::ostream* os) {
    *os << t.name;
}

const CountText TEXTS[] = {
    {"Decimal", "7", 7},         {"BlanksAndPlus", " +9", 9},
    {"Hexadecimal", "0x1f", 31}, {"Largest", "18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
    {"Negative", "-1", 0},       {"Beyond64Bits", "18446744073709551616", 0},
    {"NotANumber", "abc", 0},    {"Empty", "", 0},
};

class CountInFile : public ::testing::TestWithParam<std::tuple<Count, CountText>> {};

TEST_P(CountInFile, ReadsAsEveryJobParameterReaderReadsIt) {
    const auto& [count, text] = GetParam();
    const Sent sent = count.throughFile(text.text, text.reads);
    ASSERT_TRUE(sent.rebuilt.has_value()) << "the file gave no job";
    EXPECT_EQ(*sent.rebuilt, sent.expected);
}

INSTANTIATE_TEST_SUITE_P(EveryCount, CountInFile,
                         ::testing::Combine(::testing::ValuesIn(counts()), ::testing::ValuesIn(TEXTS)),
                         [](const auto& row) {
                             return std::get<0>(row.param).name + "_" + std::get<1>(row.param).name;
                         });

}  // namespace
