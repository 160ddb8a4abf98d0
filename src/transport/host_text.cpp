/*
 * Checks host and port texts for control characters and builds the error that names them. The same
 * character test decides both the refusal and what gets escaped, so the error text never carries a
 * raw control character.
 */
#include "transport/host_text.hpp"

#include <algorithm>

namespace HostText {

bool isRefusedCharacter(char c) noexcept {
    // Where char is signed, a byte such as 0xe9 is negative and would pass for one below 0x20
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

std::string shown(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (!isRefusedCharacter(c)) {
            out += c;
            continue;
        }
        switch (c) {
            case '\0':
                out += "\\0";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                const auto byte = static_cast<unsigned char>(c);
                out += "\\x";
                // High half first: byte 0x1b gives digits 1 and b, so "\x1b".
                out += HEX[byte >> 4];
                out += HEX[byte & 0x0f];
            }
        }
    }
    return out;
}

std::optional<ErrorObject> refuse(std::string_view host, std::string_view port) {
    if (std::ranges::none_of(host, isRefusedCharacter) && std::ranges::none_of(port, isRefusedCharacter)) {
        return std::nullopt;
    }
    std::string where = shown(host);
    where.append(":").append(shown(port)).append(": ").append(CONTROL_CHARACTER_REASON);
    return ErrorObject(ErrorCodeEnum::CONNECTION_DNS_ERROR, "dns error: {0}", std::move(where));
}

}  // namespace HostText
