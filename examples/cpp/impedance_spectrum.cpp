// Measures an impedance spectrum over a generated frequency range and prints each point live.
//
//     impedance_spectrum HOST [PORT]    (PORT 1994 when left out)
#include <cstdio>
#include <memory>
#include <string>

#include "client/vorlan_link.hpp"
#include "jobs/ac/dataset/eisdataset.hpp"
#include "jobs/ac/jobs/impedance_jobs.hpp"

namespace {

// Runs one impedance job on the workstation named on the command line, from connecting to printing
// the stored result. During the job, show prints the live rows it is handed and keeps none of
// them, so main fetches the finished dataset separately with the same job object. An error at any
// of these steps goes through fail, which gives exit code 1, while a missing host gives 2.
int fail(const char* what, const ErrorObject& error) {
    std::fprintf(stderr, "%s: %s\n", what, error.getMessageFormatted().c_str());
    return 1;
}

// One list per impedance the header announced, each holding that impedance's columns.
void show(const AcLiveDataMessage& message) {
    if (message.type != AcLiveDataMessage::ROW) return;
    for (const auto& impedance : message.row.getImpedances()) {
        std::string text;
        for (double value : impedance) {
            char number[32];
            std::snprintf(number, sizeof number, "%.6g", value);
            // The separator is chosen while text still lacks the new number, so the first value
            // gets none: 0.1 and 2 become "0.1, 2".
            text += (text.empty() ? "" : ", ") + std::string(number);
        }
        std::printf("impedance: %s\n", text.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s HOST [PORT]\n", argv[0]);
        return 2;
    }
    VorlanLink link(argv[1], argc > 2 ? argv[2] : "1994", VorlanLinkConnectionFlags::NONE, "", "");
    if (ErrorObject e = link.connect(); !e.isNone()) return fail("cannot connect", e);

    EisParametersGenerate parameters;
    parameters.min_frequency = 100.0;
    parameters.max_frequency = 1e5;
    // The start lies inside the range of three decades: one decade below the maximum and two above
    // the minimum.
    parameters.start_frequency = 1e4;
    parameters.points_per_decade_upper = 5;
    parameters.points_per_decade_lower = 5;
    parameters.pre_duration = 0.1;
    parameters.pre_waves = 1;
    parameters.meas_duration = 0.5;
    parameters.meas_waves = 3;
    parameters.amplitude = 0.01;
    EisGenerateJob job(parameters, EisGenerateJob::LiveDataHandler{show});
    if (ErrorObject outcome = link.doJob(job); !outcome.isNone()) return fail("the job failed", outcome);

    auto result = link.getJobResultData(job);
    if (!result) return fail("no result", result.error());
    // The cast gives null when the result is another kind of dataset, so the check must come
    // before the first use of spectrum.
    const auto spectrum = std::dynamic_pointer_cast<EisDataset>(*result);
    if (!spectrum) return fail("no result", VorlanLink::datasetCastError());
    std::string frequencies;
    for (double f : spectrum->getFrequencies()) {
        char number[32];
        std::snprintf(number, sizeof number, "%g Hz", f);
        frequencies += (frequencies.empty() ? "" : ", ") + std::string(number);
    }
    std::printf("result: %zu points at %s\n", spectrum->getRowCount(), frequencies.c_str());
    link.disconnect();
    return 0;
}
