#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a program that this process starts now would inherit: the test's view of close-on-exec.
// Descriptors are named by their link text in /proc ("socket:[123456]", "pipe:[78]", a path), which
// is the same in this process and in the child for the same open file.
namespace ExecChildDescriptors {

// The link texts of the descriptors that a program started now with posix_spawn (fork and exec,
// as system(), subprocess and os.posix_spawn start one) holds besides its standard streams and
// what the lister itself opens. Empty, with a failure recorded, when no child could be started.
std::vector<std::string> heldByExecedChild();

// The link text of this process's TCP socket whose peer is the loopback port `port` (a client's
// end of a connection to a local stand-in), if there is one.
std::optional<std::string> socketConnectedTo(std::uint16_t port);

// The link texts of this process's UDP sockets.
std::vector<std::string> datagramSockets();

}  // namespace ExecChildDescriptors
