/*
 * Checks how a live-data handler object turns a message into calls of its overridable steps,
 * chosen by the numeric kind. A recording subclass notes each call as text, so a case can compare
 * the whole sequence, and a last test runs the base class with its default steps.
 */
#include "jobs/dc/jobs/dc_live_data_handler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "support/naming/case_name.hpp"

namespace {

// Records what reaches each overridable step; processDataRows keeps its default.
class Recorder : public DcLiveDataHandler {
public:
    void processHeader(LiveDataHeader& header) override { calls.push_back("header " + header.measurement_type); }
    void processDataRow(std::vector<double>& row) override { calls.push_back("row " + std::to_string(row.size())); }
    void processEnd() override { calls.push_back("end"); }

    std::vector<std::string> calls;
};

struct HandlerCase {
    const char* name;
    // A plain number, so that kinds outside 0 to 2 can be sent too; they must reach no step.
    std::int32_t type;
    std::vector<std::string> expected;
};

class DcLiveDataHandlerDispatch : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(DcLiveDataHandlerDispatch, CallsTheStepOfTheKind) {
    LiveDataHeader header("Cyclic Voltammetry", "CV", {});
    // The empty middle row must still get a call of its own, seen as "row 0" between "row 2" and
    // "row 1".
    std::vector<std::vector<double>> rows{{1.0, 2.0}, {}, {3.0}};
    Recorder recorder;
    AbstractLiveDataHandler<DcLiveDataMessage>& handler = recorder;
    handler(DcLiveDataMessage{GetParam().type, header, rows});
    EXPECT_EQ(recorder.calls, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DcLiveDataHandlerDispatch,
                         ::testing::Values(HandlerCase{"Header", 0, {"header Cyclic Voltammetry"}},
                                           HandlerCase{"RowsOneCallPerRowInOrder", 1, {"row 2", "row 0", "row 1"}},
                                           HandlerCase{"End", 2, {"end"}},
                                           HandlerCase{"UnknownKindCallsNothing", 3, {}},
                                           HandlerCase{"NegativeKindCallsNothing", -1, {}}),
                         ByRowName{});

TEST(DcLiveDataHandlerDefaults, DoNothing) {
    LiveDataHeader header;
    DcLiveDataHandler handler;
    for (std::int32_t type : {0, 1, 2}) handler(DcLiveDataMessage{type, header, DcLiveDataMessage::NO_ROWS});
    // The three messages above shared this list, so a default step that added a row would show
    // here.
    EXPECT_TRUE(DcLiveDataMessage::NO_ROWS.empty());
}

}  // namespace
