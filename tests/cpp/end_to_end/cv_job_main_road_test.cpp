// The main road of the library, end to end over a real WebSocket on the loopback interface: a
// program connects to a workstation, runs a cyclic voltammetry job with a stop condition while
// its live data reach the program's handler, fetches the job's result as a DC dataset and saves it
// to an XML measurement file that reads back the same.

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/dataset/dc/dcdataset.hpp"
#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "jobs/dc/jobs/cv_job.hpp"
#include "jobs/model/stopcondition.hpp"
#include "session/link_json_session.hpp"
#include "support/transport/certificate_factory.hpp"
#include "support/transport/loopback_workstation.hpp"
#include "support/workstation/dc_live_data_json.hpp"
#include "support/workstation/job_result_resource.hpp"
#include "support/workstation/scripted_workstation.hpp"
#include "xml/deserialization_context.hpp"
#include "xml/vxml_exporter.hpp"

namespace {

namespace json = boost::json;

constexpr auto LIMIT = std::chrono::seconds(20);
constexpr const char* JOB_ID = "3f0c2a6e-job-0042";

const CvParameters CV{0.0, 0.8, -0.4, 0.0, 0.05, 10.0, 1.5, false, 1e-3, true, 5e-4, -5e-4, 1e-3, 0.0};

const LiveDataHeader HEADER{
    "Cyclic Voltammetry",
    "CV",
    {{"Time", "s", "urn:vorlan:time"}, {"Potential", "V", "urn:vorlan:pot1:e"}, {"Current", "A", "urn:vorlan:pot1:i"}}};

// The measured table, row by row; the workstation pushes it as live data in two events and
// serves it column by column as the result payload.
const std::vector<std::vector<double>> ROWS{{0.0, 0.0, 1.5e-6}, {0.1, 0.005, 2.5e-6}, {0.2, 0.01, 3.75e-6},
                                            {0.3, 0.015, 5e-6}, {0.4, 0.02, 6.25e-6}, {0.5, 0.025, -1e-7},
                                            {0.6, 0.03, 4.5e-5}};

using workstation_forms::columnsOf;

json::object headerJson() {
    return workstation_forms::dcHeaderJson(HEADER);
}

json::array rowsJson(std::size_t from, std::size_t to) {
    return workstation_forms::rowsJson(ROWS, from, to);
}

// The workstation's side of the run: it accepts the start of a "cv" job, pushes its live data and
// its end, and holds the job's result resource for the list and the binary download.
class CvWorkstation {
public:
    CvWorkstation() {
        script.onJob("cv", [this](const json::object& job) {
            // The result as the workstation keeps it: header, job information and the table.
            DcDataset dataset(LiveDataHeader(HEADER), columnsOf(ROWS), JobInfo{});
            putJobResult(script, job, JOB_ID,
                         {.resourceId = "result-0042",
                          .subType = "DATASET_DC",
                          .name = "cv result",
                          .dataHeader = headerJson(),
                          .payload = dcDatasetToBinary(dataset).value()});
            {
                std::lock_guard lock(mutex);
                result = std::make_unique<DcDataset>(std::move(dataset));
            }
            ScriptedWorkstation::JobRun run;
            run.jobId = JOB_ID;
            run.events = {{{"type", "LIVE_DATA_HEADER"}, {"header", headerJson()}},
                          {{"type", "LIVE_DATA_ROWS"}, {"data", rowsJson(0, 3)}},
                          {{"type", "LIVE_DATA_ROWS"}, {"data", rowsJson(3, ROWS.size())}},
                          {{"type", "LIVE_DATA_FINISHED"}}};
            return run;
        });
    }

    // What the client sent with "/job/start", once it did.
    json::object startRequest() const { return script.lastRequest("/job/start").value_or(json::object{}); }

    // The dataset the workstation holds as the job's result.
    DcDataset served() {
        std::lock_guard lock(mutex);
        return *result;
    }

private:
    std::mutex mutex;
    std::unique_ptr<DcDataset> result;

public:
    ScriptedWorkstation script;
};

// What the program's live-data handler saw, copied during each call.
struct LiveData {
    std::vector<LiveDataHeader> headers;
    std::vector<std::vector<double>> rows;
    int ends = 0;
    std::vector<std::int32_t> order;
};

// Runs `call` on a thread of its own and waits a bounded time; a call that hangs is cancelled so
// the test ends by itself.
template <class Call>
auto bounded(LinkJsonSession& session, Call call) {
    auto future = std::async(std::launch::async, call);
    if (future.wait_for(LIMIT) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within the time limit";
        session.cancelPendingOperations();
    }
    return future.get();
}

void expectSameJobInfo(const JobInfo& actual, const JobInfo& expected, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(actual.job_id, expected.job_id);
    EXPECT_EQ(actual.status, expected.status);
    EXPECT_EQ(actual.status_detail, expected.status_detail);
    EXPECT_EQ(actual.type, expected.type);
    EXPECT_EQ(actual.created, expected.created);
    EXPECT_EQ(actual.ended, expected.ended);
    EXPECT_EQ(actual.job_meta, expected.job_meta);
    EXPECT_EQ(actual.error, expected.error);
    const auto* parameters = dynamic_cast<const CvJob::SerializableParameters*>(actual.parameters.get());
    ASSERT_NE(parameters, nullptr) << "the cv parameters are rebuilt by their type";
    EXPECT_EQ(static_cast<const CvParameters&>(*parameters), CV);
    ASSERT_EQ(actual.stop_conditions.size(), 1u);
    EXPECT_EQ(actual.stop_conditions[0]->getName(), "max");
    EXPECT_EQ(json::serialize(actual.stop_conditions[0]->getParameterObject()),
              R"({"for_dimension":"Current","maximum":1E-2})");
}

TEST(MainRoad, CyclicVoltammetryRunsWithLiveDataAndItsResultIsSavedAsXml) {
    CvWorkstation script;
    LinkJsonSession session(script.script.address(), script.script.port(), 0, "", "");
    ASSERT_EQ(session.connect(), ErrorObject{});

    // The job, with its live data copied out of each message.
    LiveData live;
    CvJob job(
        CV,
        [&live](const DcLiveDataMessage& m) {
            live.order.push_back(m.type);
            if (m.type == DcLiveDataMessage::HEADER) live.headers.push_back(m.header);
            if (m.type == DcLiveDataMessage::ROWS) {
                EXPECT_EQ(m.header, HEADER);
                live.rows.insert(live.rows.end(), m.rows.begin(), m.rows.end());
            }
            if (m.type == DcLiveDataMessage::FINISHED) ++live.ends;
        },
        {{"operator", "main road"}, {"cell", "A1"}},
        StopConditionList{std::make_shared<MaxLimitStopCondition>(MaxLimitStopConditionParameters{"Current", 0.01})});

    // Run it.
    const ErrorObject outcome = bounded(session, [&] { return session.doJob(job); });
    EXPECT_EQ(outcome, ErrorObject{});
    EXPECT_TRUE(job.wasSuccessful());
    EXPECT_EQ(job.getLastJobInfo().job_id, JOB_ID);

    const json::object start = script.startRequest();
    ASSERT_FALSE(start.empty()) << "the workstation saw no start";
    const json::object& sentJob = start.at("job").as_object();
    EXPECT_EQ(sentJob.at("type"), "cv");
    EXPECT_EQ(sentJob.at("parameters"), json::value(job.getParameterObject()));
    EXPECT_EQ(json::serialize(sentJob.at("stop_conditions")),
              R"([{"type":"max","parameters":{"for_dimension":"Current","maximum":1E-2}}])");
    EXPECT_EQ(json::serialize(sentJob.at("job_meta")), R"({"cell":"A1","operator":"main road"})");

    // Live data: the header, every row in order, the end.
    EXPECT_EQ(live.order, (std::vector<std::int32_t>{DcLiveDataMessage::HEADER, DcLiveDataMessage::ROWS,
                                                     DcLiveDataMessage::ROWS, DcLiveDataMessage::FINISHED}));
    EXPECT_EQ(live.headers, std::vector<LiveDataHeader>{HEADER});
    EXPECT_EQ(live.rows, ROWS);
    EXPECT_EQ(live.ends, 1);

    // The result, as served.
    const auto result = bounded(session, [&] { return session.getJobResultData(job); });
    ASSERT_TRUE(result.has_value()) << result.error().getMessageFormatted();
    const auto dataset = std::dynamic_pointer_cast<DcDataset>(*result);
    ASSERT_NE(dataset, nullptr);
    const DcDataset served = script.served();
    EXPECT_EQ(dataset->getHeader(), HEADER);
    EXPECT_EQ(dataset->getTracks(), served.getTracks());
    EXPECT_EQ(dataset->getRowCount(), ROWS.size());
    expectSameJobInfo(dataset->getJobInfo(), job.getLastJobInfo(), "result dataset");
    session.disconnect();

    // Saved to a measurement file and read back.
    const TestTempDir dir;
    const std::filesystem::path file = dir.path() / "results" / "cv.xml";
    ASSERT_EQ(VXml::VXmlExporter().saveAsFileStandalone(*dataset, file), ErrorObject{});
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
    tinyxml2::XMLElement* root = document.RootElement();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->FirstChildElement("vorlan-fileinfo"), nullptr);
    VXml::DeserializationContext context;
    const std::shared_ptr<DataSet> read = DataSet::buildFromXmlElement(root->FirstChildElement("dataset"), context);
    ASSERT_NE(read, nullptr) << (context.error ? context.error->getMessageFormatted() : std::string("no reason"));
    const auto readDc = std::dynamic_pointer_cast<DcDataset>(read);
    ASSERT_NE(readDc, nullptr);
    EXPECT_EQ(readDc->getHeader(), dataset->getHeader());
    EXPECT_EQ(readDc->getTracks(), dataset->getTracks());
    expectSameJobInfo(readDc->getJobInfo(), dataset->getJobInfo(), "file read back");
}

}  // namespace
