// Live preview through the video panel from one simulated device: frames
// shown per second and the panel's CPU use against each stream's own rate
// (main 25 fps at 640 x 360, sub 15 fps at 320 x 180), over 5 seconds, with
// the pictures scaled to a 1150 x 600 video area as the preview window asks.
// Goal: no frame dropped at the sub stream's rate.
//
// Then a window that takes 100 ms to draw each picture, the main stream's
// pictures (640 x 360, 25 fps) served by the benchmark itself, each with
// its number in blocks along its top, so each picture shown is known: the
// pictures shown per second, the age of each when presented (from when it
// was sent; median and worst), whether the device had to drop the viewer
// (it drops one it cannot send to for 3 s, as the simulator does), and the
// panel's CPU (the process's: the server thread only sends).
// Goal: no picture older than 500 ms when presented, the viewer never
// dropped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "livestream.h"
#include "sondel.h"
#include "zanpanel.h"
#include "zantest/devsimproc.h"

namespace {

std::atomic<unsigned long long> g_presented{0};

void Present(void*, const unsigned char*, int, int) {
    ++g_presented;
}

constexpr int W = 640, H = 360, FPS = 25, BITS = 8, CYCLE = 250;
constexpr uint16_t SLOW_HTTP_PORT = 8090;

using Clock = std::chrono::steady_clock;

// Picture n (0 to CYCLE - 1): a colour ramp with a moving bar, as the
// simulator's, and n in BITS blocks along the top (white 1, black 0).
std::string NumberedPicture(int n) {
    std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            unsigned char* p = &rgb[(static_cast<size_t>(y) * W + x) * 3];
            p[0] = static_cast<unsigned char>(x * 255 / W);
            p[1] = static_cast<unsigned char>(y * 255 / H);
            p[2] = (x / 40 == n % 16) ? 255 : 128;
            if (y < 64) {
                const int bit = x / (W / BITS);
                p[0] = p[1] = p[2] = ((n >> bit) & 1) ? 255 : 0;
            }
        }
    const std::vector<uint8_t> jpeg = devsim::EncodeJpeg(rgb, W, H, 80);
    return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
           "\r\n\r\n" + std::string(jpeg.begin(), jpeg.end()) + "\r\n";
}

// The number a shown picture carries.
int NumberOf(const unsigned char* rgb, int w, int h) {
    int n = 0;
    for (int bit = 0; bit < BITS; ++bit) {
        const int x = (bit * (W / BITS) + W / BITS / 2) * w / W;
        const int y = 32 * h / H;
        if (rgb[(static_cast<size_t>(y) * w + x) * 3 + 1] > 128) n |= 1 << bit;
    }
    return n;
}

// The device's HTTP port: serves the numbered pictures at FPS to one
// viewer, and drops it when a picture cannot be sent for 3 s.
// Threads: its own thread serves; sent[] and dropped are read by the
// presenting thread.
struct CNumberedStream {
    CNumberedStream(const std::string& ip) {
        for (int n = 0; n < CYCLE; ++n) parts.push_back(NumberedPicture(n));
        listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(SLOW_HTTP_PORT);
        inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
        ok = bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
             listen(listenFd, 4) == 0;
        for (auto& t : sent) t = 0;
    }
    ~CNumberedStream() {
        end = true;
        shutdown(listenFd, SHUT_RDWR);
        if (thread.joinable()) thread.join();
        close(listenFd);
    }
    void Serve() {
        thread = std::thread([this] {
            const int fd = accept(listenFd, nullptr, nullptr);
            if (fd < 0) return;
            char req[4096];
            recv(fd, req, sizeof req, 0);
            const std::string head =
                "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; "
                "boundary=frame\r\n\r\n";
            bool good = send(fd, head.data(), head.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(head.size());
            const auto start = Clock::now();
            for (long k = 0; good && !end; ++k) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(k * 1000000 / FPS));
                const std::string& part = parts[static_cast<size_t>(k % CYCLE)];
                sent[k % CYCLE] = Clock::now().time_since_epoch().count();
                // Each picture sent within 3 s, or the viewer is dropped.
                const auto deadline = Clock::now() + std::chrono::seconds(3);
                size_t done = 0;
                while (good && done < part.size()) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - Clock::now());
                    pollfd p{fd, POLLOUT, 0};
                    good = left.count() > 0 && poll(&p, 1, static_cast<int>(left.count())) > 0;
                    const ssize_t n = good ? send(fd, part.data() + done, part.size() - done,
                                                  MSG_NOSIGNAL | MSG_DONTWAIT)
                                           : -1;
                    good = n > 0 || (n < 0 && errno == EAGAIN);
                    if (n > 0) done += static_cast<size_t>(n);
                }
                if (!good && !end) dropped = true;  // 3 s without room, or the viewer went
            }
            close(fd);
        });
    }
    std::vector<std::string> parts;
    std::atomic<int64_t> sent[CYCLE];
    std::atomic<bool> dropped{false}, end{false};
    int listenFd = -1;
    bool ok = false;
    std::thread thread;
};

// A window that takes 100 ms to draw each picture; notes each one's age.
struct SlowWindow {
    static void Present(void* user, const unsigned char* rgb, int w, int h) {
        auto* self = static_cast<SlowWindow*>(user);
        const int n = NumberOf(rgb, w, h);
        const int64_t sentAt = self->stream->sent[n % CYCLE];
        const double age = std::chrono::duration<double, std::milli>(
                               Clock::now().time_since_epoch() - Clock::duration(sentAt))
                               .count();
        {
            std::lock_guard lock(self->lock);
            if (self->counting) self->ages.push_back(age);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the drawing
    }
    CNumberedStream* stream = nullptr;
    std::mutex lock;
    bool counting = false;
    std::vector<double> ages;
};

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
    std::printf("goal: the sub stream shown at its own rate: %s\n", met ? "met" : "NOT met");

    // The window that draws slowly, against a second device whose HTTP port
    // is the benchmark's own stream.
    const std::string slowIp = sim.Block().Ip(2);
    CNumberedStream stream(slowIp);
    zantest::CDevsimProcess slowSim;
    if (!stream.ok ||
        !slowSim.Start(DEVSIM_PATH,
                       "[defaults]\naccount=admin:Bench-1234\nscrypt_log_n=10\n"
                       "[device]\nmac=02:7A:00:00:00:02\nip=" +
                           slowIp + "\nhttp_port=" + std::to_string(SLOW_HTTP_PORT) + "\n")) {
        std::fprintf(stderr, "bench_preview: the numbered stream did not start\n");
        return 1;
    }
    stream.Serve();
    SlowWindow slow;
    slow.stream = &stream;
    ZANPANEL_WINDOW slowWindow{&SlowWindow::Present, &slow, nullptr};
    int panel = 0;
    ZanPanelCreate(&panel, &slowWindow, 1, 1, 1);
    ZanPanelSetSize(panel, 1150, 600);
    const std::string address =
        "kivi://admin:Bench-1234@" + slowIp + ":34567/mode=real&idc=1&ids=1";
    if (ZanPanelViewOpen(panel, 0, address.c_str()) != 0 || ZanPanelViewStart(panel, 0) != 0) {
        std::fprintf(stderr, "bench_preview: the numbered stream did not open\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
        std::lock_guard lock(slow.lock);
        slow.counting = true;
    }
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = (CpuSeconds() - cpu0) / wall * 100.0;
    std::vector<double> ages;
    {
        std::lock_guard lock(slow.lock);
        slow.counting = false;
        ages = slow.ages;
    }
    ZANPANEL_STATS stats{};
    ZanPanelViewStats(panel, 0, &stats);
    ZanPanelDestroy(panel);
    std::sort(ages.begin(), ages.end());
    const double median = ages.empty() ? 0 : ages[ages.size() / 2];
    const double worst = ages.empty() ? 0 : ages.back();
    std::printf(
        "main stream, window drawing 100 ms a picture: %.1f fps shown of %d, age when presented "
        "median %.0f ms, worst %.0f ms, %llu skipped, viewer dropped: %s, CPU %.1f%% of one "
        "core\n",
        static_cast<double>(ages.size()) / wall, FPS, median, worst, stats.framesSkipped,
        stream.dropped ? "yes" : "no", cpu);
    std::printf("goal: no picture older than 500 ms, the viewer kept: %s\n",
                worst <= 500 && !stream.dropped ? "met" : "NOT met");
    ZanPanelInvalidate();
    return 0;
}
