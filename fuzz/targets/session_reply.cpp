// The workstation's answers to the session's queries: the first byte picks a query (workstation
// information and status, the protocol version, settings, resources, job information, connection
// lists), the second a resource type where the query needs one, the rest is the reply frame, in
// which every "@ID@" becomes the request's id. After it the fake workstation sends a failed reply,
// so a frame that answers nothing still ends the query. The queries answer error values; a record
// that does not convert may leave as the JSON library's conversion error
// (boost::system::system_error). Nothing else may escape.
#include <boost/json/object.hpp>
#include <boost/system/system_error.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "jobs/dc/jobs/cv_job.hpp"
#include "session/link_json_session.hpp"
#include "support/fuzz_input.hpp"
#include "support/session/fake_link_ll_session.hpp"
#include "support/session/link_json_session_test_access.hpp"

namespace json = boost::json;

namespace {

struct Harness {
    std::shared_ptr<FakePeer> peer = FakePeer::create();
    LinkJsonSession session{new FakeLinkLlSessionFactory(peer)};
    // Written by the fuzzing thread only while no query is under way.
    std::string reply;

    Harness() {
        if (!session.connect().isNone()) std::abort();
        peer->setResponder([this](FakePeer& p, const json::object& request) {
            const json::value* id = request.if_contains("request_id");
            const std::string requestId = id != nullptr && id->is_string() ? std::string(id->get_string()) : "";
            std::string text = reply;
            for (std::size_t at = text.find("@ID@"); at != std::string::npos;
                 at = text.find("@ID@", at + requestId.size())) {
                text.replace(at, 4, requestId);
            }
            p.pushText(std::move(text));
            p.pushJson(FakePeer::failedReply(request, json::object{{"number", 1}, {"message", "fuzz"}}));
        });
    }
};

Harness& harness() {
    // Never destroyed: the session's threads must outlive every input.
    static Harness* instance = new Harness();
    return *instance;
}

void ask(LinkJsonSession& s, std::uint8_t query, std::uint8_t type) {
    switch (query % 12) {
        case 0:
            (void)s.getWorkstationInfo();
            break;
        case 1:
            (void)s.getDeviceProtocolVersion();
            break;
        case 2:
            (void)s.getWorkstationStatus();
            break;
        case 3:
            (void)s.getAllSettings();
            break;
        case 4: {
            SettingsSet settings({{"a", Setting(true)}, {"b", Setting(2)}, {"c", Setting(3.5)}, {"d", Setting("x")}});
            (void)s.updateSettings(settings);
            (void)settings.allSuccessfullyUpdated();
            break;
        }
        case 5:
            (void)s.getResourceList(static_cast<ResourceTypeEnum>(type % 7));
            break;
        case 6: {
            Resource resource("fuzz-resource", static_cast<ResourceTypeEnum>(type % 7));
            (void)s.getUpdatedResourceInfo(resource);
            break;
        }
        case 7: {
            Resource resource("fuzz-resource", static_cast<ResourceTypeEnum>(type % 7));
            std::vector<char> out;
            (void)s.retrieveResource(resource, out, 64, type);
            break;
        }
        case 8: {
            CvJob job{CvParameters{}};
            JobInfo info;
            info.job_id = "fuzz-job-0001";
            job.setLastJobInfo(info);
            (void)s.getJobInfo(job);
            break;
        }
        case 9:
            (void)s.getJobInfoList(type % 2 == 0);
            break;
        case 10:
            (void)s.getOwnConnectionInfo();
            break;
        case 11:
            (void)s.getQnsConnectionList();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    Harness& h = harness();
    const std::uint8_t query = in.byte();
    const std::uint8_t type = in.byte();
    h.reply = std::string(in.rest());
    try {
        ask(h.session, query, type);
    } catch (const boost::system::system_error&) {
    }
    // Forgets the cached protocol version, so every input asks again.
    h.session.cacheProtocolVersion(0);
    // Callbacks the reply queued run now, not during the next input or while the program exits.
    LinkJsonSessionTestAccess::settle(h.session);
    return 0;
}
