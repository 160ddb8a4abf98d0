// Runs a cyclic voltammetry, prints its live rows as they arrive and saves the result as XML.
//
//     cyclic_voltammetry HOST [PORT] [OUTPUT]    (PORT 1994 and OUTPUT cv.xml when left out)
#include <cstdio>
#include <string>

#include "client/vorlan_link.hpp"
#include "jobs/dc/jobs/cv_job.hpp"
#include "xml/vxml_exporter.hpp"

namespace {

int fail(const char* what, const ErrorObject& error) {
    std::fprintf(stderr, "%s: %s\n", what, error.getMessageFormatted().c_str());
    return 1;
}

// Live data arrive on the client's callback thread while doJob waits: first the header naming the
// columns, then rows in batches, then the end of the stream.
void show(const DcLiveDataMessage& message) {
    if (message.type == DcLiveDataMessage::HEADER) {
        std::string names;
        for (const ColumnHeader& column : message.header.columns)
            names += (names.empty() ? "" : ", ") + column.dimension;
        std::printf("columns: %s\n", names.c_str());
    } else if (message.type == DcLiveDataMessage::ROWS) {
        for (const auto& row : message.rows) {
            std::string text;
            for (double value : row) {
                char number[32];
                std::snprintf(number, sizeof number, "%.6g", value);
                text += (text.empty() ? "" : ", ") + std::string(number);
            }
            std::printf("row: %s\n", text.c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s HOST [PORT] [OUTPUT]\n", argv[0]);
        return 2;
    }
    const std::string host = argv[1];
    const std::string port = argc > 2 ? argv[2] : "1994";
    const std::string output = argc > 3 ? argv[3] : "cv.xml";

    VorlanLink link(host, port, VorlanLinkConnectionFlags::NONE, "", "");
    if (ErrorObject e = link.connect(); !e.isNone()) return fail("cannot connect", e);

    // Start 0 V, vertices 0.5 V and -0.5 V, end 0 V, 0.1 V/s, 10 rows a second, one cycle with
    // automatic current ranging.
    const CvParameters parameters{0.0, 0.5, -0.5, 0.0, 0.1, 10.0, 1.0, true, 1e-3, false, 0.0, 0.0, 0.0, 0.0};
    CvJob job(parameters, CvJob::LiveDataHandlerList{show}, CvJob::MetaData{{"sample", "example cell"}});
    if (ErrorObject outcome = link.doJob(job); !outcome.isNone()) return fail("the job failed", outcome);

    auto dataset = link.getJobResultData(job);  // std::expected<std::shared_ptr<DataSet>, ErrorObject>
    if (!dataset) return fail("no result", dataset.error());
    std::printf("result: %zu rows\n", (*dataset)->getRowCount());

    if (ErrorObject e = VXml::VXmlExporter("cyclic_voltammetry", "1", false).saveAsFileStandalone(**dataset, output);
        !e.isNone())
        return fail("cannot save", e);
    std::printf("saved to %s\n", output.c_str());
    link.disconnect();
    return 0;
}
