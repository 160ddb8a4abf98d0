#pragma once

#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

extern char** environ;

// The locales that tests of locale independence switch to: a comma-decimal one and the Turkish
// ones whose case rules take 'i' out of ASCII, in UTF-8 and in the single-byte ISO-8859-9. A
// machine that lacks one gets all of them made for the test run with localedef, into a folder of
// the run's own that LOCPATH then names (with LOCPATH set, the C library looks for locales there
// only, so every one of them is made there). Tests skip a locale that could not be had either way.
namespace TestLocales {

inline constexpr std::array<const char*, 3> NAMES = {"de_DE.UTF-8", "tr_TR.UTF-8", "tr_TR.ISO-8859-9"};

namespace detail {

inline bool installed(const char* name) {
    locale_t locale = ::newlocale(LC_ALL_MASK, name, nullptr);
    if (locale == nullptr) return false;
    ::freelocale(locale);
    return true;
}

// localedef -c -i tr_TR -f ISO-8859-9 <folder>/tr_TR.ISO-8859-9
inline bool make(const std::string& folder, const std::string& name) {
    const std::size_t dot = name.find('.');
    std::string input = name.substr(0, dot);
    std::string charmap = name.substr(dot + 1);
    std::string output = folder + "/" + name;
    std::string program = "localedef";
    std::string force = "-c";
    std::string inputOption = "-i";
    std::string charmapOption = "-f";
    char* arguments[] = {program.data(),       force.data(),   inputOption.data(), input.data(),
                         charmapOption.data(), charmap.data(), output.data(),      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, "localedef", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // localedef ends with 1 for mere warnings; what counts is whether the locale is there.
    return std::filesystem::exists(output + "/LC_CTYPE");
}

// The run's own locale folder, removed when the run ends.
struct MadeLocales {
    std::filesystem::path folder;
    bool made = false;

    MadeLocales() {
        bool all = true;
        for (const char* name : NAMES) all = all && installed(name);
        if (all) return;
        std::error_code ignored;
        folder = std::filesystem::temp_directory_path(ignored) / ("vorlan-locales-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder, ignored);
        for (const char* name : NAMES) made = make(folder.string(), name) || made;
        if (made) ::setenv("LOCPATH", folder.c_str(), 1);
    }
    ~MadeLocales() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

inline void prepare() {
    static const MadeLocales locales;
}

}  // namespace detail

// Whether `name` (one of NAMES) can be switched to, made for the run if need be.
inline bool available(const char* name) {
    detail::prepare();
    return detail::installed(name);
}

}  // namespace TestLocales
