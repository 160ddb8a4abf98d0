#pragma once
// What the client tests share beside the scripted workstation: a job that keeps the job
// information of its end message, the job information the workstation reports, a bounded call.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/vorlan_link.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "support/session/fake_job.hpp"
#include "support/workstation/scripted_workstation.hpp"

namespace client_test {

constexpr auto LIMIT = std::chrono::seconds(10);

using ::ScriptedWorkstation;

// A job that, like the real ones, takes the job information of its end message.
class RecordingJob : public FakeJob {
public:
    void processJobResult(const boost::json::object& message) override {
        FakeJob::processJobResult(message);
        if (const auto* jobInfo = message.if_contains("job_info"); jobInfo != nullptr && jobInfo->is_object()) {
            info = jobInfoFromJson(jobInfo->get_object());
        }
    }
};

// The job information the workstation reports for `id`, ending with `error`.
inline boost::json::object jobInfoJson(const std::string& id, const char* status, const ErrorObject& error) {
    return boost::json::object{{"job_id", id},
                               {"status", status},
                               {"status_detail", error.isNone() ? "RUN_TO_COMPLETION" : "FUNCTIONAL_LIMIT_OCCURRED"},
                               {"type", "fake_job"},
                               {"error", boost::json::value_from(error)}};
}

// Runs `call` on a thread of its own and waits a bounded time; a call that hangs is cancelled so
// the test ends by itself.
template <class Call>
auto bounded(VorlanLink& link, Call call) {
    auto future = std::async(std::launch::async, std::move(call));
    if (future.wait_for(LIMIT) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within the time limit";
        link.cancelPendingOperations();
    }
    return future.get();
}

}  // namespace client_test
