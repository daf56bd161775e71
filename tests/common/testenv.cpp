// Linked into every test program (ZanTestEnv): the device search and the
// LAN packets stay on loopback even when a test runs outside scripts/test.sh,
// and a window program given "--zan-display=K" draws on the K-th pair of
// virtual displays (ZAN_DISPLAY_K, ZAN_DISPLAY_TIER0_K; see
// scripts/services.d/00-xvfb.sh and zan_display_slot in
// cmake/ZanTesting.cmake). Done before main, so every toolkit, child process
// and screenshot of the program sees the same display.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The slot named on the command line; 0 (the default displays) when none.
int DisplaySlotArgument() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::string flag = "--zan-display=";
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\0', at);
        const std::string arg =
            all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (arg.compare(0, flag.size(), flag) == 0) return std::atoi(arg.c_str() + flag.size());
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return 0;
}

struct CTestEnv {
    CTestEnv() {
        setenv("ZAN_DISCOVERY_ADDR", "127.255.255.255", 0);
        const int slot = DisplaySlotArgument();
        if (slot <= 0) return;
        const std::string k = std::to_string(slot);
        const char* shared = std::getenv(("ZAN_DISPLAY_" + k).c_str());
        const char* tier0 = std::getenv(("ZAN_DISPLAY_TIER0_" + k).c_str());
        // Outside scripts/test.sh only the default displays may exist.
        if (shared != nullptr && *shared != '\0') setenv("DISPLAY", shared, 1);
        if (tier0 != nullptr && *tier0 != '\0') setenv("ZAN_DISPLAY_TIER0", tier0, 1);
    }
} s_testEnv;

}  // namespace
