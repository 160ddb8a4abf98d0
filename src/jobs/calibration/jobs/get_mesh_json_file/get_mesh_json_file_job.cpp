/*
 * Pulls the base64 text out of the nested "file" object, decodes it and stores the bytes in
 * result_. Lookup and decoding failures both leave decodeFile as exceptions, so extractJobResult
 * has one place to give them a common prefix.
 */
#include "jobs/calibration/jobs/get_mesh_json_file/get_mesh_json_file_job.hpp"

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "jobs/control/jobs/job_result.hpp"
#include "json_common/base64.hpp"

namespace {

std::vector<std::byte> decodeFile(const boost::json::object& result) {
    const boost::json::value* file = result.if_contains("file");
    if (file == nullptr || !file->is_object()) throw std::runtime_error("No valid 'file' object found");
    const boost::json::value* content = file->get_object().if_contains("content");
    if (content == nullptr || !content->is_string())
        throw std::runtime_error("No valid 'content' field found in file object");
    auto bytes = Base64::decodeSpaced(content->get_string());
    if (!bytes) throw std::runtime_error(bytes.error());
    // Without std::move the vector inside the expected would be copied, as *bytes names an lvalue.
    return std::move(*bytes);
}

}  // namespace

void GetMeshJsonFileJob::extractJobResult(const boost::json::object& message) {
    const boost::json::object* result = ControlJobResult::resultObject(message);
    if (result == nullptr) return;
    std::vector<std::byte> bytes;
    // Anything derived from std::exception, std::bad_alloc included, leaves here as
    // std::runtime_error.
    try {
        bytes = decodeFile(*result);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Failed to decode file content: ") + e.what());
    }
    result_ = std::move(bytes);
}
