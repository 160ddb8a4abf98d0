// Every DC technique run once over a real WebSocket on the loopback interface: the job starts with
// its parameters, its live data reach its handler, its result is fetched as a DC dataset whose job
// information carries the technique's parameters, and a measurement file of it reads back with
// the same parameters.

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "jobs/dataset/dc/dcdataset.hpp"
#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "jobs/dc/jobs/ac_cv_job.hpp"
#include "jobs/dc/jobs/dpv_job.hpp"
#include "jobs/dc/jobs/fast_cycling_job.hpp"
#include "jobs/dc/jobs/npv_job.hpp"
#include "jobs/dc/jobs/ramp_job.hpp"
#include "jobs/dc/jobs/steady_stairs_job.hpp"
#include "jobs/dc/jobs/swv_job.hpp"
#include "jobs/dc/jobs/tamo_job.hpp"
#include "jobs/dc/jobs/wave_file_job.hpp"
#include "jobs/dc/jobs/wave_job.hpp"
#include "jobs/model/stopcondition.hpp"
#include "session/link_json_session.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/certificate_factory.hpp"
#include "support/workstation/dc_live_data_json.hpp"
#include "support/workstation/job_result_resource.hpp"
#include "support/workstation/scripted_workstation.hpp"
#include "xml/deserialization_context.hpp"
#include "xml/vxml_exporter.hpp"

namespace {

namespace json = boost::json;

// Longest wait for one session call in bounded(). It applies to the run and to the result fetch
// separately, not to the whole test.
constexpr auto LIMIT = std::chrono::seconds(20);
constexpr const char* JOB_ID = "job-dc-0007";
constexpr const char* RESULT_ID = "result-0007";

// Names three columns, so each row in ROWS must hold three values in this order. The same object
// is sent as live data, stored in the result and used as the expected value.
const LiveDataHeader HEADER{
    "Technique under test",
    "TUT",
    {{"Time", "s", "urn:vorlan:time"}, {"Potential", "V", "urn:vorlan:pot1:e"}, {"Current", "A", "urn:vorlan:pot1:i"}}};

const std::vector<std::vector<double>> ROWS{
    {0.0, 0.0, 1.5e-6}, {0.1, 0.005, 2.5e-6}, {0.2, 0.01, -3.75e-6}, {0.3, 0.015, 5e-6}, {0.4, 0.02, 6.25e-6}};

// The wave the wave file job outputs, uploaded to the workstation before the run.
const std::vector<char> WAVE_FILE{'0', ';', '0', '.', '5', ';', '1'};

using workstation_forms::columnsOf;

json::object headerJson() {
    return workstation_forms::dcHeaderJson(HEADER);
}

// The range is half-open: rowsJson(0, 2) and rowsJson(2, 5) must join to exactly the five rows,
// with none missing or doubled, because the test compares the collected rows with ROWS.
json::array rowsJson(std::size_t from, std::size_t to) {
    return workstation_forms::rowsJson(ROWS, from, to);
}

// The workstation's side: any job type runs with the same live data, and its result resource is
// put in place as the run starts.
class DcWorkstation {
public:
    DcWorkstation() {
        // The lambda keeps this and works on script, so the object must stay where it was built
        // for as long as script can call the handler.
        script.onJob("", [this](const json::object& job) {
            // The payload is built with an empty JobInfo, so the technique's parameters that the
            // test later finds in the fetched dataset cannot come from here. The job as received
            // is passed along for that reason.
            putJobResult(
                script, job, JOB_ID,
                {.resourceId = RESULT_ID,
                 .subType = "DATASET_DC",
                 .dataHeader = headerJson(),
                 .payload = dcDatasetToBinary(DcDataset(LiveDataHeader(HEADER), columnsOf(ROWS), JobInfo{})).value()});
            ScriptedWorkstation::JobRun run;
            run.jobId = JOB_ID;
            // Five rows go out as two and then three, so the job's handler must see two ROWS
            // messages, and the test can check that the pieces join in order.
            run.events = {{{"type", "LIVE_DATA_HEADER"}, {"header", headerJson()}},
                          {{"type", "LIVE_DATA_ROWS"}, {"data", rowsJson(0, 2)}},
                          {{"type", "LIVE_DATA_ROWS"}, {"data", rowsJson(2, ROWS.size())}},
                          {{"type", "LIVE_DATA_FINISHED"}}};
            return run;
        });
    }

    ScriptedWorkstation script;
};

// Runs the call on a thread of its own so that a missing answer becomes a test failure. After the
// limit the failure is recorded and the session's pending operations are cancelled, but get()
// still waits for the call to return. The cancel therefore has to end the call, or the test would
// hang here. Callers may capture locals by reference, since this does not return before the call
// has finished.
template <class Call>
auto bounded(LinkJsonSession& session, Call call) {
    auto future = std::async(std::launch::async, call);
    if (future.wait_for(LIMIT) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within the time limit";
        session.cancelPendingOperations();
    }
    return future.get();
}

using Handler = DcMeasurementJobFeatures::LiveDataHandler;
const std::map<std::string, std::string> METADATA{{"cell", "B2"}};

// One technique: how to build its job for a session (the wave file job uploads its wave first),
// and whether a rebuilt parameter object is the technique's own type holding the job's values.
struct TechniqueRun {
    // Serves as the job type expected in the start request and in the job information, and as the
    // stem of the measurement file's name.
    std::string name;
    // Called once per test, after the session is connected. It returns null when the wave upload
    // cannot create its resource, which the test checks before using the job.
    std::function<std::unique_ptr<AbstractMeasurementJob>(LinkJsonSession&, Handler)> build;
    // Call it only after build: for the wave file job the expected resource id is known only once
    // build has created the resource.
    std::function<::testing::AssertionResult(const std::shared_ptr<MeasurementParameters>&)> holdsSent;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter.
// Without it, a failure would show the raw bytes of the struct.
void PrintTo(const TechniqueRun& t, std::ostream* os) {
    *os << t.name;
}

template <class Job>
::testing::AssertionResult holds(const std::shared_ptr<MeasurementParameters>& built,
                                 const typename Job::ParameterType& expected) {
    // A null pointer and an object of another technique both give null here, so either one ends in
    // the failure message below instead of a crash.
    const auto* typed = dynamic_cast<const typename Job::SerializableParameters*>(built.get());
    if (typed == nullptr) return ::testing::AssertionFailure() << "not a parameter object of " << Job::name;
    // The cast to the plain parameter type limits the comparison to the technique's values and
    // leaves out what the serializable type adds around them.
    if (static_cast<const typename Job::ParameterType&>(*typed) == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "other values than the job's";
}

// Both lambdas hold their own copy of the same parameters, so the job is built from exactly the
// values that the rebuilt object is compared with later. The session is not needed here, as these
// jobs name no uploaded resource.
template <class Job>
TechniqueRun run(typename Job::ParameterType parameters) {
    return TechniqueRun{
        Job::name,
        [parameters](LinkJsonSession&, Handler handler) -> std::unique_ptr<AbstractMeasurementJob> {
            return std::make_unique<Job>(parameters, std::move(handler), METADATA, StopConditionList{});
        },
        [parameters](const std::shared_ptr<MeasurementParameters>& built) { return holds<Job>(built, parameters); }};
}

// The wave file job names a wave resource that the program uploaded before the run.
TechniqueRun waveFileRun(WaveFileParameters parameters) {
    // Shared by the two lambdas, and by every copy made of them when the table row is copied.
    // Build writes the id through one lambda and holdsSent reads it through the other; a plain
    // string captured by value would leave the second without it.
    auto uploaded = std::make_shared<std::string>();
    return TechniqueRun{
        WaveFileJob::name,
        [parameters, uploaded](LinkJsonSession& session, Handler handler) -> std::unique_ptr<AbstractMeasurementJob> {
            auto resource = session.createResource(ResourceTypeEnum::WAVE, "triangle");
            if (!resource.has_value()) {
                ADD_FAILURE() << resource.error().getMessageFormatted();
                return nullptr;
            }
            EXPECT_EQ(session.appendToResource(*resource, WAVE_FILE), ErrorObject{});
            WaveFileParameters withId = parameters;
            // Assigns from right to left: the new id goes into the shared string first, then into
            // the parameters of this job.
            withId.resource_id = *uploaded = resource->getId();
            return std::make_unique<WaveFileJob>(withId, std::move(handler), METADATA, StopConditionList{});
        },
        [parameters, uploaded](const std::shared_ptr<MeasurementParameters>& built) {
            WaveFileParameters withId = parameters;
            withId.resource_id = *uploaded;
            return holds<WaveFileJob>(built, withId);
        }};
}

// The table is built on the first call and lives until the program ends. Values are matched to
// fields by their position in the braces, so swapping two fields of the same type in a parameter
// struct would change a row's meaning without a compile error. The 1.0 / 3.0 in the wave row has
// no finite decimal form, so it tests that writing and reading numbers as text keeps their value.
const std::vector<TechniqueRun>& techniqueRuns() {
    static const std::vector<TechniqueRun> table{
        run<FastCyclingJob>({0.25, -0.125, 0.5, 2.0, 1000.0, 2.5, false, 0.001, true, 1.5, -1e-05}),
        run<AcCvJob>({0.1, 1.0, -1.0, 0.2, 0.05, 25.0, 1.5, true, 0.01, false, 0.02, -0.02, 0.0001, 0.005, 1e5}),
        run<TamoJob>({1.0, 5.0, 25.0, true, 0.1}),
        run<RampJob>({0.0, 1.0, 0.1, 0.002, 10.0, true, 0.3}),
        run<SteadyStairsJob>({-0.5, 1.0, 2.0, 0.01, 1.5, 0.002, 10.0, false, 0.1}),
        run<DpvJob>({-0.2, 0.01, 0.05, 1.5, 0.5, 0.1, true, 200.0, 0.3}),
        run<NpvJob>({-0.1, 0.0, 0.1, 1.5, 1.0, 0.2, 200.0, 0.3}),
        run<SwvJob>({0.0, 0.01, 0.05, 1.5, 0.4, 200.0, 0.3}),
        run<WaveJob>({1000.0, 0.1, 3, 0.01, {0.0, 0.5, -1.0, 1.0 / 3.0}, 0.25}),
        waveFileRun({1000.0, 20000.0, 2, 0.001, "", -0.5}),
    };
    return table;
}

class DcTechniqueRun : public ::testing::TestWithParam<TechniqueRun> {};

TEST_P(DcTechniqueRun, RunsWithLiveDataAndItsResultKeepsItsParameters) {
    const TechniqueRun& technique = GetParam();
    // Declared before the session, so it is destroyed after it and the session never outlives its
    // peer.
    DcWorkstation workstation;
    LinkJsonSession session(workstation.script.address(), workstation.script.port(), 0, "", "");
    ASSERT_EQ(session.connect(), ErrorObject{});

    // Copied out of each message while the run goes on.
    std::vector<std::int32_t> order;
    // Like order, declared ahead of job, whose handler keeps references to both. The handler
    // appends, so two rows and then three must add up to ROWS.
    std::vector<std::vector<double>> rows;
    std::unique_ptr<AbstractMeasurementJob> job = technique.build(session, [&order, &rows](const DcLiveDataMessage& m) {
        order.push_back(m.type);
        if (m.type == DcLiveDataMessage::ROWS) {
            // The rows message has to bring the header along, not just the earlier HEADER message.
            EXPECT_EQ(m.header, HEADER);
            rows.insert(rows.end(), m.rows.begin(), m.rows.end());
        }
    });
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->getType(), JobTypeEnum::DC_MEASUREMENT);

    EXPECT_EQ(bounded(session, [&] { return session.doJob(*job); }), ErrorObject{});
    EXPECT_TRUE(job->wasSuccessful());

    // What went out, and the job information that came back with the end of the run.
    const auto start = workstation.script.lastRequest("/job/start");
    ASSERT_TRUE(start.has_value()) << "the workstation saw no start";
    const json::object& sent = start->at("job").as_object();
    EXPECT_EQ(sent.at("type"), json::value(technique.name));
    // Compares what went over the wire with the job's own parameter object, which for the wave
    // file job includes the id of the uploaded resource.
    EXPECT_EQ(sent.at("parameters"), json::value(job->getParameterObject()));
    EXPECT_EQ(job->getLastJobInfo().type, technique.name);
    EXPECT_TRUE(technique.holdsSent(job->getLastJobInfo().parameters)) << "job information of the run";

    EXPECT_EQ(order, (std::vector<std::int32_t>{DcLiveDataMessage::HEADER, DcLiveDataMessage::ROWS,
                                                DcLiveDataMessage::ROWS, DcLiveDataMessage::FINISHED}));
    EXPECT_EQ(rows, ROWS);

    // The result, fetched as a dataset.
    const auto result = bounded(session, [&] { return session.getJobResultData(*job); });
    ASSERT_TRUE(result.has_value()) << result.error().getMessageFormatted();
    // The fetch returns a general dataset pointer; the cast gives null if the result was rebuilt
    // as another kind of dataset.
    const auto dataset = std::dynamic_pointer_cast<DcDataset>(*result);
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(dataset->getHeader(), HEADER);
    EXPECT_EQ(dataset->getTracks(), columnsOf(ROWS));
    EXPECT_EQ(dataset->getJobInfo().type, technique.name);
    EXPECT_TRUE(technique.holdsSent(dataset->getJobInfo().parameters)) << "job information of the result";
    // The rest of the test needs only the dataset in memory, so the file check cannot draw on the
    // connection.
    session.disconnect();

    // Saved and read back: the parameters survive the measurement file.
    const TestTempDir dir;
    const std::filesystem::path file = dir.path() / (technique.name + ".xml");
    ASSERT_EQ(VXml::VXmlExporter().saveAsFileStandalone(*dataset, file), ErrorObject{});
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
    ASSERT_NE(document.RootElement(), nullptr);
    VXml::DeserializationContext context;
    const auto read = std::dynamic_pointer_cast<DcDataset>(
        DataSet::buildFromXmlElement(document.RootElement()->FirstChildElement("dataset"), context));
    // The reader reports a failure as a null pointer and may leave the reason in the context, so
    // the message has to allow for an empty error.
    ASSERT_NE(read, nullptr) << (context.error ? context.error->getMessageFormatted() : std::string("no reason"));
    EXPECT_EQ(read->getTracks(), dataset->getTracks());
    EXPECT_TRUE(technique.holdsSent(read->getJobInfo().parameters)) << "job information read from the file";
}

INSTANTIATE_TEST_SUITE_P(Techniques, DcTechniqueRun, ::testing::ValuesIn(techniqueRuns()), ByRowName{});

}  // namespace
