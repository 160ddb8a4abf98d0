// The "{}" formatter with a template and parameters the workstation chose: the first byte gives
// the parameter count (0 to 7, one more than the most a template may take), each parameter is a
// kind byte and a value, and the rest is the template. A template that does not fit its
// parameters raises FormatError; nothing else may escape.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "json_common/logging/error_formatters.hpp"
#include "support/fuzz_input.hpp"

namespace {

ErrorParameter readParameter(fuzz::Input& in) {
    const std::uint8_t kind = in.byte();
    const std::uint64_t bits = in.u64();
    switch (kind % 5) {
        case 0:
            return ErrorParameter{std::in_place_index<0>, (bits & 1) != 0};
        case 1: {
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return ErrorParameter{std::in_place_index<1>, value};
        }
        case 2:
            return ErrorParameter{std::in_place_index<2>, static_cast<std::int64_t>(bits)};
        case 3:
            return ErrorParameter{std::in_place_index<3>, bits};
        default:
            return ErrorParameter{std::in_place_index<4>, std::string(in.part())};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::size_t count = in.byte() % 8;
    std::vector<ErrorParameter> parameters;
    for (std::size_t i = 0; i < count; ++i) parameters.push_back(readParameter(in));
    const std::string templ(in.rest());
    try {
        (void)ErrorFormatters::vformat(templ, parameters);
    } catch (const ErrorFormatters::FormatError&) {
    }
    try {
        (void)format_with_dynamic_params(templ, parameters);
    } catch (const ErrorFormatters::FormatError&) {
    }
    try {
        (void)ErrorObject::fromParts(ErrorCodeEnum::UNKNOWN_ERR, templ, parameters).getMessageFormatted();
    } catch (const ErrorFormatters::FormatError&) {
    }
    return 0;
}
