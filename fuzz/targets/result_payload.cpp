// A job result as the workstation stores it: the resource record (whose header lays out the data
// and carries the job information), the payload and the workstation's protocol version, all taken
// from the input, through the same retrieval steps the session runs. Input: one byte for the
// protocol version (values above 200 take the next eight bytes whole), the resource record as JSON,
// "\n--\n", then the payload bytes. The decoded dataset is encoded again, as saving it would.
// The header conversions may raise the JSON library's conversion error; nothing else may escape.
#include <boost/json/parse.hpp>
#include <boost/json/value_to.hpp>
#include <boost/system/system_error.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "jobs/dataset/ac/eisdataset_binary.hpp"
#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "jobs/dc/jobs/cv_job.hpp"
#include "session/link_json_session.hpp"
#include "session/operations/job_result_retrieval.hpp"
#include "session/resource.hpp"
#include "support/fuzz_input.hpp"

namespace json = boost::json;

namespace {

constexpr const char* JOB_ID = "fuzz-job-0001";

// The three operations the retrieval needs, answered from the input.
struct PayloadSession {
    Resource resource;
    std::string payload;
    std::uint64_t protocolVersion = 0;

    std::expected<std::vector<Resource>, ErrorObject> getResourceList(ResourceTypeEnum) {
        return std::vector<Resource>{resource};
    }
    ErrorObject retrieveFullResource(Resource&, std::string& out, std::size_t) {
        out = payload;
        return ErrorObject{};
    }
    std::uint64_t getDeviceProtocolVersion() { return protocolVersion; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    PayloadSession session;
    const std::uint8_t version = in.byte();
    session.protocolVersion = version > 200 ? in.u64() : version;
    boost::system::error_code ec;
    const json::value record = json::parse(in.part(), ec, {}, LinkJsonSession::incomingParseOptions());
    if (ec) return 0;
    session.payload = std::string(in.rest());
    try {
        session.resource = Resource(json::value_to<ResourceInfo>(record));
        session.resource.info.job_id = JOB_ID;

        CvJob job{CvParameters{}};
        JobInfo info;
        info.job_id = JOB_ID;
        job.setLastJobInfo(info);
        const JobResultRetrieval::Result result = JobResultRetrieval::getJobResultData(session, job);
        if (!result || *result == nullptr) return 0;
        if (const auto* dc = dynamic_cast<const DcDataset*>(result->get())) (void)dcDatasetToBinary(*dc);
        if (const auto* eis = dynamic_cast<const EisDataset*>(result->get())) (void)eisDatasetToBinary(*eis);
    } catch (const boost::system::system_error&) {
    }
    return 0;
}
