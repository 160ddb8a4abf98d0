// Files held by the workstation, created, filled, read in base64 pieces or downloaded whole,
// listed, refreshed and deleted: each over the session's public interface.

#include <algorithm>
#include <boost/json/value.hpp>
#include <boost/json/value_to.hpp>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "file_io/file_bytes.hpp"
#include "file_io/file_name.hpp"
#include "file_io/file_replacement.hpp"
#include "file_io/utf8_text.hpp"
#include "json_common/base64.hpp"
#include "json_common/detail/enum_names.hpp"
#include "json_common/logging/diagnostic_line.hpp"
#include "json_common/logging/error_factory_json.hpp"
#include "json_common/number_text.hpp"
#include "session/link_json_session.hpp"
#include "session/operations/resource_operations.hpp"
#include "threads/wait_interruption.hpp"
#include "transport/host_text.hpp"

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// A file is sent in blocks of this size, so at most one block is held in memory at a time.
constexpr std::size_t FILE_BLOCK_SIZE = 4194304;

constexpr std::size_t EVERYTHING = std::numeric_limits<std::size_t>::max();

// How long an upload that its caller gave up (Ctrl-C) still waits for the steps that tell it what
// it left and take that away: the workstation answers them at once, and the caller who asked to
// stop is kept no longer, whatever holds the reader back meanwhile.
constexpr std::chrono::seconds GIVEN_UP_GRACE{1};

using ErrorFactory::incompleteJson;
using ErrorFactory::unexpectedException;

ErrorObject fileNotOpened(const fs::path& path, std::string_view reason) {
    return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_OPENED, "file '{0}' could not be opened: {1}", path.native(),
                       reason);
}

ErrorObject uploadOpenError(const fs::path& path, const FileBytes::Refusal& refusal) {
    // A directory among them: its EISDIR only says which kind of special file it is.
    if (refusal.reason == FileBytes::Refusal::Reason::NOT_REGULAR) return fileNotOpened(path, "not a regular file");
    return fileNotOpened(path, FileReplacement::describe(refusal.error));
}

// The download's wording of a replacement that failed, each with the system's message. A folder
// that cannot be made is reported as the exception it was before the replacement made folders.
ErrorObject downloadError(const fs::path& path, const FileReplacement::Failure& failure) {
    const std::string message = FileReplacement::describe(failure.error);
    switch (failure.step) {
        case FileReplacement::Step::FOLDER:
            return unexpectedException("could not create the folder '" + failure.folder.native() + "': " + message);
        case FileReplacement::Step::OPEN:
            return fileNotOpened(path, message);
        case FileReplacement::Step::WRITE:
            break;
        case FileReplacement::Step::CLOSE:
            return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_CLOSED, "file '{0}' could not be closed: {1}",
                               path.native(), message);
    }
    return ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_WRITTEN, "file '{0}' could not be written: {1}", path.native(),
                       message);
}

ErrorObject changedWhileRead(std::uint64_t before, std::uint64_t now) {
    return ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}",
                       "the resource changed while it was read: its size went from " + NumberText::fromUInt(before) +
                           " to " + NumberText::fromUInt(now) + " bytes between two pieces");
}

// Every upload that fails once its resource exists ends here. A resource holding part of the file
// would pass for the whole one, so it is taken away again. When that fails too (the connection is
// gone, say), the caller must learn which resource remains, to delete it once it can: a line on
// standard error reaches no program. The code stays that of the failure; its text and the id
// become the message's two parameters, so the id is the second whatever the failure's template.
ErrorObject failedUpload(LinkJsonSession& session, const Resource& partial, ErrorObject failure) {
    // Also when the caller gave the upload up (Ctrl-C). The clean-up is not given up with it at
    // once: its own time limit bounds it, and once the caller has given up, the grace as well, so
    // a reader held back by a handler that does not return keeps no caller who asked to stop.
    const WaitInterruption::Grace cleanUp(GIVEN_UP_GRACE);
    if (session.deleteResource(partial).isNone()) return failure;
    // Escaped, as the file name is: a text with a line break or a terminal's escape in it neither
    // forges a line of standard error nor reaches the terminal as a command.
    DiagnosticLine::standardError() << "Error: Could not delete partially uploaded resource: "
                                    << HostText::shown(partial.getId()) << std::endl;
    std::string text;
    try {
        text = failure.getMessageFormatted();
    } catch (const std::exception&) {
        text = failure.getMessageFormatString();
    }
    return ErrorObject(failure.getErrorCodeEnum(),
                       "{0}; the partly uploaded resource '{1}' remains on the workstation and could not be deleted",
                       std::move(text), partial.getId());
}

// "/" + the type's name + "/" + verb. A value outside the enumeration has no name on the wire, so
// nothing may be sent for it.
std::expected<json::string, ErrorObject> resourcePath(ResourceTypeEnum type, std::string_view verb) {
    const std::optional<std::string_view> name = EnumNames::name(type);
    if (!name) {
        return std::unexpected(ErrorObject(ErrorCodeEnum::TYPE_NAME_UNKNOWN, "{0} of type name {1} unknown", "resource",
                                           std::to_string(static_cast<std::int32_t>(type))));
    }
    json::string path;
    path.reserve(name->size() + verb.size() + 2);
    path.append("/").append(*name).append("/").append(verb);
    return path;
}

// A request of the resource's type carrying its id after "do".
std::expected<json::object, ErrorObject> resourceRequest(const Resource& resource, std::string_view verb) {
    std::expected<json::string, ErrorObject> path = resourcePath(resource.info.type, verb);
    if (!path) return std::unexpected(std::move(path.error()));
    return json::object{{"do", std::move(*path)}, {"resource_id", resource.info.resource_id}};
}

// The reply when it is successful, else its error (also the session's own made-up replies).
std::expected<json::object, ErrorObject> outcomeOf(json::object reply) {
    if (!LinkJsonSession::wasSuccessful(reply)) return std::unexpected(LinkJsonSession::getError(reply));
    return reply;
}

// A caller that gives a call up between two of its requests: as a wait given up.
ErrorObject givenUp() {
    return LinkJsonSession::cancellationError(LinkJsonSession::CancellationReason::MANUALLY_STOPPED);
}

std::expected<json::object, ErrorObject> ask(LinkJsonSession& session, const json::object& request,
                                             int timeoutMs = -1) {
    return outcomeOf(session.sendRequest(request, timeoutMs));
}

// Ends the pending download of a caller however it leaves, so that the slot never refers to a
// caller that is gone. Harmless once the download has ended. Once the workstation may send the
// content (the request was sent and not refused), content that comes too late is owed to this
// download and dropped, never handed to the next one.
class PendingDownloadGuard {
public:
    PendingDownloadGuard(LinkJsonSession& session, const LinkJsonSession::PendingDownloadHandler& handler)
        : session(session), handler(handler) {}
    PendingDownloadGuard(const PendingDownloadGuard&) = delete;
    PendingDownloadGuard& operator=(const PendingDownloadGuard&) = delete;
    ~PendingDownloadGuard() {
        if (contentMayCome) {
            session.abandonPendingDownload(handler);
        } else {
            session.deletePendingDownload(handler);
        }
    }

    // The request's outcome: a success, and the made-up ends of a request that was sent (its time
    // ran out, or it was cancelled over an open connection), leave the content on its way. A
    // request that never left (a cancel met it on its way out) has nothing coming: whatever the
    // cancel left owed is forgotten again, or the next download would wait for it in vain.
    void requested(const std::expected<json::object, ErrorObject>& reply, bool handedOver) {
        if (!handedOver) {
            contentMayCome = false;
            return;
        }
        if (reply) {
            contentMayCome = true;
            return;
        }
        const ErrorCodeEnum code = reply.error().getErrorCodeEnum();
        contentMayCome = code == ErrorCodeEnum::OPERATION_TIMED_OUT || code == ErrorCodeEnum::STOPPED_MANUALLY;
    }

private:
    LinkJsonSession& session;
    const LinkJsonSession::PendingDownloadHandler& handler;
    bool contentMayCome = false;
};

}  // namespace

// ---- resources -------------------------------------------------------------------------------

std::expected<Resource, ErrorObject> ResourceOperations::createResource(LinkJsonSession& session, ResourceTypeEnum type,
                                                                        std::string_view name) {
    std::expected<json::string, ErrorObject> path = resourcePath(type, "create");
    if (!path) return std::unexpected(std::move(path.error()));
    std::expected<json::object, ErrorObject> reply =
        ask(session, json::object{{"do", std::move(*path)}, {"name", name}});
    if (!reply) return std::unexpected(std::move(reply.error()));

    const json::value* created = reply->if_contains("resource");
    if (created == nullptr || !created->is_object()) return std::unexpected(incompleteJson());
    Resource resource(json::value_to<ResourceInfo>(*created));
    // A resource without an id cannot be named in any later request: not a success.
    if (!resource.isValid()) return std::unexpected(incompleteJson());
    return resource;
}

std::expected<Resource, ErrorObject> ResourceOperations::createResourceFromFile(LinkJsonSession& session,
                                                                                ResourceTypeEnum type,
                                                                                const fs::path& path,
                                                                                std::string_view name) {
    if (auto refused = FileName::refuseZeroCharacter(path)) return std::unexpected(std::move(*refused));
    // Only a regular file has an end to send: a FIFO would wait for a writer, a device such as
    // /dev/zero would never run dry. Both are refused before anything is asked of the workstation.
    auto file = FileBytes::openRegular(path);
    if (!file) {
        // Escaped, as is the workstation's id below: a text with a line break or a terminal's escape
        // in it neither forges a line of standard error nor reaches the terminal as a command.
        DiagnosticLine::standardError() << "Error: Could not open file: " << HostText::shown(path.native())
                                        << std::endl;
        return std::unexpected(uploadOpenError(path, file.error()));
    }

    // A name given is sent as it is, and refused when it is not UTF-8. The file's own name is the
    // library's choice: one written in a single-byte encoding (Latin-1, as older systems and
    // shares name files) is read as that, so the upload gets the name it meant.
    const std::string fileName = Utf8Text::withLatin1Fallback(path.filename().native());
    std::expected<Resource, ErrorObject> created = [&] {
        // A caller that gives up while the resource is being made would otherwise leave it behind
        // unnamed: its reply is still waited for a moment, and what it made is taken away below.
        const WaitInterruption::Grace made(GIVEN_UP_GRACE);
        return session.createResource(type, name.empty() ? fileName : name);
    }();
    if (!created) return created;

    // The file as long as it was when opened: one that grows meanwhile is not sent for ever, and
    // one that shrinks is not passed off as complete.
    ErrorObject failure;
    std::vector<char> block;
    std::uintmax_t remaining = file->size();
    while (remaining > 0) {
        block.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(FILE_BLOCK_SIZE, remaining)));
        std::size_t count = 0;
        if (FileBytes::readFully(file->descriptor(), block.data(), block.size(), count) != 0 || count != block.size()) {
            failure = ErrorObject(ErrorCodeEnum::FILE_COULD_NOT_BE_READ, "file '{0}' could not be read: {1}",
                                  path.native(), "an error occurred while reading the file");
            break;
        }
        remaining -= count;
        failure = session.appendToResource(*created, block);
        if (!failure.isNone()) break;
    }
    if (failure.isNone()) return created;
    return std::unexpected(failedUpload(session, *created, std::move(failure)));
}

ErrorObject ResourceOperations::appendToResource(LinkJsonSession& session, const Resource& resource,
                                                 const std::vector<char>& data) {
    if (data.empty()) return ErrorObject{};
    std::expected<json::object, ErrorObject> request = resourceRequest(resource, "append");
    if (!request) return std::move(request.error());

    for (std::size_t offset = 0; offset < data.size(); offset += Resource::DATA_CHUNK_SIZE_LIMIT) {
        // Each piece is answered sooner than a caller's check is asked within a wait: it is asked
        // between them, before the next piece leaves.
        if (WaitInterruption::checkpoint()) return givenUp();
        const std::size_t count = std::min(Resource::DATA_CHUNK_SIZE_LIMIT, data.size() - offset);
        (*request)["data"] = Base64::encode(data.data() + offset, count);
        std::expected<json::object, ErrorObject> reply = ask(session, *request);
        if (!reply) return std::move(reply.error());
    }
    return ErrorObject{};
}

ErrorObject ResourceOperations::retrieveResource(LinkJsonSession& session, const Resource& resource,
                                                 std::vector<char>& out, std::size_t limit, std::size_t offset) {
    std::expected<json::object, ErrorObject> request = resourceRequest(resource, "get");
    if (!request) return std::move(request.error());

    std::size_t wanted = limit == 0 ? EVERYTHING : limit;
    std::size_t received = 0;
    std::optional<std::uint64_t> firstTotal;
    std::size_t piece = std::min(wanted, Resource::DATA_CHUNK_SIZE_LIMIT);
    for (;;) {
        if (WaitInterruption::checkpoint()) return givenUp();
        (*request)["offset"] = offset + received;
        (*request)["limit"] = piece;
        std::expected<json::object, ErrorObject> reply = ask(session, *request);
        if (!reply) return std::move(reply.error());

        const json::value* data = reply->if_contains("data");
        const json::value* totalSize = reply->if_contains("resource_total_size");
        if (data == nullptr || !data->is_string() || totalSize == nullptr || !totalSize->is_number()) {
            return incompleteJson();
        }

        std::vector<char> bytes;
        try {
            const json::string& text = data->get_string();
            bytes = Base64::decodeLeading(std::string_view(text.data(), text.size()));
        } catch (const std::bad_alloc& e) {
            return unexpectedException(e.what());
        }

        // A size that is negative, fractional or too large throws the JSON library's error.
        const auto total = json::value_to<std::uint64_t>(*totalSize);
        // The pieces of one read must come from one resource. A total that falls can come from no
        // append: the resource was replaced, perhaps under the same id. One that grows may be an
        // append, or just as well a replacement with more content, and the reply cannot tell them
        // apart; a replacement would join two contents. So any change fails the read, and the
        // caller may read again.
        if (firstTotal && total != *firstTotal) return changedWhileRead(*firstTotal, total);
        firstTotal = total;
        if (total < offset) return unexpectedException("offset beyond resource size");
        wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, total - offset));

        // A reply counts for no more than was asked of it, nor beyond the end the workstation
        // declares: bytes past either belong to no place of the content.
        const std::size_t room = std::min(piece, wanted > received ? wanted - received : 0);
        const std::size_t taken = std::min(bytes.size(), room);
        received += taken;
        try {
            out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        } catch (const std::exception& e) {
            return unexpectedException(e.what());
        }

        if (received >= wanted) return ErrorObject{};
        // Asking again at the same offset would get the same empty answer for ever.
        if (taken == 0) {
            return ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}",
                               "no data received before the end of the resource");
        }
        piece = std::min(wanted - received, Resource::DATA_CHUNK_SIZE_LIMIT);
    }
}

ErrorObject ResourceOperations::retrieveFullResource(LinkJsonSession& session, Resource& resource, std::string& out,
                                                     std::size_t limit) {
    std::uint64_t size = resource.info.size;
    if (limit != 0 || size == 0) {
        const std::size_t accepted = limit == 0 ? EVERYTHING : limit;
        if (size == 0) {
            if (ErrorObject error = session.getUpdatedResourceInfo(resource); !error.isNone()) return error;
            size = resource.info.size;
            if (size == 0) {
                out.clear();
                return ErrorObject{};
            }
        }
        if (accepted < size) {
            return ErrorObject(ErrorCodeEnum::PARAMETER_VALUE_TOO_HIGH,
                               "parameter '{0}' is too high: '{1}' {2} '{3}' must be false", "limit",
                               static_cast<double>(size), ">", static_cast<double>(accepted));
        }
    }

    std::expected<json::object, ErrorObject> request = resourceRequest(resource, "download");
    if (!request) return std::move(request.error());

    // The handler runs on another thread with the download mutex held: it only hands the content
    // over and wakes this caller.
    auto completion = std::make_shared<std::promise<std::optional<ErrorObject>>>();
    std::future<std::optional<ErrorObject>> completed = completion->get_future();
    LinkJsonSession::PendingDownloadHandler handler =
        std::make_shared<std::function<void(std::string&&, std::optional<ErrorObject>)>>(
            [completion, target = &out](std::string&& content, std::optional<ErrorObject> error) {
                if (!error) *target = std::move(content);
                completion->set_value(std::move(error));
            });
    PendingDownloadGuard guard(session, handler);

    // The size known is what the resource held when its handle was read; it may have grown since
    // by an append, and then the whole of it comes. So the message is bounded by what the caller
    // accepts (within the session's download limit), not by that size.
    // Refused (the slot stayed taken or everything was cancelled): the handler has been told why
    // and nothing may be asked of the workstation.
    if (session.setPendingDownload(handler, limit)) {
        const auto timeout =
            std::clamp<std::chrono::milliseconds::rep>(3 * session.getRequestTimeout().count(), INT_MIN, INT_MAX);
        bool handedOver = false;
        std::expected<json::object, ErrorObject> reply =
            outcomeOf(session.sendRequestReporting(*request, static_cast<int>(timeout), handedOver));
        guard.requested(reply, handedOver);
        if (!reply) return std::move(reply.error());
    }

    // No limit of its own: the download's time limit, a cancellation or the caller ends the wait.
    if (WaitInterruption::wait(completed) == WaitInterruption::Outcome::INTERRUPTED) {
        return LinkJsonSession::cancellationError(LinkJsonSession::CancellationReason::MANUALLY_STOPPED);
    }
    if (std::optional<ErrorObject> error = completed.get(); error && !error->isNone()) return std::move(*error);
    if (out.size() < size) {
        return ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}",
                           "downloaded resource size invalid");
    }
    return ErrorObject{};
}

ErrorObject ResourceOperations::downloadResourceToFile(LinkJsonSession& session, const Resource& resource,
                                                       const fs::path& path) {
    if (auto refused = FileName::refuseZeroCharacter(path)) return std::move(*refused);
    Resource current = resource;
    // Fresh information when it can be had; otherwise the caller's is good enough.
    (void)session.getUpdatedResourceInfo(current);
    if (current.info.resource_id.empty()) {
        return ErrorObject(ErrorCodeEnum::ID_NOT_FOUND, "could not find {0} with {1} '{2}'", "resource", "resource_id",
                           resource.info.resource_id);
    }

    try {
        // Everything is fetched before the file system is touched, so a failed transfer leaves
        // neither a damaged file nor new directories behind.
        std::vector<char> content;
        if (ErrorObject error = session.retrieveResource(current, content, 0, 0); !error.isNone()) return error;

        const auto failure = FileReplacement::replaceWith(path, std::string_view(content.data(), content.size()));
        return failure ? downloadError(path, *failure) : ErrorObject{};
    } catch (const std::exception& e) {
        return unexpectedException(e.what());
    }
}

ErrorObject ResourceOperations::deleteResource(LinkJsonSession& session, const Resource& resource) {
    std::expected<json::object, ErrorObject> request = resourceRequest(resource, "delete");
    if (!request) return std::move(request.error());
    std::expected<json::object, ErrorObject> reply = ask(session, *request);
    return reply ? ErrorObject{} : std::move(reply.error());
}

std::expected<std::vector<Resource>, ErrorObject> ResourceOperations::getResourceList(LinkJsonSession& session,
                                                                                      ResourceTypeEnum type) {
    std::expected<json::string, ErrorObject> path = resourcePath(type, "list");
    if (!path) return std::unexpected(std::move(path.error()));
    std::expected<json::object, ErrorObject> reply = ask(session, json::object{{"do", std::move(*path)}});
    if (!reply) return std::unexpected(std::move(reply.error()));

    // Without an array (missing or of another kind) there is nothing to list.
    std::vector<Resource> resources;
    const json::value* list = reply->if_contains("resources");
    if (list == nullptr || !list->is_array()) return resources;
    resources.reserve(list->get_array().size());
    for (const json::value& element : list->get_array()) {
        resources.emplace_back(json::value_to<ResourceInfo>(element));
    }
    return resources;
}

ErrorObject ResourceOperations::getUpdatedResourceInfo(LinkJsonSession& session, Resource& resource) {
    std::expected<json::object, ErrorObject> request = resourceRequest(resource, "info");
    if (!request) return std::move(request.error());
    std::expected<json::object, ErrorObject> reply = ask(session, *request);
    if (!reply) return std::move(reply.error());

    const json::value* described = reply->if_contains("resource");
    if (described == nullptr || !described->is_object()) {
        return ErrorObject(ErrorCodeEnum::PROPERTY_OBJECT_MISSING, "property '{0}' missing or not an object",
                           "resource");
    }
    ResourceInfo info = json::value_to<ResourceInfo>(*described);
    if (info.resource_id != resource.info.resource_id) {
        return ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "resource");
    }
    resource.info = std::move(info);
    return ErrorObject{};
}
