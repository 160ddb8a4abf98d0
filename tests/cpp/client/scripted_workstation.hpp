#pragma once
// A workstation for the client tests: the loopback WebSocket stand-in answering requests by their
// "do" path as each test scripts it, and a job that keeps the job information of its end message.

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
#include "jobs/common/jobinfo_json.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "support/session/fake_job.hpp"
#include "support/transport/loopback_workstation.hpp"

namespace client_test {

constexpr auto LIMIT = std::chrono::seconds(10);

class ScriptedWorkstation {
public:
    using Answer = std::function<void(PeerConnection&, const boost::json::object& request)>;

    explicit ScriptedWorkstation(LoopbackWorkstation::Options options = {}) : workstation(std::move(options)) {
        workstation.setMessageHandler([this](PeerConnection& peer, const PeerEvent& event) {
            if (event.kind == PeerEventKind::TEXT) answer(peer, boost::json::parse(event.payload).as_object());
        });
    }

    // Answers every request whose "do" is `action`; unscripted ones get a failed reply.
    void on(const std::string& action, Answer script) {
        std::lock_guard lock(mutex);
        answers.insert_or_assign(action, std::move(script));
    }

    // The "do" of every request received, in arrival order.
    std::vector<std::string> actions() const {
        std::lock_guard lock(mutex);
        return received;
    }

    static void reply(PeerConnection& peer, const boost::json::object& request, boost::json::object extra = {}) {
        boost::json::object message{{"type", "REPLY"}, {"request_id", request.at("request_id")}, {"status", "SUCCESS"}};
        for (auto& [key, value] : extra) message.insert_or_assign(key, std::move(value));
        peer.sendText(boost::json::serialize(message));
    }

    static void fail(PeerConnection& peer, const boost::json::object& request, const ErrorObject& error) {
        peer.sendText(boost::json::serialize(boost::json::object{{"type", "REPLY"},
                                                                 {"request_id", request.at("request_id")},
                                                                 {"status", "FAILED"},
                                                                 {"error", boost::json::value_from(error)}}));
    }

    std::string address() const { return workstation.address(); }
    std::string port() const { return workstation.port(); }

private:
    void answer(PeerConnection& peer, const boost::json::object& request) {
        const std::string action(request.at("do").as_string());
        Answer script;
        {
            std::lock_guard lock(mutex);
            received.push_back(action);
            if (auto found = answers.find(action); found != answers.end()) script = found->second;
        }
        if (script) {
            script(peer, request);
        } else {
            fail(peer, request, ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "not scripted: {0}", action));
        }
    }

    mutable std::mutex mutex;
    std::map<std::string, Answer> answers;
    std::vector<std::string> received;

public:
    // Last, so its I/O thread stops before the scripts it calls go away.
    LoopbackWorkstation workstation;
};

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
