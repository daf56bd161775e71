// Frames per second and render-thread CPU of a line chart of 4 series x 200
// columns 1,000 px wide and a waveform of 8 waves x 10 columns x 60 samples
// 1,200 px wide, with SDL's software renderer. First both are updated ten
// times a second (a worker thread feeds the chart, the waveform ticks) and
// the frames presented are counted; then every update waits for the frame
// that shows it, which gives the frame rate the two can reach. Goal: 25
// frames a second or more.
#include <SDL.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "kiv.h"
#include "kivcontrol.h"
#include "kivlinechart.h"
#include "kivpage.h"
#include "kivwaveform.h"

namespace {

constexpr int SERIES = 4, COLUMNS = 200, WAVES = 8, PERIOD_MS = 100;
constexpr double STEADY_S = 8;  // past the 61 ticks that fill the waveform's window
constexpr int SATURATED = 100;

double CpuSeconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the screen's frames and learns the render thread's CPU clock.
class FrameCounter : public IKivControl {
public:
    FrameCounter() : IKivControl("frames", 5) {}
    void OnPresent() override {
        if (!m_bClock.exchange(true)) pthread_getcpuclockid(pthread_self(), &m_clock);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_nFrames;
        }
        m_cv.notify_one();
        IKivControl::OnPresent();
    }
    int Frames() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nFrames;
    }
    void WaitFrames(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_nFrames >= n; });
    }
    std::atomic<bool> m_bClock{false};
    clockid_t m_clock{};

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_nFrames = 0;
};

// The waveform's values: a sine per wave.
class WaveSource : public IKivControl {
public:
    WaveSource() : IKivControl("waves", 2) {}
    int OnInfo(IKivControl*, void* p) {
        auto* info = static_cast<tag_waveforminfo*>(p);
        if (info->wave == 0) ++m_nTick;
        info->value = static_cast<int64_t>(500 + 400 * std::sin(m_nTick * 0.2 + info->wave));
        std::snprintf(info->text, sizeof info->text, "%" PRId64, info->value);
        return 0;
    }
    int OnMax(IKivControl*, void* p) {
        auto* info = static_cast<tag_waveforminfo*>(p);
        std::snprintf(info->text, sizeof info->text, "%" PRId64, info->value);
        return 0;
    }

private:
    unsigned m_nTick = 0;
};

void Feed(IKivLineChart* chart, unsigned n) {
    std::vector<unsigned> v(COLUMNS);
    for (int s = 0; s < SERIES; ++s) {
        for (int c = 0; c < COLUMNS; ++c)
            v[static_cast<size_t>(c)] =
                static_cast<unsigned>(1000 + 900 * std::sin((c + n) * 0.05 + s));
        chart->SetValue(s, COLUMNS, v.data(), s == SERIES - 1);
    }
}

}  // namespace

int main() {
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    tag_KivLANGUAGE_INITPARAM lang{0, KIV_BENCH_STRINGS_DIR};
    tag_KivIMAGE_INITPARAM img{nullptr, 0, KIV_BENCH_IMAGES_DIR, 0x00FF00FF};
    if (KivInitialize(0, &img, &lang) != 0) {
        std::printf("no Kiv screen\n");
        return 1;
    }
    auto* page = new IKivPage("bench");
    page->Create(reinterpret_cast<IKivItem*>(static_cast<uintptr_t>(0)),
                 KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, nullptr);
    auto* counter = new FrameCounter();
    tag_KivRect cr{0, 0, 2, 2};
    counter->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &cr);
    auto* chart = new IKivLineChart(SERIES);
    tag_KivRect chr{20, 20, 1000, 380};
    auto* wave = new IKivWaveForm(WAVES, 4, 10, 60);
    tag_KivRect wr{20, 410, 1200, 620};
    WaveSource source;
    if (chart->Create(page, KIVSTYLE_VISIBLE, 0, &chr) != 0 ||
        wave->Create(page, KIVSTYLE_VISIBLE, 0, &wr) != 0) {
        std::printf("the chart or the waveform did not come up\n");
        return 1;
    }
    chart->SetColumn(COLUMNS, nullptr, false);
    chart->SetTitle("bench");
    for (int s = 0; s < SERIES; ++s) chart->SetNote(s, "series");
    wave->SetOwner(&source);
    wave->RegisterCallback(static_cast<KivEventHandler>(&WaveSource::OnInfo),
                           static_cast<KivEventHandler>(&WaveSource::OnMax));

    // The driver: the feeding worker, then the saturated run; it ends the
    // event loop (KivRun, on this thread, runs the waveform's ticks) when done.
    double steadyFps = 0, steadyCpu = 0, fullFps = 0, fullMs = 0;
    std::thread driver([&] {
        counter->WaitFrames(1);
        wave->Start(PERIOD_MS, 1000, "1000");
        const int f0 = counter->Frames();
        const double t0 = Seconds(), c0 = CpuSeconds(counter->m_clock);
        unsigned n = 0;
        for (double next = t0; Seconds() - t0 < STEADY_S; next += PERIOD_MS / 1000.0) {
            Feed(chart, n++);
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(next + PERIOD_MS / 1000.0))));
        }
        const double secs = Seconds() - t0;
        steadyFps = (counter->Frames() - f0) / secs;
        steadyCpu = (CpuSeconds(counter->m_clock) - c0) / secs;

        const int f1 = counter->Frames();
        const double t1 = Seconds(), c1 = CpuSeconds(counter->m_clock);
        for (int i = 0; i < SATURATED; ++i) {
            const int want = counter->Frames() + 1;
            Feed(chart, n++);
            wave->KivDraw();
            counter->WaitFrames(want);
        }
        const double secs1 = Seconds() - t1;
        const int frames1 = counter->Frames() - f1;
        fullFps = SATURATED / secs1;
        fullMs = frames1 > 0 ? (CpuSeconds(counter->m_clock) - c1) * 1000 / frames1 : 0;
        wave->Stop();
        SDL_Event e{};
        e.type = SDL_KEYUP;
        e.key.keysym.sym = SDLK_ESCAPE;  // ends KivRun
        SDL_PushEvent(&e);
    });
    KivRun(nullptr);
    driver.join();

    std::printf(
        "line chart %d x %d in 1,000 px, waveform %d waves x 10 x 60 in 1,200 px, "
        "software renderer\n",
        SERIES, COLUMNS, WAVES);
    std::printf(
        "  updated 10 times a second: %6.1f frames/s presented, %5.1f%% render-thread CPU\n",
        steadyFps, steadyCpu * 100);
    std::printf(
        "  every update waiting for its frame: %6.1f frames/s (goal: at least 25), "
        "%6.2f ms render-thread CPU per frame\n",
        fullFps, fullMs);

    wave->Delete();
    wave->Release();
    chart->Delete();
    chart->Release();
    counter->Release();
    page->Delete();
    page->Release();
    KivInvalidate();
    return 0;
}
