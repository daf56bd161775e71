// Loopback sockets for the scripted peers and proxies of the tests.
#pragma once

#include <cstdint>

namespace zantest {

// A TCP socket listening on 127.0.0.1 at a port the system picks, which
// goes to port; -1 (port untouched) when that fails.
int ListenLoopback(unsigned short& port, int backlog = 16);

// A UDP port on 127.0.0.1 that was free a moment ago (for peers that must
// be told a port before they start); 0 on failure.
uint16_t FreeUdpPort();

}  // namespace zantest
