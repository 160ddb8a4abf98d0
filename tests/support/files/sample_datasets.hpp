#pragma once
// Datasets that exercise what a measurement file must carry back unchanged: sections from an
// append, job information with parameters, stop conditions, metadata, options and a last error
// with every parameter kind, polynomials, waves, and doubles whose bits are easy to lose (NaN with
// its sign, infinities, -0, subnormals).

#include <boost/json/parse.hpp>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cpp/jobs/dataset/ac/eis_fixtures.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "jobs/model/jobinfo_json.hpp"

namespace SampleDatasets {

inline JobInfo fullJobInfo(const std::string& id) {
    return jobInfoFromJson(boost::json::parse(R"({
        "job_id": ")" + id + R"(", "status": "FINISHED", "status_detail": "STOPPED_BY_USER",
        "created": "2026-01-02T03:04:05", "started": "2026-01-02T03:04:06", "ended": "",
        "type": "cv",
        "parameters": {"start_value": 0.1, "first_vertex": 1, "second_vertex": -1, "end_value": 0,
                       "scan_rate": 0.05, "output_data_rate": 10, "num_cycles": 2.5, "autorange": true,
                       "current_range": 0.001, "turn_limit_check": false, "upper_turn_boundary": 1e-3,
                       "lower_turn_boundary": -1e-3, "step_height": 0, "ir_drop": 0},
        "stop_conditions": [{"type": "max", "parameters": {"for_dimension": "current", "maximum": 0.5}},
                            {"type": "integrating", "parameters": {"for_dimension": "current",
                                                                  "over_dimension": "time", "maximum": 3}}],
        "job_meta": {"sample": "Fe <3> & co", "operator": ""},
        "options": {"bypass_queue": true},
        "error": {"code": "UNKNOWN_ERR", "message": "{0} {1} {2}", "parameters": [true, 2.5, "abc"]}
    })"));
}

inline const std::vector<double>& trickyValues() {
    static const std::vector<double> values = {-std::numeric_limits<double>::quiet_NaN(),
                                               std::numeric_limits<double>::quiet_NaN(),
                                               std::numeric_limits<double>::infinity(),
                                               -std::numeric_limits<double>::infinity(),
                                               -0.0,
                                               std::numeric_limits<double>::denorm_min(),
                                               0.1,
                                               1.0 / 3.0,
                                               -1e300};
    return values;
}

// Three columns; the second holds the tricky values; appending a second part makes two sections.
inline std::shared_ptr<DcDataset> dcDataset() {
    const auto& tricky = trickyValues();
    DcDataset::Tracks tracks(3);
    for (std::size_t r = 0; r < tricky.size(); ++r) {
        tracks[0].push_back(static_cast<double>(r));
        tracks[1].push_back(tricky[r]);
        tracks[2].push_back(1e-6 * static_cast<double>(r));
    }
    auto first = std::make_shared<DcDataset>(
        LiveDataHeader("Cyclic Voltammetry", "CV",
                       {ColumnHeader("time", "s", ""), ColumnHeader("voltage", "V", "MAIN:1:U"),
                        ColumnHeader("current", "A", "MAIN:1:I")}),
        DcDataset::Tracks(tracks), fullJobInfo("dc-1"));
    DcDataset second(LiveDataHeader("Cyclic Voltammetry", "CV",
                                    {ColumnHeader("time", "s", ""), ColumnHeader("voltage", "V", "MAIN:1:U"),
                                     ColumnHeader("current", "A", "MAIN:1:I")}),
                     std::move(tracks), fullJobInfo("dc-2"));
    first->append(second, 0.5);
    return first;
}

inline std::shared_ptr<EisDataset> eisDataset(std::size_t rows = 3) {
    EisFixtures::Parts parts = EisFixtures::standardParts(rows, 7.0);
    parts.header.paths[0].polynomial.coefficients = {0.5, 2.0, -1e-3};
    parts.header.potentiostats[0].polynomial.coefficients = {1.0, 4.0};
    parts.impedances[0][1][0] = -std::numeric_limits<double>::quiet_NaN();
    // Waves of different lengths, one of them empty.
    if (rows > 1) parts.paths_waves[0][1] = {1.0, 2.0, 3.0, std::numeric_limits<double>::denorm_min()};
    if (rows > 2) parts.paths_waves[1][2].clear();
    parts.jobInfo = fullJobInfo("eis-1");
    return std::make_shared<EisDataset>(parts.build());
}

// A small dataset of each kind, one section, whose job information is `info`: for tests that
// follow a job's record rather than the data.
inline std::shared_ptr<DcDataset> dcDatasetOf(JobInfo info) {
    return std::make_shared<DcDataset>(
        LiveDataHeader("Technique under test", "TUT",
                       {ColumnHeader("time", "s", ""), ColumnHeader("voltage", "V", "MAIN:1:U")}),
        DcDataset::Tracks{{0.0, 0.5}, {0.25, -0.25}}, std::move(info));
}

inline std::shared_ptr<EisDataset> eisDatasetOf(JobInfo info) {
    EisFixtures::Parts parts = EisFixtures::standardParts(2, 7.0);
    parts.jobInfo = std::move(info);
    return std::make_shared<EisDataset>(parts.build());
}

}  // namespace SampleDatasets
