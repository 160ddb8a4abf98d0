// Impedance spectroscopy end to end over a real WebSocket on the loopback interface: a program
// runs an "eis" job whose live data (header, each row's wave in two pieces, the rows, the end)
// reach the job's own handler, fetches the job's result as an impedance dataset that holds what
// the live data showed, and saves it to an XML measurement file that reads back the same.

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

#include "cpp/jobs/dataset/ac/eis_fixtures.hpp"
#include "jobs/ac/jobs/impedance_jobs.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/ac/eisdataset_binary.hpp"
#include "session/link_json_session.hpp"
#include "support/transport/certificate_factory.hpp"
#include "support/workstation/eis_live_data_json.hpp"
#include "support/workstation/job_result_resource.hpp"
#include "support/workstation/scripted_workstation.hpp"
#include "xml/deserialization_context.hpp"
#include "xml/vxml_exporter.hpp"

namespace {

namespace json = boost::json;

constexpr auto LIMIT = std::chrono::seconds(20);
constexpr const char* JOB_ID = "7d1e0b52-job-0017";
constexpr std::size_t ROWS = 4;

const EisParametersGenerate EIS{0.05, 10.0, 1e4, 1e4, 1, 1, 0.0, 1, 0.5, 2, 0.01, DriftCorrection::DC_ONLY};

// The measurement the workstation makes: one impedance, two sync paths with one wave per row, an
// async path, a potentiostat, five meta columns (wave_id and wave_size among them).
const EisFixtures::Parts MEASURED = EisFixtures::standardParts(ROWS, 0.25);

std::vector<json::object> liveEvents() {
    return workstation_forms::eisLiveEvents(MEASURED, ROWS);
}

// The workstation's side: it runs "eis" jobs with the live data above and holds the job's result
// as a DATASET_AC resource of header and binary payload.
class EisWorkstation {
public:
    EisWorkstation() {
        script.onJob("eis", [this](const json::object& job) {
            const EisBinaryResult binary = eisDatasetToBinary(MEASURED.build()).value();
            putJobResult(script, job, JOB_ID,
                         {.resourceId = "result-0017",
                          .subType = "DATASET_AC",
                          .name = "eis result",
                          .dataHeader = json::value_from(binary.header).as_object(),
                          .numberOfRows = binary.number_of_rows,
                          .payload = binary.payload});
            ScriptedWorkstation::JobRun run;
            run.jobId = JOB_ID;
            run.events = liveEvents();
            return run;
        });
    }

    ScriptedWorkstation script;
};

// What the job's live-data handler saw, copied during each call; the rows are collected into a
// dataset of the header they came with.
struct LiveData {
    std::vector<AcLiveDataMessage::Type> order;
    std::vector<LiveDataWavesEis> pieces;
    std::unique_ptr<EisDataset> rows;
};

// A file gives every column of an impedance, path or potentiostat the URN of its class; the
// values and everything else come back as written.
LiveDataHeaderEis withoutUrns(LiveDataHeaderEis header) {
    auto clear = [](std::vector<ColumnHeader>& columns) {
        for (ColumnHeader& c : columns) c.urn.clear();
    };
    clear(header.columns);
    for (auto& i : header.impedances) clear(i.columns);
    for (auto& p : header.paths) clear(p.columns);
    for (auto& p : header.async_paths) clear(p.columns);
    for (auto& k : header.potentiostats) clear(k.columns);
    return header;
}

bool sameContentAsRead(const EisDataset& read, const EisDataset& written) {
    if (withoutUrns(read.getHeader()) != withoutUrns(written.getHeader())) return false;
    if (read.getRowCount() != written.getRowCount() || read.getImpedances() != written.getImpedances()) return false;
    const LiveDataHeaderEis& h = written.getHeader();
    for (std::size_t j = 0; j < h.columns.size(); ++j) {
        if (read.getMetaColumn(j) != written.getMetaColumn(j)) return false;
    }
    for (std::size_t p = 0; p < h.paths.size(); ++p) {
        if (read.getPathWaves(p) != written.getPathWaves(p)) return false;
        for (std::size_t j = 0; j < h.paths[p].columns.size(); ++j) {
            if (read.getPathMetaData(p, j) != written.getPathMetaData(p, j)) return false;
        }
    }
    for (std::size_t p = 0; p < h.async_paths.size(); ++p) {
        for (std::size_t j = 0; j < h.async_paths[p].columns.size(); ++j) {
            if (read.getAsyncPathData(p, j) != written.getAsyncPathData(p, j)) return false;
        }
    }
    for (std::size_t k = 0; k < h.potentiostats.size(); ++k) {
        for (std::size_t j = 0; j < h.potentiostats[k].columns.size(); ++j) {
            if (read.getPotentiostatsMetaData(k, j) != written.getPotentiostatsMetaData(k, j)) return false;
        }
    }
    return true;
}

template <class Call>
auto bounded(LinkJsonSession& session, Call call) {
    auto future = std::async(std::launch::async, call);
    if (future.wait_for(LIMIT) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within the time limit";
        session.cancelPendingOperations();
    }
    return future.get();
}

TEST(EisMainRoad, ImpedanceRunWithLiveDataAndItsResultSavedAsXml) {
    EisWorkstation workstation;
    LinkJsonSession session(workstation.script.address(), workstation.script.port(), 0, "", "");
    ASSERT_EQ(session.connect(), ErrorObject{});

    LiveData live;
    EisGenerateJob job(EIS,
                       [&live](const AcLiveDataMessage& m) {
                           live.order.push_back(m.type);
                           if (m.type == AcLiveDataMessage::HEADER) {
                               live.rows = std::make_unique<EisDataset>(
                                   LiveDataHeaderEis(m.header), EisDataset::Tables{}, EisDataset::Tables{},
                                   EisDataset::Tables{}, EisDataset::Tables{}, EisDataset::Tables{},
                                   EisDataset::Columns(m.header.columns.size()), JobInfo{});
                           }
                           if (m.type == AcLiveDataMessage::WAVES) live.pieces.push_back(m.waves);
                           if (m.type == AcLiveDataMessage::ROW && live.rows) live.rows->appendDataRow(m.row);
                       },
                       {{"cell", "B2"}});

    const ErrorObject outcome = bounded(session, [&] { return session.doJob(job); });
    EXPECT_EQ(outcome, ErrorObject{});
    EXPECT_EQ(job.getLastJobInfo().job_id, JOB_ID);
    const auto start = workstation.script.lastRequest("/job/start");
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->at("job").at("type"), "eis");
    EXPECT_EQ(start->at("job").at("parameters"), json::value(job.getParameterObject()));

    // Live data: the header, per row two wave pieces and the row, the end.
    std::vector<AcLiveDataMessage::Type> expectedOrder{AcLiveDataMessage::HEADER};
    for (std::size_t r = 0; r < ROWS; ++r) {
        expectedOrder.insert(expectedOrder.end(),
                             {AcLiveDataMessage::WAVES, AcLiveDataMessage::WAVES, AcLiveDataMessage::ROW});
    }
    expectedOrder.push_back(AcLiveDataMessage::FINISHED);
    EXPECT_EQ(live.order, expectedOrder);
    ASSERT_EQ(live.pieces.size(), 2 * ROWS);
    EXPECT_EQ(live.pieces[1].getOffset(), 1u);
    EXPECT_EQ(live.pieces[1].getWaves()[0],
              std::vector<double>(MEASURED.paths_waves[0][0].begin() + 1, MEASURED.paths_waves[0][0].end()));
    ASSERT_NE(live.rows, nullptr) << "no header arrived";

    // The result holds what the live rows showed.
    const auto result = bounded(session, [&] { return session.getJobResultData(job); });
    ASSERT_TRUE(result.has_value()) << result.error().getMessageFormatted();
    const auto dataset = std::dynamic_pointer_cast<EisDataset>(*result);
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(dataset->getRowCount(), ROWS);
    EXPECT_TRUE(EisFixtures::sameTables(*dataset, *live.rows));
    EXPECT_TRUE(EisFixtures::sameTables(*dataset, MEASURED.build()));
    EXPECT_EQ(dataset->getJobInfo().job_id, JOB_ID);
    const auto* parameters =
        dynamic_cast<const EisGenerateJob::SerializableParameters*>(dataset->getJobInfo().parameters.get());
    ASSERT_NE(parameters, nullptr) << "the eis parameters are rebuilt by their type";
    EXPECT_EQ(static_cast<const EisParametersGenerate&>(*parameters), EIS);
    session.disconnect();

    // Saved to a measurement file and read back.
    const TestTempDir dir;
    const std::filesystem::path file = dir.path() / "results" / "eis.xml";
    ASSERT_EQ(VXml::VXmlExporter().saveAsFileStandalone(*dataset, file), ErrorObject{});
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
    tinyxml2::XMLElement* root = document.RootElement();
    ASSERT_NE(root, nullptr);
    VXml::DeserializationContext context;
    const std::shared_ptr<DataSet> read = DataSet::buildFromXmlElement(root->FirstChildElement("dataset"), context);
    ASSERT_NE(read, nullptr) << (context.error ? context.error->getMessageFormatted() : std::string("no reason"));
    const auto readEis = std::dynamic_pointer_cast<EisDataset>(read);
    ASSERT_NE(readEis, nullptr);
    EXPECT_TRUE(sameContentAsRead(*readEis, *dataset));
    EXPECT_EQ(readEis->getJobInfo().job_id, JOB_ID);
    const auto* readParameters =
        dynamic_cast<const EisGenerateJob::SerializableParameters*>(readEis->getJobInfo().parameters.get());
    ASSERT_NE(readParameters, nullptr) << "the parameters come back from the file by their type";
    EXPECT_EQ(static_cast<const EisParametersGenerate&>(*readParameters), EIS);
}

}  // namespace
