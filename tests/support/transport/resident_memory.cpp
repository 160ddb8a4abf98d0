#include "support/transport/resident_memory.hpp"

#include <exception>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// A "Name:   1234 kB" line of /proc/self/status.
std::optional<std::uint64_t> statusKilobytes(std::string_view name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
        try {
            return std::stoull(line.substr(name.size() + 1)) * 1024;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

namespace ResidentMemory {

bool restartPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

std::optional<std::uint64_t> now() {
    return statusKilobytes("VmRSS");
}

std::optional<std::uint64_t> peak() {
    return statusKilobytes("VmHWM");
}

}  // namespace ResidentMemory
