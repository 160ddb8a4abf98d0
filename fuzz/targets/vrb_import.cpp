// A ".vrb" result file from memory (JSON metadata, a zero byte, the binary payload): the first byte
// picks whether protocol version mismatches are ignored and whether only the metadata is read, the
// rest is the file. A dataset that imports is encoded again, as saving it would. The importer
// answers a result or an ErrorObject; nothing may escape.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/vrb/vrb_importer.hpp"
#include "jobs/dataset/ac/eisdataset_binary.hpp"
#include "jobs/dataset/dc/dcdataset_binary.hpp"
#include "support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte();
    const std::string_view file = in.rest();
    const VrbImporter importer((mode & 1) != 0);
    if ((mode & 2) != 0) {
        (void)importer.readFileInfoFromMemory(file);
        return 0;
    }
    const auto imported = importer.importFromMemory(file);
    if (!imported || *imported == nullptr) return 0;
    if (const auto* dc = dynamic_cast<const DcDataset*>(imported->get())) (void)dcDatasetToBinary(*dc);
    if (const auto* eis = dynamic_cast<const EisDataset*>(imported->get())) (void)eisDatasetToBinary(*eis);
    return 0;
}
