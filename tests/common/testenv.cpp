// Linked into every test program (ZanTestEnv): the device search and the
// LAN packets stay on loopback even when a test runs outside scripts/test.sh.
#include <cstdlib>

namespace {

struct CTestEnv {
    CTestEnv() { setenv("ZAN_DISCOVERY_ADDR", "127.255.255.255", 0); }
} s_testEnv;

}  // namespace
