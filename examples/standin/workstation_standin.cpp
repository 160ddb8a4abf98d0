// A workstation on the loopback interface for trying the examples without an instrument. It is the
// scripted stand-in the tests run against, set up to behave like a small QN4: it tells its
// identity and status, runs every DC technique as a simulated sweep with live data and a result,
// runs the impedance techniques with live rows and waves and a result, and answers switching on
// and the potentiostat state query.
//
// It prints "listening on ADDRESS PORT" once it accepts connections, and stops when its standard
// input closes.

#include <algorithm>
#include <boost/json.hpp>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "cpp/jobs/dataset/ac/eis_fixtures.hpp"
#include "jobs/ac/dataset/eisdataset_binary.hpp"
#include "jobs/dc/dataset/dcdataset_binary.hpp"
#include "support/workstation/dc_live_data_json.hpp"
#include "support/workstation/eis_live_data_json.hpp"
#include "support/workstation/job_result_resource.hpp"
#include "support/workstation/scripted_workstation.hpp"

namespace json = boost::json;

namespace {

// Turns each incoming job into a prepared JobRun, chosen by the job's type name. Names in the
// first set below go to dcRun, names in the second to acRun, and all others to controlRun, which
// adds no live events. dcRun and acRun each store a result and build the live events from the same
// numbers, so both views of a job agree. main installs the handlers before it prints the address,
// then waits on standard input.
const std::set<std::string> DC_TECHNIQUES{"cv",  "fast_cycling", "ocv", "tamo", "ramp",     "steady_stairs",
                                          "dpv", "npv",          "swv", "wave", "wave_file"};
const std::set<std::string> AC_TECHNIQUES{"eis",           "eis_table", "eis_multisine_table",
                                          "eis_multisine", "geis_va",   "geis_va_table"};

// The column order must match the triples that sweep pushes: time, potential, current.
const LiveDataHeader DC_HEADER{
    "Simulated sweep",
    "SIM",
    {{"Time", "s", "urn:vorlan:time"}, {"Potential", "V", "urn:vorlan:pot1:e"}, {"Current", "A", "urn:vorlan:pot1:i"}}};

// One cycle from -0.5 V to 0.5 V and back at 0.1 V/s, over a cell that behaves like a redox couple
// in series with a resistor.
workstation_forms::Rows sweep() {
    workstation_forms::Rows rows;
    constexpr std::size_t count = 40;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = 0.5 * static_cast<double>(i);
        const double phase = static_cast<double>(i) / static_cast<double>(count);
        // Each step moves the potential by 0.05 V. Row 0 is at -0.5 V and row 10 at 0 V; row 20
        // has phase 0.5, so it takes the second branch and gives the peak of 0.5 V. Row 39 ends at
        // -0.45 V, one step short of a closed cycle.
        const double e = phase < 0.5 ? -0.5 + 2.0 * phase : 1.5 - 2.0 * phase;
        // The tanh term levels off within a few multiples of 0.05 V, and the factor 0.8 makes the
        // way back differ from the way out at the same potential. Row 20 already counts as the way
        // back: 8e-6 A plus the linear 1e-6 A gives about 9e-6 A.
        const double i_faraday = 1e-5 * std::tanh(e / 0.05) * (phase < 0.5 ? 1.0 : 0.8);
        rows.push_back({t, e, i_faraday + 2e-6 * e});
    }
    return rows;
}

ScriptedWorkstation::JobRun dcRun(ScriptedWorkstation& script, const json::object& job, int number) {
    const std::string jobId = "demo-job-" + std::to_string(number);
    const workstation_forms::Rows rows = sweep();
    const json::object header = workstation_forms::dcHeaderJson(DC_HEADER);
    // The result is stored before the run is returned, so it exists before the run's events can be
    // played. The dataset takes columns, hence columnsOf, while the live events below send the
    // same values as rows.
    putJobResult(script, job, jobId,
                 {.resourceId = "demo-result-" + std::to_string(number),
                  .subType = "DATASET_DC",
                  .dataHeader = header,
                  .payload = dcDatasetToBinary(
                                 DcDataset(LiveDataHeader(DC_HEADER), workstation_forms::columnsOf(rows), JobInfo{}))
                                 .value()});
    ScriptedWorkstation::JobRun run;
    run.jobId = jobId;
    run.events.push_back({{"type", "LIVE_DATA_HEADER"},
                          {"header", header},
                          {"job_info", ScriptedWorkstation::jobInfoJson(job, jobId, "RUNNING", "NOT_FINISHED")}});
    // Forty rows give four events, starting at rows 0, 10, 20 and 30. The min keeps the last batch
    // within the rows if their count stops being a multiple of ten.
    for (std::size_t from = 0; from < rows.size(); from += 10) {
        run.events.push_back({{"type", "LIVE_DATA_ROWS"},
                              {"data", workstation_forms::rowsJson(rows, from, std::min(rows.size(), from + 10))}});
    }
    run.events.push_back({{"type", "LIVE_DATA_FINISHED"}});
    return run;
}

ScriptedWorkstation::JobRun acRun(ScriptedWorkstation& script, const json::object& job, int number) {
    constexpr std::size_t rows = 6;
    const std::string jobId = "demo-job-" + std::to_string(number);
    const EisFixtures::Parts measured = EisFixtures::standardParts(rows, 0.25);
    const EisBinaryResult binary = eisDatasetToBinary(measured.build()).value();
    // The row count comes from the encoded result, so it describes the payload stored beside it.
    putJobResult(script, job, jobId,
                 {.resourceId = "demo-result-" + std::to_string(number),
                  .subType = "DATASET_AC",
                  .dataHeader = json::value_from(binary.header).as_object(),
                  .numberOfRows = binary.number_of_rows,
                  .payload = binary.payload});
    ScriptedWorkstation::JobRun run;
    run.jobId = jobId;
    run.events = workstation_forms::eisLiveEvents(measured, rows);
    return run;
}

// A type that matches neither branch still gets a run, holding just its job id and no result set
// here.
ScriptedWorkstation::JobRun controlRun(const std::string& type, int number) {
    ScriptedWorkstation::JobRun run;
    run.jobId = "demo-job-" + std::to_string(number);
    if (type == "switch_on" || type == "switch_on_quick") {
        run.result = json::parse(R"({"applied_bias":0.0,"voltage":0.0012,"current":-3.1e-9})");
    } else if (type == "get_potentiostat_state") {
        // The indexes agree with each other: current range 4 is among the active ranges 3 to 5,
        // and bandwidth 2 is the one active bandwidth.
        run.result = json::parse(
            R"({"switched_on":true,"autocompensation_on":false,"bias":0.0,"coupling":"POTENTIOSTATIC",)"
            R"("voltage_range_index":1,"compliance_range_index":0,"current_range_index":4,"bandwidth_index":2,)"
            R"("current_range_integration_time":0.02,"current_range_relaxation_time":0.01,)"
            R"("active_current_range_indexes":[3,4,5],"active_bandwidth_indexes":[2]})");
    }
    return run;
}

}  // namespace

int main() {
    ScriptedWorkstation script;
    script.on("/id", [](PeerConnection& peer, const json::object& request) {
        ScriptedWorkstation::reply(peer, request,
                                   {{"workstation",
                                     {{"protocol_version", 12},
                                      {"serial_number", "QN4-STANDIN-0001"},
                                      {"model_name", "QN4"},
                                      {"firmware_version", "1.0.0"},
                                      {"firmware_build_id", "standin"},
                                      {"cpu_card_uuid", "00000000-0000-0000-0000-000000000001"},
                                      {"system_mac", "02:00:00:00:00:01"},
                                      {"system_name", "qn4-standin"},
                                      {"mode", "NORMAL"}}}});
    });
    script.on("/status", [](PeerConnection& peer, const json::object& request) {
        // These values are fixed, so the status says not busy even while a job runs.
        ScriptedWorkstation::reply(
            peer, request, {{"workstation_status", {{"busy", false}, {"uptime", 3600}, {"last_dc_calibration", ""}}}});
    });
    int started = 0;
    script.onJob("", [&script, &started](const json::object& job) {
        // The checks come first because at() throws on a missing key and get_string() requires a
        // string. A job without a usable type ends up in controlRun.
        const std::string type = job.contains("type") && job.at("type").is_string()
                                     ? std::string(job.at("type").get_string())
                                     : std::string();
        // All kinds of job share this counter, which starts at 1. A switch_on followed by a cv
        // gives demo-job-1, then demo-job-2 with demo-result-2; there is no demo-result-1.
        const int number = ++started;
        if (DC_TECHNIQUES.contains(type)) return dcRun(script, job, number);
        if (AC_TECHNIQUES.contains(type)) return acRun(script, job, number);
        return controlRun(type, number);
    });
    // std::endl flushes, so a program reading this line through a pipe gets it at once.
    std::cout << "listening on " << script.address() << " " << script.port() << std::endl;
    // Lines that arrive are discarded; the loop ends when getline fails at the end of input.
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
