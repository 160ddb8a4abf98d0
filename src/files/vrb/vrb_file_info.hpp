#pragma once

#include <cstdint>
#include <string>

// The summary of a ".vrb" file's metadata, read without decoding the payload.
struct VrbFileInfo {
    std::uint64_t protocol_version = 0;
    // "DATASET_DC" or "DATASET_AC" for the files the importer can read.
    std::string sub_type;
    std::uint64_t number_of_rows = 0;
    // The payload length the metadata declares.
    std::uint64_t size = 0;
    std::string name;

    friend bool operator==(const VrbFileInfo&, const VrbFileInfo&) = default;
};
