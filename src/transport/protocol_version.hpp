#pragma once
// The protocol version lives with the protocol's message forms, where the file readers reach it
// too; this name stays for the transport and client sources that include it from here.

#include "json_common/protocol/protocol_version.hpp"
