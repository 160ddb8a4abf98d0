// The constructor set of the DC job template and what every DC job adds to the job template.

#include "jobs/dc/jobs/dc_measurement_job.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/dc/jobs/cv_job.hpp"
#include "jobs/dc/jobs/ocv_job.hpp"
#include "support/naming/case_name.hpp"

namespace {

using Handler = CvJob::LiveDataHandler;
using HandlerList = CvJob::LiveDataHandlerList;
using MetaData = CvJob::MetaData;

const CvParameters CV{0.0, 1.0, -1.0, 0.0, 0.1, 25.0, 2.5, true, 0.01, false, 0.01, -0.01, 0.0, 0.0};

// What a constructor is given; the handlers record their mark so the test can tell whose they are.
struct Inputs {
    // The handlers write here through a captured this, so an Inputs object must stay where it was
    // built and outlive the calls to handlers that a job took from it.
    std::vector<int> calls;
    HandlerList handlers;
    Handler handler;
    // Listed as b, a while the test expects a, b: the comparison must not depend on the order of
    // insertion.
    MetaData metadata{{"b", "2"}, {"a", "1"}};
    // Held by shared pointers, so comparing two lists compares addresses and tells whether a job
    // holds these very objects or only equal ones.
    StopConditionList stops{std::make_shared<MaxLimitStopCondition>(MaxLimitStopConditionParameters{"i", 1.0}),
                            std::make_shared<MinLimitStopCondition>(MinLimitStopConditionParameters{"v", -1.0})};

    Inputs() {
        // The marks 1 and 2 stand for the vector and 7 for the single handler, so the recorded
        // calls show which of them a job holds.
        handlers.push_back([this](const DcLiveDataMessage&) { calls.push_back(1); });
        handlers.push_back([this](const DcLiveDataMessage&) { calls.push_back(2); });
        handler = [this](const DcLiveDataMessage&) { calls.push_back(7); };
    }
};

// Tells how a row passes an argument. TAKEN goes in as an rvalue and leaves the caller's object
// empty, COPIED goes in as const and leaves it untouched, and NONE is not passed at all.
enum class Given { NONE, COPIED, TAKEN };

// One row per constructor overload: build calls it, and the other fields say what the job and the
// caller's inputs must look like afterwards.
struct ConstructorCase {
    const char* name;
    // Takes the inputs by non-const reference so that a row can move out of them; std::as_const in
    // a row makes sure that the copying overload is meant.
    std::function<std::unique_ptr<CvJob>(Inputs&)> build;
    // A flag is enough here, because the rows that pass metadata pass it as a plain lvalue and
    // none moves it.
    bool metadata;
    Given handlers;  // the handler vector
    Given handler;   // the single handler
    Given stops;
};

// clang-format off
const ConstructorCase CONSTRUCTORS[] = {
    {"Parameters", [](Inputs&) { return std::make_unique<CvJob>(CV); }, false, Given::NONE, Given::NONE, Given::NONE},
    {"HandlersMoved", [](Inputs& in) { return std::make_unique<CvJob>(CV, std::move(in.handlers)); },
     false, Given::TAKEN, Given::NONE, Given::NONE},
    {"HandlersCopied", [](Inputs& in) { return std::make_unique<CvJob>(CV, std::as_const(in.handlers)); },
     false, Given::COPIED, Given::NONE, Given::NONE},
    {"HandlersMovedStopsMoved",
     [](Inputs& in) { return std::make_unique<CvJob>(CV, std::move(in.handlers), std::move(in.stops)); },
     false, Given::TAKEN, Given::NONE, Given::TAKEN},
    {"HandlersCopiedStopsMoved",
     [](Inputs& in) { return std::make_unique<CvJob>(CV, std::as_const(in.handlers), std::move(in.stops)); },
     false, Given::COPIED, Given::NONE, Given::TAKEN},
    {"HandlersCopiedStopsCopied",
     [](Inputs& in) { return std::make_unique<CvJob>(CV, std::as_const(in.handlers), std::as_const(in.stops)); },
     false, Given::COPIED, Given::NONE, Given::COPIED},
    {"HandlersMovedMetadata",
     [](Inputs& in) { return std::make_unique<CvJob>(CV, std::move(in.handlers), in.metadata); },
     true, Given::TAKEN, Given::NONE, Given::NONE},
    {"HandlersCopiedMetadata",
     [](Inputs& in) { return std::make_unique<CvJob>(CV, std::as_const(in.handlers), in.metadata); },
     true, Given::COPIED, Given::NONE, Given::NONE},
    {"HandlersMovedMetadataStopsMoved",
     [](Inputs& in) { return std::make_unique<CvJob>(CV, std::move(in.handlers), in.metadata, std::move(in.stops)); },
     true, Given::TAKEN, Given::NONE, Given::TAKEN},
    {"HandlersCopiedMetadataStopsMoved",
     [](Inputs& in) {
         // Copies one argument and moves the other, so a constructor that treated both alike would
         // fail the row; the next row does the reverse.
         return std::make_unique<CvJob>(CV, std::as_const(in.handlers), in.metadata, std::move(in.stops));
     },
     true, Given::COPIED, Given::NONE, Given::TAKEN},
    {"HandlersMovedMetadataStopsCopied",
     [](Inputs& in) {
         return std::make_unique<CvJob>(CV, std::move(in.handlers), in.metadata, std::as_const(in.stops));
     },
     true, Given::TAKEN, Given::NONE, Given::COPIED},
    {"HandlersCopiedMetadataStopsCopied",
     [](Inputs& in) {
         return std::make_unique<CvJob>(CV, std::as_const(in.handlers), in.metadata, std::as_const(in.stops));
     },
     true, Given::COPIED, Given::NONE, Given::COPIED},
    {"StopsCopied", [](Inputs& in) { return std::make_unique<CvJob>(CV, std::as_const(in.stops)); },
     false, Given::NONE, Given::NONE, Given::COPIED},
    {"StopsMoved", [](Inputs& in) { return std::make_unique<CvJob>(CV, std::move(in.stops)); },
     false, Given::NONE, Given::NONE, Given::TAKEN},
    {"HandlerMovedStopsCopied",
     [](Inputs& in) { return std::make_unique<CvJob>(CV, std::move(in.handler), std::as_const(in.stops)); },
     false, Given::NONE, Given::TAKEN, Given::COPIED},
    {"HandlerCopiedStopsCopied",
     [](Inputs& in) { return std::make_unique<CvJob>(CV, std::as_const(in.handler), std::as_const(in.stops)); },
     false, Given::NONE, Given::COPIED, Given::COPIED},
    {"Metadata", [](Inputs& in) { return std::make_unique<CvJob>(CV, in.metadata); },
     true, Given::NONE, Given::NONE, Given::NONE},
    {"MetadataStopsCopied", [](Inputs& in) { return std::make_unique<CvJob>(CV, in.metadata, std::as_const(in.stops)); },
     true, Given::NONE, Given::NONE, Given::COPIED},
    {"MetadataStopsMoved", [](Inputs& in) { return std::make_unique<CvJob>(CV, in.metadata, std::move(in.stops)); },
     true, Given::NONE, Given::NONE, Given::TAKEN},
    {"HandlerMovedMetadataStopsCopied",
     [](Inputs& in) {
         // The single handler stands where the vector stood in the rows above, so the overload is
         // picked by the argument's type.
         return std::make_unique<CvJob>(CV, std::move(in.handler), in.metadata, std::as_const(in.stops));
     },
     true, Given::NONE, Given::TAKEN, Given::COPIED},
    {"HandlerMovedMetadataStopsMoved",
     [](Inputs& in) { return std::make_unique<CvJob>(CV, std::move(in.handler), in.metadata, std::move(in.stops)); },
     true, Given::NONE, Given::TAKEN, Given::TAKEN},
    {"HandlerCopiedMetadataStopsCopied",
     [](Inputs& in) {
         return std::make_unique<CvJob>(CV, std::as_const(in.handler), in.metadata, std::as_const(in.stops));
     },
     true, Given::NONE, Given::COPIED, Given::COPIED},
    {"HandlerCopiedMetadataStopsMoved",
     [](Inputs& in) {
         return std::make_unique<CvJob>(CV, std::as_const(in.handler), in.metadata, std::move(in.stops));
     },
     true, Given::NONE, Given::COPIED, Given::TAKEN},
};
// clang-format on

class DcJobConstructor : public ::testing::TestWithParam<ConstructorCase> {};

TEST_P(DcJobConstructor, BuildsTheJobFromWhatItIsGiven) {
    const ConstructorCase& c = GetParam();
    Inputs in;
    // Copied before the build, because a row that moves the stop list leaves nothing in the inputs
    // to compare with.
    const StopConditionList originalStops = in.stops;
    const std::unique_ptr<CvJob> job = c.build(in);

    EXPECT_EQ(job->getName(), "cv");
    EXPECT_EQ(job->getType(), JobTypeEnum::DC_MEASUREMENT);
    EXPECT_EQ(job->getParameters(), CV);
    // The constructors take no job options, so both flags must start out false.
    EXPECT_FALSE(job->getJobOptions().bypass_queue);
    EXPECT_FALSE(job->getJobOptions().discard_result_data);
    // A job that has not run yet has no status to report.
    EXPECT_EQ(job->getLastJobStatus(), JobStatusEnum::UNKNOWN);
    EXPECT_EQ(job->getMetaData(), c.metadata ? MetaData({{"a", "1"}, {"b", "2"}}) : MetaData());

    // Whose handlers the job holds, found by calling them.
    LiveDataHeader header;
    // The message refers to the header and rows, so they must be named objects that live through
    // the calls below.
    std::vector<std::vector<double>> rows;
    for (const Handler& handler : job->getFeatures().getLiveDataHandlers())
        handler({DcLiveDataMessage::ROWS, header, rows});
    // Stays empty when a row passes no handlers. No row passes both the vector and the single
    // handler, so the second assignment does not overwrite the first.
    std::vector<int> expectedCalls;
    if (c.handlers != Given::NONE) expectedCalls = {1, 2};
    if (c.handler != Given::NONE) expectedCalls = {7};
    EXPECT_EQ(in.calls, expectedCalls);
    // Checked in both directions: a vector that was moved must be empty, and one that was copied
    // or not used must still be filled.
    EXPECT_EQ(in.handlers.empty(), c.handlers == Given::TAKEN) << "the caller's handler vector";
    EXPECT_EQ(in.handler == nullptr, c.handler == Given::TAKEN) << "the caller's handler";

    // The job shares the very stop-condition objects; a list taken over leaves the caller's empty.
    EXPECT_EQ(job->getStopConditions(), c.stops == Given::NONE ? StopConditionList{} : originalStops);
    EXPECT_EQ(in.stops.empty(), c.stops == Given::TAKEN) << "the caller's stop list";
    // The array form must hold one entry per condition, hence 2 for the pair in the inputs.
    EXPECT_EQ(job->getStopConditionsArray().size(), c.stops == Given::NONE ? 0u : 2u);
}

INSTANTIATE_TEST_SUITE_P(AllOverloads, DcJobConstructor, ::testing::ValuesIn(CONSTRUCTORS), ByRowName{});

TEST(DcJob, AnEmptySingleHandlerIsAccepted) {
    Handler empty;
    const CvJob job(CV, empty, StopConditionList{});
    // An empty function is kept as an entry and not dropped, so the list has one element that
    // equals nullptr.
    ASSERT_EQ(job.getFeatures().getLiveDataHandlers().size(), 1u);
    EXPECT_EQ(job.getFeatures().getLiveDataHandlers()[0], nullptr);
}

TEST(DcJob, AddedHandlersGoAfterTheOthersAndLeaveTheCallersFunctionEmpty) {
    Inputs in;
    // The copying overload leaves the caller's vector filled, and the added handler must not end
    // up in it.
    CvJob job(CV, std::as_const(in.handlers));
    Handler added = [&in](const DcLiveDataMessage&) { in.calls.push_back(9); };
    job.addLivedataEventHandler(std::move(added));
    // Read after the move on purpose: the job must have taken the function and not just copied it.
    EXPECT_EQ(added, nullptr);
    LiveDataHeader header;
    std::vector<std::vector<double>> rows;
    for (const Handler& handler : job.getFeatures().getLiveDataHandlers())
        handler({DcLiveDataMessage::ROWS, header, rows});
    // 1 and 2 come from the constructor's vector, and 9 was added later and so runs last.
    EXPECT_EQ(in.calls, (std::vector<int>{1, 2, 9}));
}

TEST(DcJob, ACopyHasItsOwnStateAndSharesTheStopConditions) {
    Inputs in;
    CvJob original(CV, std::as_const(in.handlers), in.metadata, std::as_const(in.stops));
    CvJob copy(original);
    // The original is changed only after the copy was made. With shared state the copy would show
    // three metadata entries and three handlers instead of two of each.
    original.getMetaData()["c"] = std::string("3");
    original.addLivedataEventHandler([](const DcLiveDataMessage&) {});
    EXPECT_EQ(copy.getMetaData().size(), 2u);
    EXPECT_EQ(copy.getFeatures().getLiveDataHandlers().size(), 2u);
    // The list is the copy's own, but its pointers lead to the same condition objects as the
    // original's.
    EXPECT_EQ(copy.getStopConditions(), in.stops);
    EXPECT_EQ(copy.getParameters(), CV);
    EXPECT_EQ(copy.getType(), JobTypeEnum::DC_MEASUREMENT);
}

TEST(DcJob, OcvJobIsTheOcvInstance) {
    // Goes through the metadata and stop list overload of the same template; the name changes with
    // the parameters, the job type does not.
    const OcvJob job(OcvParameters{10.0, 5.0}, MetaData{{"k", "v"}}, StopConditionList{});
    EXPECT_EQ(job.getName(), "ocv");
    EXPECT_EQ(job.getType(), JobTypeEnum::DC_MEASUREMENT);
    EXPECT_EQ(job.getParameters(), (OcvParameters{10.0, 5.0}));
}

}  // namespace
