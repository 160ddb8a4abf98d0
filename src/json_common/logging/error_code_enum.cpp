/*
 * Translates between error codes and their names by scanning ERROR_CODE_NAMES from the front, so
 * the first matching row wins.
 */
#include "json_common/logging/error_code_enum.hpp"

std::string_view errorCodeName(std::uint64_t value) {
    for (const auto& row : ERROR_CODE_NAMES) {
        if (row.value == value) {
            return {row.name, row.length};
        }
    }
    return "UNKNOWN_ERR";
}

std::string_view errorCodeName(ErrorCodeEnum code) {
    return errorCodeName(static_cast<std::uint64_t>(code));
}

std::optional<ErrorCodeEnum> errorCodeFromName(std::string_view name) {
    for (const auto& row : ERROR_CODE_NAMES) {
        if (std::string_view{row.name, row.length} == name) {
            return static_cast<ErrorCodeEnum>(row.value);
        }
    }
    // A name without a row gives no value, which leaves the fallback to the caller.
    return std::nullopt;
}
