#pragma once
// What the job tests share: a job that reports what the session does to it, the messages of a
// scripted workstation, and a bounded wait for a run on another thread.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "jobs/model/jobinfo_json.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "session/link_json_session.hpp"
#include "support/session/fake_job.hpp"
#include "support/session/session_fixture.hpp"

namespace jobs_test {

namespace json = boost::json;

constexpr auto LIMIT = std::chrono::seconds(10);
inline const std::string JOB_ID = "job-0001";

// A job with live data: it registers one raw LIVE_DATA_ROWS callback, reports every job
// information the session hands it while the job is pending, and reads its JOB_DONE as the job
// model's jobs do.
class ObservedJob : public FakeJob {
public:
    explicit ObservedJob(std::string name = "observed_job") : FakeJob(std::move(name)) {}

    void processJobResult(const json::object& message) override {
        if (const json::value* i = message.if_contains("job_info"); i != nullptr && i->is_object()) {
            info = jobInfoFromJson(i->get_object());
        }
        lastResult = message;
    }

    void setLastJobInfo(const JobInfo& i) override {
        FakeJob::setLastJobInfo(i);
        infos.put(i);
    }
    void setEventHandlers(SessionEventRegistry& session) override {
        ++registrations;
        session.setEventHandler(EventTypeEnum::LIVE_DATA_ROWS, liveData);
    }
    void removeEventHandlers(SessionEventRegistry& session) override {
        ++removals;
        session.clearEventHandler(EventTypeEnum::LIVE_DATA_ROWS, liveData);
    }

    Inbox<JobInfo> infos;
    Inbox<json::object> liveRows;
    std::atomic<int> registrations{0};
    std::atomic<int> removals{0};
    LinkJsonSession::EventCallback liveData = std::make_shared<LinkJsonSession::CompletionHandlerType>(
        [this](const json::object& event) { liveRows.put(event); });
};

inline json::value errorJson(const ErrorObject& error) {
    return json::value_from(error);
}

inline json::object jobInfoJson(std::string_view id, std::string_view status, std::string_view detail,
                                const ErrorObject& error = ErrorObject{}) {
    return json::object{{"job_id", id}, {"status", status}, {"status_detail", detail}, {"error", errorJson(error)}};
}

// Job information that the job model cannot read: metadata must be texts.
inline json::object unreadableJobInfo(std::string_view id) {
    json::object info = jobInfoJson(id, "RUNNING", "NOT_FINISHED");
    info["job_meta"] = json::object{{"operator", 5}};
    return info;
}

inline json::object jobDone(const json::value& requestId, json::object info) {
    return json::object{{"type", "JOB_DONE"}, {"request_id", requestId}, {"job_info", std::move(info)}};
}

inline json::object jobDoneEvent(json::object info) {
    return json::object{{"type", "EVENT"},
                        {"event", json::object{{"type", "JOB_DONE"}, {"job_info", std::move(info)}}}};
}

// The header that opens a job's live-data stream, naming the job.
inline json::object liveHeaderEvent(std::string_view jobId = JOB_ID) {
    return json::object{{"type", "EVENT"},
                        {"event", json::object{{"type", "LIVE_DATA_HEADER"},
                                               {"header", json::object{}},
                                               {"job_info", json::object{{"job_id", jobId}}}}}};
}

inline json::object liveRowsEvent() {
    return json::object{{"type", "EVENT"}, {"event", json::object{{"type", "LIVE_DATA_ROWS"}, {"data", {{1.0, 2.0}}}}}};
}

inline std::string doOf(const json::object& request) {
    return std::string(request.at("do").as_string());
}

// The result of a run on another thread; a run that does not end in time is failed and released by
// cancelling everything pending, so the test never hangs.
template <class T>
T finish(std::future<T>& run, LinkJsonSession& session) {
    if (run.wait_for(LIMIT) != std::future_status::ready) {
        ADD_FAILURE() << "the run did not end in time";
        session.cancelPendingOperations();
    }
    return run.get();
}

// Compares what identifies an error: code, template and parameters.
inline void expectError(const ErrorObject& actual, const ErrorObject& expected) {
    EXPECT_EQ(actual.getErrorCodeEnum(), expected.getErrorCodeEnum());
    EXPECT_EQ(actual.getMessageFormatString(), expected.getMessageFormatString());
    EXPECT_EQ(actual.getMessageParameters(), expected.getMessageParameters());
}

}  // namespace jobs_test
