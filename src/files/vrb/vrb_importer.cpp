#include "files/vrb/vrb_importer.hpp"

#include <algorithm>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_to.hpp>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "file_io/file_bytes.hpp"
#include "jobs/dataset/ac/eisdataset_binary.hpp"
#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "jobs/model/jobinfo_json.hpp"
#include "json_common/json_numbers.hpp"
#include "json_common/number_text.hpp"
#include "json_common/protocol/livedataheader_json.hpp"
#include "json_common/protocol/livedataheadereis_json.hpp"
#include "json_common/protocol/protocol_version.hpp"

namespace json = boost::json;

namespace {

constexpr std::uint64_t VALUE_BYTES = 8;

ErrorObject contentError(std::string_view reason) {
    return ErrorObject(ErrorCodeEnum::RESOURCE_CONTENT_INVALID, "resource content invalid: {0}", reason);
}

ErrorObject jsonMalformed(std::string_view reason) {
    return ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", reason);
}

std::string decimal(std::uint64_t value) {
    return NumberText::fromUInt(value);
}

// Metadata and payload, split at the first zero byte.
struct Parts {
    std::string_view metadata;
    std::string_view payload;
};

std::expected<Parts, ErrorObject> split(std::string_view data) {
    const std::size_t separator = data.find('\0');
    if (separator == std::string_view::npos) {
        return std::unexpected(
            contentError("missing metadata/payload separator (0x00): not a valid 'With Header' (.vrb) file"));
    }
    return Parts{data.substr(0, separator), data.substr(separator + 1)};
}

std::expected<json::object, ErrorObject> parseMetadata(std::string_view metadata) {
    boost::system::error_code ec;
    json::value value = json::parse(metadata, ec);
    if (ec) return std::unexpected(jsonMalformed(ec.message()));
    if (!value.is_object())
        return std::unexpected(ErrorObject(ErrorCodeEnum::JSON_OBJECT_EXPECTED, "json object expected"));
    return std::move(value.as_object());
}

const json::object* objectMember(const json::object& object, std::string_view key) {
    const json::value* member = object.if_contains(key);
    return member != nullptr ? member->if_object() : nullptr;
}

// A count or version member: absent (or of another kind) gives nothing. A number that is not a
// whole value from 0 to 2^64 - 1 cannot be a count, and is refused rather than guessed at.
std::expected<std::optional<std::uint64_t>, ErrorObject> countMember(const json::object* object, std::string_view key,
                                                                     std::string_view where) {
    if (object == nullptr) return std::nullopt;
    const json::value* member = object->if_contains(key);
    if (member == nullptr || !member->is_number()) return std::nullopt;
    boost::system::error_code ec;
    const std::uint64_t value = JsonNumbers::toUInt64(*member, ec);
    if (ec) {
#if defined(__GNUC__) && !defined(__clang__)
// g++ 12 at -O3 takes the insert of the leading quote, a string literal, for a copy of over 2^63
// bytes that overlaps the new string's own buffer; a literal never lies in that buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        return std::unexpected(
            contentError("'" + std::string(where) + "' is not a whole number from 0 to 18446744073709551615"));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
    return value;
}

// JSON may hold a zero character in a text ("\u0000"); the dataset would keep it, but the XML
// files it is saved to pass every name and text on as a C string, cut short at the zero (a column
// name with one ends the data table there). The texts that reach the dataset are those under
// "header"; one of them with a zero makes the file unusable, and it is refused here, where the
// text enters.
bool holdsZeroCharacter(const json::value& value) {
    switch (value.kind()) {
        case json::kind::string:
            return value.get_string().find('\0') != json::string::npos;
        case json::kind::array:
            return std::ranges::any_of(value.get_array(), holdsZeroCharacter);
        case json::kind::object:
            return std::ranges::any_of(value.get_object(), [](const json::key_value_pair& member) {
                return member.key().find('\0') != std::string_view::npos || holdsZeroCharacter(member.value());
            });
        default:
            return false;
    }
}

template <class Headers>
std::uint64_t countColumns(const Headers& headers) {
    std::uint64_t n = 0;
    for (const auto& h : headers) n += h.columns.size();
    return n;
}

std::uint64_t countColumns(const LiveDataHeaderEis& header) {
    return header.columns.size() + countColumns(header.impedances) + countColumns(header.paths) +
           countColumns(header.async_paths) + countColumns(header.potentiostats);
}

// Runs one of the metadata converters; what it throws on malformed input becomes a reason naming
// the member that could not be read.
template <class F>
auto convert(std::string_view what, F&& reader) -> std::expected<decltype(reader()), ErrorObject> {
    try {
        return reader();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return std::unexpected(contentError(std::string(what) + " could not be read: " + e.what()));
    }
}

}  // namespace

std::expected<std::shared_ptr<DataSet>, ErrorObject> VrbImporter::importFromMemory(std::string_view data) const {
    return FileBytes::guarded([&]() -> std::expected<std::shared_ptr<DataSet>, ErrorObject> {
        const auto parts = split(data);
        if (!parts) return std::unexpected(parts.error());
        const auto metadata = parseMetadata(parts->metadata);
        if (!metadata) return std::unexpected(metadata.error());
        const std::uint64_t payloadBytes = parts->payload.size();

        const auto size = countMember(&*metadata, "size", "size");
        if (!size) return std::unexpected(size.error());
        if (*size && **size != payloadBytes) {
            return std::unexpected(contentError("payload size " + decimal(payloadBytes) +
                                                " does not match the declared size " + decimal(**size)));
        }

        const json::object* workstation = objectMember(*metadata, "workstation_info");
        const auto fileVersion = countMember(workstation, "protocol_version", "workstation_info.protocol_version");
        if (!fileVersion) return std::unexpected(fileVersion.error());
        std::uint64_t protocolVersion = ProtocolVersion::library();
        if (!ignoreProtocolVersionMismatch_) {
            if (workstation == nullptr) {
                return std::unexpected(contentError("missing workstation_info: cannot verify the protocol version"));
            }
            if (!*fileVersion) {
                return std::unexpected(
                    contentError("missing workstation_info.protocol_version: cannot verify the protocol version"));
            }
            // 0 is what workstations that predate versioning write; it passes as 0.
            if (**fileVersion > ProtocolVersion::library()) {
                return std::unexpected(
                    ErrorObject(ErrorCodeEnum::PROTOCOL_VERSION_MISMATCH, "protocol version mismatch"));
            }
            protocolVersion = **fileVersion;
        } else if (*fileVersion) {
            protocolVersion = **fileVersion;
        }

        const json::object* header = objectMember(*metadata, "header");
        if (header == nullptr)
            return std::unexpected(jsonMalformed("resource metadata 'header' is missing or not an object"));
        const json::value* dataHeader = header->if_contains("job_data_header");
        if (dataHeader == nullptr || !dataHeader->is_object()) {
            return std::unexpected(jsonMalformed("'job_data_header' is missing or not an object"));
        }

        JobInfo jobInfo;
        if (const json::object* info = objectMember(*header, "job_info")) {
            auto read = convert("'job_info'", [&] { return jobInfoFromJson(*info); });
            if (!read) return std::unexpected(read.error());
            jobInfo = std::move(*read);
        }
        const auto rows = countMember(header, "number_of_rows", "header.number_of_rows");
        if (!rows) return std::unexpected(rows.error());

        const json::value* subType = metadata->if_contains("sub_type");
        if (subType == nullptr || !subType->is_string()) {
            return std::unexpected(contentError("'sub_type' is missing or not a string"));
        }
        const std::string_view kind = subType->get_string();
        if ((kind == "DATASET_DC" || kind == "DATASET_AC") && holdsZeroCharacter(*header)) {
            return std::unexpected(contentError("a text under 'header' holds a zero character"));
        }
        if (kind == "DATASET_DC") {
            auto dcHeader = convert("'job_data_header'", [&] { return json::value_to<LiveDataHeader>(*dataHeader); });
            if (!dcHeader) return std::unexpected(dcHeader.error());
            if (auto misfit = dcPayloadMisfit(payloadBytes, dcHeader->columns.size(), rows->value_or(0))) {
                return std::unexpected(std::move(*misfit));
            }
            return std::make_shared<DcDataset>(
                dcDatasetFromBinary(parts->payload, std::move(*dcHeader), std::move(jobInfo)));
        }
        if (kind == "DATASET_AC") {
            auto eisHeader =
                convert("'job_data_header'", [&] { return json::value_to<LiveDataHeaderEis>(*dataHeader); });
            if (!eisHeader) return std::unexpected(eisHeader.error());
            const std::uint64_t numberOfRows = rows->value_or(0);
            // Every row holds one value per column, so a declared row count the payload cannot
            // hold is a broken or hostile file, not one to pad with zeros.
            const std::uint64_t columns = countColumns(*eisHeader);
            if (columns != 0 && numberOfRows > payloadBytes / VALUE_BYTES / columns) {
                return std::unexpected(contentError("number_of_rows " + decimal(numberOfRows) + " with " +
                                                    decimal(columns) + " columns does not fit a payload of " +
                                                    decimal(payloadBytes) + " bytes"));
            }
            // The decoder keeps one wave slot per row and sync path. A sync path with columns
            // takes a value per row, so only a header of sync paths without columns can ask for
            // more slots than the payload has values; such a file cannot be real.
            const std::uint64_t values = payloadBytes / VALUE_BYTES;
            const std::uint64_t rowsRead =
                numberOfRows != 0 ? std::min(numberOfRows, values) : (columns == 0 ? 0 : values / columns);
            const std::uint64_t syncPaths = eisHeader->paths.size();
            if (syncPaths != 0 && rowsRead > values / syncPaths) {
                return std::unexpected(contentError(decimal(syncPaths) + " sync paths of " + decimal(rowsRead) +
                                                    " rows need more waves than a payload of " + decimal(payloadBytes) +
                                                    " bytes can hold"));
            }
            std::expected<EisDataset, ErrorObject> decoded = eisDatasetFromBinary(
                parts->payload, std::move(*eisHeader), numberOfRows, std::move(jobInfo), protocolVersion);
            if (!decoded) return std::unexpected(std::move(decoded.error()));
            return std::make_shared<EisDataset>(std::move(*decoded));
        }
        return std::unexpected(contentError("unsupported dataset sub_type '" + std::string(kind) + "'"));
    });
}

std::expected<std::shared_ptr<DataSet>, ErrorObject> VrbImporter::importFromFile(
    const std::filesystem::path& file) const {
    auto bytes = FileBytes::readAll(file);
    if (!bytes) return std::unexpected(bytes.error());
    return importFromMemory(*bytes);
}

std::expected<VrbFileInfo, ErrorObject> VrbImporter::readFileInfoFromMemory(std::string_view data) const {
    return FileBytes::guarded([&]() -> std::expected<VrbFileInfo, ErrorObject> {
        const auto parts = split(data);
        if (!parts) return std::unexpected(parts.error());
        const auto metadata = parseMetadata(parts->metadata);
        if (!metadata) return std::unexpected(metadata.error());

        VrbFileInfo info;
        if (const json::value* subType = metadata->if_contains("sub_type"); subType && subType->is_string()) {
            info.sub_type = subType->get_string();
        }
        if (const json::value* name = metadata->if_contains("name"); name && name->is_string()) {
            info.name = name->get_string();
        }
        const auto size = countMember(&*metadata, "size", "size");
        if (!size) return std::unexpected(size.error());
        info.size = size->value_or(0);
        const auto version = countMember(objectMember(*metadata, "workstation_info"), "protocol_version",
                                         "workstation_info.protocol_version");
        if (!version) return std::unexpected(version.error());
        info.protocol_version = version->value_or(0);
        const auto rows = countMember(objectMember(*metadata, "header"), "number_of_rows", "header.number_of_rows");
        if (!rows) return std::unexpected(rows.error());
        info.number_of_rows = rows->value_or(0);
        return info;
    });
}

std::expected<VrbFileInfo, ErrorObject> VrbImporter::readFileInfo(const std::filesystem::path& file) const {
    auto bytes = FileBytes::readPrefix(file, FILE_INFO_WINDOW);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->find('\0') == std::string::npos) {
        return std::unexpected(
            contentError("no metadata/payload separator (0x00) within the first 65536 bytes: not a valid 'With Header' "
                         "(.vrb) file"));
    }
    return readFileInfoFromMemory(*bytes);
}

ErrorObject VrbImporter::makeTypeMismatchError() {
    return contentError("imported dataset type does not match the requested type");
}
