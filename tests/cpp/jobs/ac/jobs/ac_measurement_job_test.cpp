// The constructor set of the impedance job template and what every impedance job adds to the job
// template.

#include "jobs/ac/jobs/ac_measurement_job.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/ac/jobs/impedance_jobs.hpp"
#include "support/naming/case_name.hpp"

namespace {

using Handler = EisFrequencyTableJob::LiveDataHandler;
using HandlerList = EisFrequencyTableJob::LiveDataHandlerList;
using MetaData = EisFrequencyTableJob::MetaData;

// One row, given by position as frequency, amplitude, pre-duration, pre-waves, measuring duration
// and measuring waves; the 0.1 in front of it is the bias.
const EisParametersFrequencyTable TABLE{0.1, {{100.0, 0.01, 0.0, 1, 0.0, 2}}, DriftCorrection::OFF};

// What a constructor is given; the handlers record their mark so the test can tell whose they are.
struct Inputs {
    std::vector<int> calls;
    HandlerList handlers;
    Handler handler;
    MetaData metadata{{"b", "2"}, {"a", "1"}};

    // The handlers capture `this`, so an Inputs must stay where it was built and outlive the calls
    // made through the job; a copied or moved one would still record into the old object.
    Inputs() {
        handlers.push_back([this](const AcLiveDataMessage&) { calls.push_back(1); });
        handlers.push_back([this](const AcLiveDataMessage&) { calls.push_back(2); });
        handler = [this](const AcLiveDataMessage&) { calls.push_back(7); };
    }
};

struct ConstructorCase {
    const char* name;
    // Takes Inputs by non-const reference because some rows move the handlers out of it.
    std::function<std::unique_ptr<EisFrequencyTableJob>(Inputs&)> build;
    bool metadata;
    std::vector<int> marks;  // whose handlers the job holds, in order
};

void PrintTo(const ConstructorCase& c, std::ostream* os) {
    *os << c.name;
}

using Job = EisFrequencyTableJob;
const ConstructorCase CONSTRUCTORS[] = {
    {"Parameters", [](Inputs&) { return std::make_unique<Job>(TABLE); }, false, {}},
    {"Metadata", [](Inputs& in) { return std::make_unique<Job>(TABLE, in.metadata); }, true, {}},
    {"Handler", [](Inputs& in) { return std::make_unique<Job>(TABLE, std::move(in.handler)); }, false, {7}},
    {"HandlerMetadata",
     [](Inputs& in) { return std::make_unique<Job>(TABLE, std::move(in.handler), in.metadata); },
     true,
     {7}},
    {"Handlers", [](Inputs& in) { return std::make_unique<Job>(TABLE, std::move(in.handlers)); }, false, {1, 2}},
    {"HandlersMetadata",
     [](Inputs& in) { return std::make_unique<Job>(TABLE, std::move(in.handlers), in.metadata); },
     true,
     {1, 2}},
};

class AcJobConstructor : public ::testing::TestWithParam<ConstructorCase> {};

TEST_P(AcJobConstructor, BuildsTheJobFromWhatItIsGiven) {
    const ConstructorCase& c = GetParam();
    Inputs in;
    const std::unique_ptr<Job> job = c.build(in);
    // Edits the caller's map once the job exists: had the job kept a reference, "a" would no
    // longer read "1" in the metadata check below.
    in.metadata["a"] = "changed afterwards";

    EXPECT_EQ(job->getName(), "eis_table");
    EXPECT_EQ(job->getType(), JobTypeEnum::AC_MEASUREMENT);
    EXPECT_EQ(job->getParameters(), TABLE);
    EXPECT_FALSE(job->getJobOptions().bypass_queue);
    EXPECT_FALSE(job->getJobOptions().discard_result_data);
    EXPECT_EQ(job->getStopConditionsArray(), boost::json::array{});
    EXPECT_EQ(job->getLastJobStatus(), JobStatusEnum::UNKNOWN);
    EXPECT_EQ(job->getMetaData(), c.metadata ? MetaData({{"a", "1"}, {"b", "2"}}) : MetaData());

    // Runs the held handlers in list order, so their marks line up in `calls`: {1, 2} for the list
    // rows, {7} for a single handler, nothing for the rows without one.
    for (const Handler& handler : job->getFeatures().getLiveDataHandlers()) {
        handler({AcLiveDataMessage::FINISHED, job->getFeatures().getLiveDataHeader(), DUMMY_ROW, DUMMY_WAVES});
    }
    EXPECT_EQ(in.calls, c.marks);
    // What the job took over is gone from the caller.
    if (c.marks == std::vector<int>{7}) {
        EXPECT_FALSE(in.handler);
    }
    // Two marks identify the rows built from the list; rows without marks skip both ownership
    // checks, as nothing was moved.
    if (c.marks.size() == 2) {
        EXPECT_TRUE(in.handlers.empty());
    }

    // A copy holds the same handlers in the same order.
    const Job copy(*job);
    // Without this the copy's marks would be appended to the first run's, giving {1, 2, 1, 2}.
    in.calls.clear();
    for (const Handler& handler : copy.getFeatures().getLiveDataHandlers()) {
        handler({AcLiveDataMessage::FINISHED, copy.getFeatures().getLiveDataHeader(), DUMMY_ROW, DUMMY_WAVES});
    }
    EXPECT_EQ(in.calls, c.marks);
}

INSTANTIATE_TEST_SUITE_P(Every, AcJobConstructor, ::testing::ValuesIn(CONSTRUCTORS), ByRowName{});

TEST(AcJob, AnEmptySingleHandlerIsHeldAsOneEntry) {
    // An empty std::function is kept as an entry, not dropped, so code that walks the handlers has
    // to test an entry before calling it: calling an empty one throws std::bad_function_call.
    EisFrequencyTableJob job(TABLE, Handler{});
    // ASSERT rather than EXPECT, because front() on an empty container is undefined.
    ASSERT_EQ(job.getFeatures().getLiveDataHandlers().size(), 1u);
    EXPECT_FALSE(job.getFeatures().getLiveDataHandlers().front());
}

}  // namespace
