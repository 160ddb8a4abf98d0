#pragma once

// The version of the workstation protocol that this library speaks; the upgrade request announces
// it and files written by newer workstations are compared against it.
struct ProtocolVersion {
    static constexpr unsigned int library() noexcept { return 12; }
};
