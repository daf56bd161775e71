// Live preview through the video panel from one simulated device: frames
// shown per second and the panel's CPU use against each stream's own rate
// (main 25 fps at 640 x 360, sub 15 fps at 320 x 180), over 5 seconds, with
// the pictures scaled to a 1150 x 600 video area as the preview window asks.
// Goal: no frame dropped at the sub stream's rate.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "sondel.h"
#include "zanpanel.h"
#include "zantest/devsimproc.h"

namespace {

std::atomic<unsigned long long> g_presented{0};

void Present(void*, const unsigned char*, int, int) {
    ++g_presented;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    setenv("ZAN_DISCOVERY_ADDR", "127.255.255.255", 1);
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    if (!sim.Start(DEVSIM_PATH,
                   "[defaults]\naccount=admin:Bench-1234\nscrypt_log_n=10\n"
                   "[device]\nmac=02:7A:00:00:00:01\nip=" +
                       ip + "\n")) {
        std::fprintf(stderr, "bench_preview: devsim did not start\n");
        return 1;
    }
    SondelInit(0, nullptr);
    ZanPanelInitialize("FDConfig.xml");
    ZANPANEL_WINDOW window{&Present, nullptr, nullptr};
    const struct {
        const char* name;
        int stream;
        int fps;
    } streams[] = {{"main", 1, 25}, {"sub", 2, 15}};
    bool met = true;
    for (const auto& s : streams) {
        int panel = 0;
        ZanPanelCreate(&panel, &window, 1, 1, 1);
        ZanPanelSetSize(panel, 1150, 600);
        const std::string address = "kivi://admin:Bench-1234@" + ip +
                                    ":34567/mode=real&idc=1&ids=" + std::to_string(s.stream);
        if (ZanPanelViewOpen(panel, 0, address.c_str()) != 0 || ZanPanelViewStart(panel, 0) != 0) {
            std::fprintf(stderr, "bench_preview: the %s stream did not open\n", s.name);
            return 1;
        }
        // Settle, then measure.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const unsigned long long before = g_presented;
        const double cpu0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double fps = static_cast<double>(g_presented - before) / wall;
        const double cpu = (CpuSeconds() - cpu0) / wall * 100.0;
        ZANPANEL_STATS stats{};
        ZanPanelViewStats(panel, 0, &stats);
        ZanPanelDestroy(panel);
        std::printf("%s stream: %.1f fps shown of %d (%.0f%%), %llu bad, CPU %.1f%% of one core\n",
                    s.name, fps, s.fps, 100.0 * fps / s.fps, stats.framesBad, cpu);
        if (s.stream == 2 && fps < s.fps * 0.95) met = false;
    }
    ZanPanelInvalidate();
    std::printf("goal: the sub stream shown at its own rate: %s\n", met ? "met" : "NOT met");
    return 0;
}
