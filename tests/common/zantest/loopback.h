// Loopback sockets for the scripted peers and proxies of the tests.
#pragma once

#include <atomic>
#include <cstdint>

namespace zantest {

// A TCP socket listening on ip (127.0.0.1 by default; a test's own
// addresses come from CAddressBlock) at a port the system picks, which goes
// to port; -1 (port untouched) when that fails.
int ListenLoopback(unsigned short& port, int backlog = 16, const char* ip = "127.0.0.1");

// A UDP port leased to this process until it ends (for peers that must be
// told a port before they start): free on every address when leased, taken
// from below the system's ephemeral ports, so that no socket bound to port
// 0 (a simulator's, a client's) gets it meanwhile, and leased to one test
// process at a time through a lock file. 0 when none is left.
uint16_t FreeUdpPort();

// Makes the close of fd a reset (RST) instead of an orderly end.
void ResetOnClose(int fd);

// Waits ms (-1: until stop is set) for the peer of fd to send or close;
// true when it did (or stop was set) first.
bool WaitOrClosed(int fd, int ms, const std::atomic<bool>& stop);

}  // namespace zantest
