// Base64 text from the workstation: resource content in replies (never fails), the DC result
// payload inside a rows event (refuses a length that is not a multiple of four with
// std::runtime_error) and the calibration mesh file (refuses foreign characters). The first byte
// picks the decoder; the rest is the text. What a resource or mesh decodes to encodes back to text
// that decodes to the same bytes.
#include "json_common/base64.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t decoder = in.byte();
    const std::string text(in.rest());
    if (decoder % 3 == 2) {
        const auto bytes = Base64::decodeSpaced(text);
        if (bytes) {
            const std::string again = Base64::encode(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            if (Base64::decodeSpaced(again) != bytes) std::abort();
        }
    } else if (decoder % 3 == 0) {
        const std::vector<char> bytes = Base64::decodeLeading(text);
        const std::string again = Base64::encode(bytes.data(), bytes.size());
        if (Base64::decodeLeading(again) != bytes) std::abort();
    } else {
        const std::optional<std::size_t> expected = Base64::decodedGroupsSize(text);
        try {
            const std::vector<std::uint8_t> bytes = Base64::decodeGroups(text);
            if (!expected) std::abort();
            // The size is promised for proper text only: an '=' inside drops a byte there too.
            const std::size_t padding =
                text.find_first_of('=') == std::string::npos ? 0 : text.size() - text.find_first_of('=');
            if (padding <= 2 && text.find_first_not_of('=', text.size() - padding) == std::string::npos &&
                *expected != bytes.size())
                std::abort();
        } catch (const std::runtime_error&) {
            if (expected) std::abort();
        }
    }
    return 0;
}
