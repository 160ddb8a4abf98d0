// What the Python client's suites need beyond the scripted workstation itself: certificates made at
// test time and a workstation that presents them, the workstation's HTTP identity document, stored
// resources, and a cyclic voltammetry run that leaves its result dataset on the workstation.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "companion.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "support/transport/certificate_factory.hpp"
#include "support/transport/http_stand_in.hpp"
#include "support/workstation/dc_live_data_json.hpp"
#include "support/workstation/job_result_resource.hpp"
#include "support/workstation/scripted_workstation.hpp"

namespace py = pybind11;
namespace json = boost::json;

namespace vorlan_test_companion {

namespace {

// Goes through Python's json.dumps and a second parse, so the value may hold only what JSON can
// express; anything else raises in dumps before the C++ parser sees it.
json::object toJsonObject(const py::handle& value) {
    auto text = py::module_::import("json").attr("dumps")(value).cast<std::string>();
    json::value parsed = json::parse(text);
    // dumps also accepts lists, numbers and strings. The check must come before get_object, which
    // does not test the kind itself.
    if (!parsed.is_object()) throw py::type_error("a dict is needed here");
    return std::move(parsed.get_object());
}

// Serves both the live-data header event and the stored dataset, so the two agree. The column
// order is also the order of the values in each row: time, potential, current.
const LiveDataHeader CV_HEADER{
    "Cyclic Voltammetry",
    "CV",
    {{"Time", "s", "urn:vorlan:time"}, {"Potential", "V", "urn:vorlan:pot1:e"}, {"Current", "A", "urn:vorlan:pot1:i"}}};

// Every started "cv" job: its live data in two row events, its end, and its result resource.
void scriptCvRun(ScriptedWorkstation& workstation, const std::string& jobId,
                 const std::vector<std::vector<double>>& rows, const std::string& jobType) {
    // With a single row, half of the count would be 0 and the first row event would carry no data.
    if (rows.size() < 2) throw py::value_error("two rows at least");
    for (const auto& row : rows) {
        // Checked before the handler is registered, so a badly shaped table raises in the calling
        // Python code and not during a job.
        if (row.size() != CV_HEADER.columns.size()) throw py::value_error("three columns a row");
    }
    ScriptedWorkstation* script = &workstation;
    // The rows and the job id are captured by copy because the arguments end with this call while
    // the handler runs later. The workstation is captured as a pointer and must therefore outlive
    // its handler.
    workstation.onJob(jobType, [script, jobId, rows](const json::object& job) {
        // The dataset takes its values column by column while the events below carry rows, so the
        // table is turned here. The shared header is copied, since every run needs it again.
        DcDataset dataset(LiveDataHeader(CV_HEADER), workstation_forms::columnsOf(rows), JobInfo{});
        // The result is stored before the events are returned, so a client that fetches it after
        // the finishing event finds it there. The resource id follows from the fixed job id:
        // "job-7" gives "result-job-7", and repeated jobs use the same id. A dataset that cannot
        // be encoded makes value() throw.
        putJobResult(*script, job, jobId,
                     JobResultResource{.resourceId = "result-" + jobId,
                                       .subType = "DATASET_DC",
                                       .name = "cv result",
                                       .dataHeader = workstation_forms::dcHeaderJson(CV_HEADER),
                                       .payload = dcDatasetToBinary(dataset).value()});
        // Rounds down, so an odd row goes to the second event: five rows are split into rows 0 to
        // 1 and rows 2 to 4.
        const std::size_t half = rows.size() / 2;
        ScriptedWorkstation::JobRun run;
        run.jobId = jobId;
        run.events = {{{"type", "LIVE_DATA_HEADER"}, {"header", workstation_forms::dcHeaderJson(CV_HEADER)}},
                      {{"type", "LIVE_DATA_ROWS"}, {"data", workstation_forms::rowsJson(rows, 0, half)}},
                      {{"type", "LIVE_DATA_ROWS"}, {"data", workstation_forms::rowsJson(rows, half, rows.size())}},
                      {{"type", "LIVE_DATA_FINISHED"}}};
        return run;
    });
}

}  // namespace

void addClientSupport(py::module_& m) {
    // Registered ahead of the functions that take or return certificates, because pybind11 writes
    // their signature texts at definition time and can then show the Python type name.
    py::class_<TestCertificate>(m, "TestCertificate", "A certificate made at test time, with its key.")
        .def_property_readonly("pem", &TestCertificate::certificatePem)
        .def_property_readonly("fingerprint", &TestCertificate::fingerprint,
                               "The SHA-256 fingerprint in the allow-list form.");
    m.def(
        "make_ca", [] { return CertificateFactory::makeCa(); }, "A CA certificate.");
    m.def(
        "make_server_certificate", [](const TestCertificate& issuer) { return CertificateFactory::makeServer(issuer); },
        py::arg("issuer"), "A server certificate for \"localhost\" and 127.0.0.1, signed by `issuer`.");
    m.def(
        "make_self_signed_server_certificate", [] { return CertificateFactory::makeSelfSignedServer(); },
        "A self-signed server certificate for \"localhost\" and 127.0.0.1.");
    m.def(
        "tls_workstation",
        [](const TestCertificate& server, const std::vector<TestCertificate>& issuers) {
            LoopbackWorkstation::Options options;
            // The identity has to be in the options before the workstation is built, as they are
            // moved into its constructor.
            options.tls = CertificateFactory::identity(server, issuers);
            return std::make_unique<ScriptedWorkstation>(std::move(options));
        },
        py::arg("server"), py::arg("issuers") = std::vector<TestCertificate>{},
        "A scripted workstation that speaks TLS only, presenting `server` followed by `issuers`.");

    m.def(
        "put_resource",
        [](ScriptedWorkstation& workstation, const py::dict& info, const py::bytes& content) {
            // Copies the bytes with their full length, so content with embedded zero bytes arrives
            // whole.
            workstation.putResource(toJsonObject(info), std::string(content));
        },
        py::arg("workstation"), py::arg("info"), py::arg("content"),
        "Stores a resource on the workstation: its JSON record and its content.");
    m.def(
        "pace_resources",
        [](ScriptedWorkstation& workstation, double delaySeconds, std::size_t mostPerGet) {
            // Seconds become whole milliseconds, cut off and not rounded: 0.25 gives 250 ms, and
            // anything below 0.001 gives no delay. The default for the byte limit is the largest
            // size, which in effect sets no limit.
            workstation.paceResources(std::chrono::milliseconds(static_cast<std::int64_t>(delaySeconds * 1000.0)),
                                      mostPerGet);
        },
        py::arg("workstation"), py::arg("delay"), py::arg("most_per_get") = SIZE_MAX,
        "From now on the workstation answers each resource request after `delay` seconds, and a \"/get\" "
        "with at most `most_per_get` bytes.");
    m.def(
        "resource_content",
        [](const ScriptedWorkstation& workstation, const std::string& id) -> py::object {
            // An absent resource gives None and an empty one gives b"", so callers should test for
            // None and not for truth. The content is returned as bytes because a plain std::string
            // would be decoded as UTF-8, which fails on binary data.
            std::optional<std::string> content = workstation.resourceContent(id);
            if (!content) return py::none();
            return py::bytes(*content);
        },
        py::arg("workstation"), py::arg("resource_id"), "The content the workstation holds, or None.");
    m.def("script_cv_run", &scriptCvRun, py::arg("workstation"), py::arg("job_id"), py::arg("rows"),
          py::arg("job_type") = "cv",
          "Runs every started job of `job_type` (\"\" for any) with the rows (time, potential, current) as its "
          "live data and keeps them as the job's result dataset.");

    py::class_<HttpStandIn>(m, "HttpStandIn", "The workstation's HTTP server answering every request alike.")
        .def(py::init([](const std::string& rawResponse) {
                 // The factory's result is built directly in the new object, which needs no move
                 // or copy constructor; std::make_unique would need one.
                 return std::unique_ptr<HttpStandIn>(new HttpStandIn(HttpStandIn::answering(rawResponse)));
             }),
             py::arg("raw_response"))
        .def_static(
            "trickling",
            [](const std::string& head, const std::string& trickle, double intervalSeconds) {
                // Cut to whole milliseconds as well: 0.05 gives 50 ms, and an interval below 0.001
                // becomes zero.
                const auto interval = std::chrono::milliseconds(static_cast<std::int64_t>(intervalSeconds * 1000.0));
                return std::unique_ptr<HttpStandIn>(new HttpStandIn(HttpStandIn::trickling(head, trickle, interval)));
            },
            py::arg("head"), py::arg("trickle"), py::arg("interval"),
            "A slow server: sends `head` at once, then `trickle` one byte every `interval` seconds.")
        .def_property_readonly("port", &HttpStandIn::port)
        .def("requests", &HttpStandIn::requests);
}

}  // namespace vorlan_test_companion
