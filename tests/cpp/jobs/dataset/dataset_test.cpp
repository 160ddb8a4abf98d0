/*
 * Checks how a dataset keeps track of the parts it was combined from. The list of parts stays
 * empty until the first combination. From then on it holds the dataset's own earlier summary,
 * followed by those of whatever was appended. The tests build one-column datasets, combine them
 * through append or mergeIncludedDatasets, and compare the job ids in the list, since these show
 * both membership and order.
 */
#include "jobs/dataset/dataset.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "jobs/dataset/dc/dcdataset.hpp"

namespace {

DcDataset part(std::string jobId, std::vector<double> time, std::string type = "Ramp") {
    JobInfo info;
    info.job_id = std::move(jobId);
    return DcDataset(LiveDataHeader(std::move(type), "R", {ColumnHeader{"time", "s"}}), {std::move(time)},
                     std::move(info));
}

// Takes the base type, so it serves concrete datasets and those held through a DataSet pointer
// alike.
std::vector<std::string> jobIds(const DataSet& dataset) {
    std::vector<std::string> ids;
    for (const DatasetInfo& info : dataset.getIncludedDatasets()) {
        ids.push_back(info.jobInfo.job_id);
    }
    return ids;
}

TEST(DatasetType, DcIsFalseAndAcIsTrue) {
    // Fails at compile time if the underlying type changes; the two casts below pin which
    // enumerator is which.
    static_assert(std::is_same_v<std::underlying_type_t<DatasetType>, bool>);
    EXPECT_FALSE(static_cast<bool>(DatasetType::DC));
    EXPECT_TRUE(static_cast<bool>(DatasetType::AC));
}

TEST(DatasetInfo, ValueInitialisedIsAnEmptyDcSummary) {
    // The braces matter: they zero any member that has no initialiser of its own. The 0.0 expected
    // below differs from the NaN that a real dataset without rows reports.
    const DatasetInfo info{};
    EXPECT_EQ(info.type, DatasetType::DC);
    EXPECT_TRUE(info.job_type.empty());
    EXPECT_TRUE(info.job_type_short.empty());
    EXPECT_EQ(info.num_rows, 0u);
    EXPECT_EQ(info.first_time_value, 0.0);
    EXPECT_TRUE(info.jobInfo.job_id.empty());
    EXPECT_EQ(info.jobInfo.status, JobStatusEnum::UNKNOWN);
}

TEST(DataSetIncludedDatasets, NeverCombinedIsEmpty) {
    EXPECT_TRUE(part("x", {1, 2}).getIncludedDatasets().empty());
}

TEST(DataSetIncludedDatasets, CombiningOneByOneListsEveryPartInOrder) {
    DcDataset x = part("x", {1, 2});
    x.append(part("y", {5}), 0);
    EXPECT_EQ(jobIds(x), (std::vector<std::string>{"x", "y"}));
    // By now x holds three rows, but its first entry must still say two. The list is no longer
    // empty, so this append adds z and does not summarise x again.
    x.append(part("z", {7, 8, 9}), 0);
    EXPECT_EQ(jobIds(x), (std::vector<std::string>{"x", "y", "z"}));

    // Each entry describes its part as it was on its own.
    const auto& sections = x.getIncludedDatasets();
    EXPECT_EQ(sections[0].num_rows, 2u);
    EXPECT_EQ(sections[0].first_time_value, 1.0);
    EXPECT_EQ(sections[1].num_rows, 1u);
    EXPECT_EQ(sections[1].first_time_value, 5.0);
    EXPECT_EQ(sections[2].num_rows, 3u);
    EXPECT_EQ(sections[2].first_time_value, 7.0);
}

TEST(DataSetIncludedDatasets, ACombinationBringsItsPartsNotItsWhole) {
    DcDataset yz = part("y", {1});
    yz.append(part("z", {2}), 0);
    DcDataset x = part("x", {0});
    // The argument already has the parts y and z, so these two are taken over instead of one entry
    // for the whole of yz.
    x.append(yz, 0);
    EXPECT_EQ(jobIds(x), (std::vector<std::string>{"x", "y", "z"}));
}

TEST(DataSetIncludedDatasets, MergingWithItselfGivesItsSummaryTwice) {
    DcDataset x = part("x", {3, 4});
    // Source and target are the same object, so entries are added to the very list that may be
    // read from. Growing a vector invalidates its iterators, which makes this case worth keeping.
    x.mergeIncludedDatasets(x);
    ASSERT_EQ(x.getIncludedDatasets().size(), 2u);
    for (const DatasetInfo& info : x.getIncludedDatasets()) {
        EXPECT_EQ(info.jobInfo.job_id, "x");
        EXPECT_EQ(info.num_rows, 2u);
        EXPECT_EQ(info.first_time_value, 3.0);
    }
}

TEST(DataSetIncludedDatasets, MergingACombinationWithItselfRepeatsItsParts) {
    DcDataset x = part("x", {3});
    x.append(part("y", {4}), 0);
    // Two parts must become four and then stop, although the list being copied is the one that
    // grows.
    x.mergeIncludedDatasets(x);
    EXPECT_EQ(jobIds(x), (std::vector<std::string>{"x", "y", "x", "y"}));
}

TEST(DataSetIncludedDatasets, APartWithoutRowsIsSummarisedWithNan) {
    DcDataset x = part("x", {1});
    x.append(part("empty", {}), 0);
    ASSERT_EQ(x.getIncludedDatasets().size(), 2u);
    EXPECT_EQ(x.getIncludedDatasets()[1].num_rows, 0u);
    // NaN marks the missing first time, since 0.0 would be a valid one; it needs isnan because it
    // is unequal to itself.
    EXPECT_TRUE(std::isnan(x.getIncludedDatasets()[1].first_time_value));
}

TEST(DataSetIncludedDatasets, CopiesCarryJobInfoAndParts) {
    DcDataset x = part("x", {1});
    x.append(part("y", {2}), 0);
    const DcDataset copy = x;
    // The inner DcDataset(x) is a temporary, so the shared object is built from an rvalue while x
    // stays as it was.
    std::shared_ptr<DataSet> moved = std::make_shared<DcDataset>(DcDataset(x));
    EXPECT_EQ(copy.getJobInfo().job_id, "x");
    EXPECT_EQ(jobIds(copy), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(jobIds(*moved), (std::vector<std::string>{"x", "y"}));
    // The summary through the read interface is the concrete one.
    const AbstractDataset& abstract = *moved;
    // One row from x and one from y.
    EXPECT_EQ(abstract.getRowCount(), 2u);
    EXPECT_EQ(abstract.getInfo().job_type, "Ramp");
}

}  // namespace
