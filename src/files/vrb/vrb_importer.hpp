#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "files/vrb/vrb_file_info.hpp"
#include "jobs/dataset/dataset.hpp"
#include "json_common/logging/error_object.hpp"

// Reads the "With Header" result files (".vrb") that the workstation hands out from its resource
// list: JSON metadata, one zero byte, then the binary job-result payload. Gives a DcDataset or an
// EisDataset as a shared DataSet. Every failure is an ErrorObject; the operations are const and
// keep no state, so one importer serves any number of files and threads.
class VrbImporter {
public:
    // How much of a file readFileInfo looks at for the metadata.
    static constexpr std::size_t FILE_INFO_WINDOW = 65536;

    explicit VrbImporter(bool ignore_protocol_version_mismatch = false)
        : ignoreProtocolVersionMismatch_(ignore_protocol_version_mismatch) {}

    // When true, files of any protocol version are imported and the metadata need not name one.
    bool getIgnoreProtocolVersionMismatch() const noexcept { return ignoreProtocolVersionMismatch_; }
    void setIgnoreProtocolVersionMismatch(bool ignore) noexcept { ignoreProtocolVersionMismatch_ = ignore; }

    std::expected<std::shared_ptr<DataSet>, ErrorObject> importFromMemory(std::string_view data) const;
    std::expected<std::shared_ptr<DataSet>, ErrorObject> importFromFile(const std::filesystem::path& file) const;

    // Nothing is compared: neither the size, the protocol version nor the sub-type.
    std::expected<VrbFileInfo, ErrorObject> readFileInfoFromMemory(std::string_view data) const;
    // The metadata must end within the file's first FILE_INFO_WINDOW bytes.
    std::expected<VrbFileInfo, ErrorObject> readFileInfo(const std::filesystem::path& file) const;

    // For typed imports whose dataset is of the other kind.
    static ErrorObject makeTypeMismatchError();

private:
    bool ignoreProtocolVersionMismatch_;
};
