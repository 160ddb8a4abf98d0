#pragma once

#include <string>

// The library's own version texts and the protocol version it speaks. No state: every query
// returns a new value, so scripts and the Python package can ask at any time.
class LibraryVersion {
public:
    LibraryVersion() = delete;

    // major.minor.patch+build id.
    static std::string getVersion();
    static std::string getBuildId();
    // The source revision the library was built from; a trailing '+' marks a tree with changes.
    static std::string getGitRevision();
    static std::string getBranch();
    static std::string getProtocolVersionString();
    // The same version the WebSocket upgrade request announces to the workstation.
    static int getProtocolVersion();
};
