// Base64 text from the workstation: resource content in replies (never fails) and the DC result
// payload inside a rows event (refuses a length that is not a multiple of four with
// std::runtime_error). The first byte picks the decoder; the rest is the text. A decoded resource
// encodes back to text that decodes to the same bytes.
#include "jobs/dc/dataset/base64.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "resource_base64.hpp"
#include "support/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t decoder = in.byte();
    const std::string text(in.rest());
    if (decoder % 2 == 0) {
        const std::vector<char> bytes = ResourceBase64::decode(text);
        const std::string again = ResourceBase64::encode(bytes.data(), bytes.size());
        if (ResourceBase64::decode(again) != bytes) std::abort();
    } else {
        const std::optional<std::size_t> expected = decodedBase64Size(text);
        try {
            const std::vector<std::uint8_t> bytes = decodeBase64(text);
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
