#pragma once

#include <string>

// The library's own version texts and the protocol version it speaks. No state: every query
// returns a new value, so scripts and the Python package can ask at any time.
class LibraryVersion {
public:
    LibraryVersion() = delete;

    // major.minor.patch+build id.
    static std::string getVersion();
    // The first 8 hex digits of the commit the library was built from ("00000000" without git).
    static std::string getBuildId();
    // The same digits; a trailing '+' marks a tree whose tracked files differed from the commit
    // ("00000000+" without git, as nothing says the tree was clean).
    static std::string getGitRevision();
    // The branch checked out when it was built, or the one branch pointing at a detached HEAD;
    // "HEAD" when there is none, several, or no git.
    static std::string getBranch();
    static std::string getProtocolVersionString();
    // The same version the WebSocket upgrade request announces to the workstation.
    static int getProtocolVersion();
};
