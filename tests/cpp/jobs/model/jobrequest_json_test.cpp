/*
 * Checks the JSON request built by makeJobRequestObject: the path under "do", the job with its
 * four parts, and the options that are switched on. The order of members is checked as well as
 * their values, through keysOf or the serialized text, because comparing two objects does not
 * reveal it.
 */
#include "jobs/model/jobrequest_json.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>
#include "support/naming/case_name.hpp"

namespace {

namespace json = boost::json;

// A Boost.JSON object iterates in insertion order, so the result shows the order in which the
// members were added.
std::vector<std::string> keysOf(const json::object& o) {
    std::vector<std::string> keys;
    for (const auto& m : o) keys.emplace_back(m.key());
    return keys;
}

struct OptionsCase {
    const char* name;
    JobOptions options;
    std::vector<std::string> keys;
};

class JobRequestMembers : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(JobRequestMembers, OptionsThatAreSetFollowTheJobInOrder) {
    const auto& c = GetParam();
    json::object request = makeJobRequestObject("/job/start", "cv", {}, {}, {}, c.options);
    EXPECT_EQ(keysOf(request), c.keys);
    // Starts at 2 to pass over "do" and "job", which are in every row; the remaining keys are
    // options and must be true. An option that is off is left out and not sent as false.
    for (std::size_t i = 2; i < c.keys.size(); ++i) EXPECT_EQ(request.at(c.keys[i]), true);
}

INSTANTIATE_TEST_SUITE_P(
    Options, JobRequestMembers,
    ::testing::Values(OptionsCase{"default", JobOptions{}, {"do", "job"}},
                      OptionsCase{"both", JobOptions{true, true}, {"do", "job", "bypass_queue", "discard_result_data"}},
                      OptionsCase{"bypass_only", JobOptions{true, false}, {"do", "job", "bypass_queue"}},
                      OptionsCase{"discard_only", JobOptions{false, true}, {"do", "job", "discard_result_data"}}),
    ByRowName{});

TEST(JobRequest, JobWithoutPartsHasEmptyMembersInOrder) {
    json::object request = makeJobRequestObject("/job/start", "switch_all_off", {}, {}, {}, JobOptions{});
    EXPECT_EQ(
        json::serialize(request),
        R"({"do":"/job/start","job":{"type":"switch_all_off","parameters":{},"stop_conditions":[],"job_meta":{}}})");
}

TEST(JobRequest, PartsAreCopiedAndThePathIsTheOnlyDifferenceForChecks) {
    json::object parameters{{"duration", 1.5}};
    json::array stops{
        json::object{{"type", "max"}, {"parameters", json::object{{"for_dimension", "v"}, {"maximum", 1.0}}}}};
    json::object metadata{{"operator", "ann"}};
    json::object start =
        makeJobRequestObject("/job/start", "ocv", parameters, stops, metadata, JobOptions{true, false});
    json::object check =
        makeJobRequestObject("/job/check_parameters", "ocv", parameters, stops, metadata, JobOptions{true, false});
    // Changed after both requests were built, so the 1.5 below proves they hold their own copy.
    parameters["duration"] = 2.0;
    EXPECT_EQ(start.at("job").at("parameters").at("duration"), 1.5);
    EXPECT_EQ(check.at("do"), "/job/check_parameters");
    // With the path made equal, nothing else may differ between the two requests.
    check["do"] = "/job/start";
    // Equality of JSON objects ignores member order, hence the separate look at the keys that
    // follows.
    EXPECT_EQ(start, check);
    EXPECT_EQ(keysOf(start.at("job").as_object()),
              (std::vector<std::string>{"type", "parameters", "stop_conditions", "job_meta"}));
}

TEST(JobRequest, EmptyTypeAndPathGoInUnchanged) {
    json::object request = makeJobRequestObject("", "", {}, {}, {}, JobOptions{});
    EXPECT_EQ(request.at("do"), "");
    EXPECT_EQ(request.at("job").at("type"), "");
}

}  // namespace
